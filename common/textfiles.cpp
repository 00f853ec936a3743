/*
 * Writes and reads the book's text files with plain POSIX calls, and reports each failure as a
 * WriteResult that carries the system's reason. writeFile truncates the target, pushes the bytes
 * through writeAll, runs fsync when asked, and unlinks a regular file it could not finish.
 * saveToMF and saveToUTF first encode the text with modifiedUtf8, and fromModifiedUtf8 reverses
 * that encoding. MarkerFiller only records where each value goes and builds the result in text().
 * copyFile opens a source descriptor, hands it to copyDescriptor and closes it afterwards.
 */
#include "textfiles.h"

#include "linereader.h"
#include "listedfile.h"
#include "replacefile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {

// errno is copied before anything else runs, since a later call may overwrite it. A zero errno
// means no failure was recorded, and it gets a fixed text.
WriteResult lastSystemError() {
  const int e = errno;
  if (e == 0) return {false, QStringLiteral("未知错误")};
  return {false, QString::fromLocal8Bit(std::strerror(e))};
}

// Examples: "a/b/c.txt" has its last slash at 3 and gives "a/b"; "/x" has it at 0 and gives "/";
// "x" has none and gives ".".
QByteArray folderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? QByteArray(".") : path.left(slash == 0 ? 1 : slash);
}

WriteResult syncFolderEntries(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder this process may not open (EACCES) counts as success, and the default WriteResult is
  // ok.
  if (fd < 0) return errno == EACCES ? WriteResult{} : lastSystemError();
  WriteResult r;
  // These three errno values mean the file system cannot sync a folder. They leave r ok, while any
  // other fsync error is reported. The descriptor is closed either way.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) r = lastSystemError();
  ::close(fd);
  return r;
}

WriteResult writeAll(int fd, const char* data, qint64 size) {
  // A short write (the disk filling up) is followed by another, which then names the reason.
  while (size > 0) {
    // A partial write advances data and shrinks size, and the loop asks again for the rest.
    const ssize_t n = ::write(fd, data, size_t(size));
    // An interrupted call wrote nothing, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastSystemError();
    if (n == 0) return {false, QString::fromLocal8Bit(std::strerror(EIO))};  // never loop without progress
    data += n;
    size -= n;
  }
  return {};
}

bool isAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QString writeFailure(const QString& path, const QString& reason) {
  return QStringLiteral("无法写入文件：%1\n%2").arg(path, reason);
}

QString readFailure(const QString& path, const QString& reason) {
  return QStringLiteral("无法读取文件：%1\n%2").arg(path, reason);
}

QByteArray modifiedUtf8(const QString& text) {
  QByteArray out;
  // Three bytes is the most any UTF-16 unit takes, so the buffer never grows during the loop.
  out.reserve(text.size() * 3);
  for (QChar qc : text) {
    const char16_t u = qc.unicode();
    // U+0000 fails this test and goes to the two-byte branch as 0xC0 0x80, so the output never
    // holds a zero byte.
    if (u >= 1 && u <= 0x7F) {
      out.append(static_cast<char>(u));
    } else if (u <= 0x7FF) {
      out.append(static_cast<char>(0xC0 | (u >> 6)));
      out.append(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      // Example: U+4E2D gives 0xE4, 0xB8, 0xAD. Each surrogate half is encoded alone, so a
      // character above U+FFFF takes six bytes.
      out.append(static_cast<char>(0xE0 | (u >> 12)));
      out.append(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.append(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// Each lead byte is checked together with its continuation bytes. A malformed or cut-off sequence
// yields U+FFFD for that one byte, and decoding resumes at the next byte. The pair 0xC0 0x80
// decodes back to U+0000.
QString fromModifiedUtf8(const QByteArray& bytes) {
  QString out;
  // Each output unit uses at least one input byte, so the output never outgrows this reservation.
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.append(QChar(b));
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      out.append(QChar(char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F))));
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      out.append(QChar(char16_t(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F))));
      i += 3;
    } else {
      out.append(QChar(0xFFFD));
      i += 1;
    }
  }
  return out;
}

WriteResult writeFile(const QString& path, const QByteArray& bytes, Durability durability) {
  // Plain calls, no temporary file: the book folders get thousands of these small files. A
  // failed write removes the file, so it is whole or absent.
  const QByteArray name = QFile::encodeName(path);
  // O_TRUNC rewrites an older file in place. The mode 0666 is narrowed by the process umask.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return lastSystemError();
  WriteResult r = writeAll(fd, bytes.constData(), bytes.size());
  // fsync runs only when every byte was written and the caller asked for Synced.
  if (r && durability == Durability::Synced && ::fsync(fd) != 0) r = lastSystemError();
  // close always runs. Its error is kept only when nothing failed earlier, so the first reason
  // reaches the caller.
  if (::close(fd) != 0 && r) r = lastSystemError();
  struct stat st {};
  // lstat does not follow a symbolic link, so a link name is never removed either.
  if (!r && ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode))  // never remove a device
    ::unlink(name.constData());
  return r;
}

