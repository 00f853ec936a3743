/*
 * Gives files a shown name and a native path built from their raw name bytes, opens them and lists
 * a folder's text files. decodeFileName picks the shown text; nativePath joins the encoded folder
 * with the untouched raw bytes. openDescriptor is the one gate that open and readableSize both
 * pass through, so only regular files are ever handed on. listTxtFiles builds ListedFile values
 * straight from directory entries.
 */
#include "listedfile.h"

#include "codepage.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {
namespace {

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool endsWithTxt(const QByteArray& name) {
  if (name.size() < 4) return false;
  return name.right(4).toLower() == ".txt";
}

}  // namespace

// A stateless decoder keeps hasError about this name alone; one invalid UTF-8 sequence sends the
// whole name to code page 936.
QString decodeFileName(const QByteArray& rawName) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(rawName);
  if (!utf8.hasError()) return text;
  return cp936::decode(rawName);
}

ListedFile::ListedFile(const QString& folder, const QByteArray& rawName)
    : folder_(folder), rawName_(rawName), name_(decodeFileName(rawName)) {}

ListedFile ListedFile::fromPath(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  // With no slash the folder stays empty, so shownPath and nativePath give the name alone.
  if (slash < 0) return ListedFile(QString(), QFile::encodeName(path));
  // "/x" keeps "/" as its folder.
  return ListedFile(slash == 0 ? QStringLiteral("/") : path.left(slash), QFile::encodeName(path.mid(slash + 1)));
}

QString ListedFile::shownPath() const {
  if (folder_.isEmpty()) return name_;
  return folder_.endsWith('/') ? folder_ + name_ : folder_ + '/' + name_;
}

QByteArray ListedFile::nativePath() const {
  if (folder_.isEmpty()) return rawName_;
  QByteArray path = QFile::encodeName(folder_);
  if (!path.endsWith('/')) path += '/';
  return path + rawName_;
}

int ListedFile::openDescriptor(QString* error) const {
  // A null file fails with ENOENT without touching the system.
  if (rawName_.isEmpty()) {
    if (error) *error = systemReason(ENOENT);
    return -1;
  }
  // Not blocking, so that a pipe put in the file's place cannot hang the caller.
  const int fd = ::open(nativePath().constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = systemReason(errno);
    return -1;
  }
  struct stat st {};
  int err = 0;
  // A failed fstat or a directory sets err; a fifo or device leaves err 0 and gets the fixed
  // message instead.
  if (::fstat(fd, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  if (err != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = err != 0 ? systemReason(err) : QStringLiteral("不是普通文件");
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ListedFile::open(QFile& file, QString* error) const {
  const int fd = openDescriptor(error);
  if (fd < 0) return false;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

std::optional<qint64> ListedFile::readableSize(QString* error) const {
  const int fd = openDescriptor(error);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0;
  // errno is saved first because close may change it.
  const int err = errno;
  ::close(fd);
  if (!ok) {
    if (error) *error = systemReason(err);
    return std::nullopt;
  }
  return qint64(st.st_size);
}

QList<ListedFile> listTxtFiles(const QString& folder) {
  QList<ListedFile> files;
  if (folder.isEmpty()) return files;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return files;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const QByteArray name(e->d_name);
    if (!endsWithTxt(name)) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link report its own mode, so a link to a text file is skipped.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    files.append(ListedFile(folder, name));
  }
  ::closedir(dir);
  // Names equal apart from case, such as "A.txt" and "a.txt", fall back to raw byte order, keeping
  // the sort deterministic.
  std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
    const int c = a.name().compare(b.name(), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.rawName() < b.rawName();
  });
  return files;
}

}  // namespace qelda