WriteResult saveToMF(const QString& text, const QString& path, Durability durability) {
  if (text.isEmpty()) return {};
  return writeFile(path, modifiedUtf8(text), durability);
}

WriteResult saveToUTF(const QString& text, const QString& path, Durability durability) {
  if (text.isEmpty()) return {};
  QByteArray bytes = modifiedUtf8(text);
  // modifiedUtf8 never emits a zero byte, so this terminator is the only zero in the file.
  bytes.append('\0');
  return writeFile(path, bytes, durability);
}

// Example: with template "a#b#", fill('#', "x#") records position 1. A second fill('#', "y") skips
// position 1 as taken and records 3, so text() gives "ax#by". filled_ stays sorted by position
// through lower_bound, which lets text() splice everything in one pass.
bool MarkerFiller::fill(QChar marker, const QString& value) {
  // The first marker of the template's own text that is not filled yet.
  for (qsizetype i = 0; i < text_.size(); ++i) {
    if (text_[i] != marker) continue;
    const bool taken = std::any_of(filled_.begin(), filled_.end(), [i](const Filled& f) { return f.at == i; });
    if (taken) continue;
    const Filled f{i, value};
    auto pos = std::lower_bound(filled_.begin(), filled_.end(), i,
                                [](const Filled& a, qsizetype at) { return a.at < at; });
    filled_.insert(pos, f);
    return true;
  }
  return false;
}

QString MarkerFiller::text() const {
  QString out;
  qsizetype from = 0;
  for (const Filled& f : filled_) {
    // The copy runs from just after the previous marker up to this one, and the marker itself is
    // dropped because from becomes at + 1.
    out += QStringView(text_).mid(from, f.at - from);
    out += f.value;
    from = f.at + 1;
  }
  out += QStringView(text_).mid(from);
  return out;
}

std::optional<QString> readTemplateLines(const QString& path, QString* error) {
  // A missing path, or one that is not a regular file, is reported before LineReader is tried.
  if (!QFileInfo(path).isFile()) {
    if (error) *error = QStringLiteral("文件不存在");
    return std::nullopt;
  }
  LineReader reader;
  if (!reader.open(path)) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  QString out, line;
  while (reader.readLine(line)) {
    out += line;
    out += QStringLiteral("\r\n");
  }
  // The loop ends both at end of file and on a failure. A non-empty error() tells the two apart,
  // and the text read so far is then discarded.
  if (!reader.error().isEmpty()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return out;
}

WriteResult copyFile(const QString& from, const QString& to, Durability durability) {
  const QByteArray source = QFile::encodeName(from);
  const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return lastSystemError();
  // The source descriptor is closed here whatever copyDescriptor returns.
  const WriteResult r = copyDescriptor(in, to, durability);
  ::close(in);
  return r;
}

WriteResult copyFile(const ListedFile& from, const QString& to) {
  QString error;
  // A negative descriptor means the open failed, and the reason is already in error. The copy uses
  // the default Cached durability.
  const int in = from.openDescriptor(&error);
  if (in < 0) return {false, error};
  const WriteResult r = copyDescriptor(in, to);
  ::close(in);
  return r;
}

}  // namespace qelda
