#include "cut.h"

#include "common/codepage.h"
#include "common/linereader.h"
#include "common/paths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda::cut {

bool PartCutter::handOver(QStringView part) {
  ++parts_;
  return sink_(part);
}

bool PartCutter::add(QStringView text) {
  pending_ += text;
  qsizetype pos = 0;
  bool ok = true;
  while (ok && pending_.size() - pos > n_) {
    qsizetype end = pos + n_;
    if (pending_[end - 1].isHighSurrogate() && pending_[end].isLowSurrogate())
      end += (end - 1 > pos) ? -1 : 1;
    ok = handOver(QStringView(pending_).sliced(pos, end - pos));
    pos = end;
  }
  pending_.remove(0, pos);
  return ok;
}

bool PartCutter::finish() {
  if (parts_ == 0 || pending_.isEmpty()) return true;
  const bool ok = handOver(pending_);
  pending_.clear();
  return ok;
}

std::optional<qint64> parsePartSize(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  for (QChar c : t)
    if (c < u'0' || c > u'9') return std::nullopt;
  bool fits = false;
  const qint64 n = t.toLongLong(&fits);
  if (!fits) return std::numeric_limits<qint64>::max();  // more than any text holds
  if (n < 1) return std::nullopt;
  return n;
}

QString partPath(const QString& folder, const QString& base, int k) {
  return joinPath(folder, base + QString::number(k) + QStringLiteral(".txt"));
}

namespace {

CutResult refused(Outcome outcome) { return {outcome, {}, {}, 0}; }

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> idOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> idOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

const QString kCrLf = QStringLiteral("\r\n");

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool writeAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// Streams the source through a PartCutter into the part files.
class Cut {
 public:
  explicit Cut(const CutRequest& r) : request_(r) {}

  CutResult run(qint64 n) {
    if (!reader_.open(request_.source)) return {Outcome::Unreadable, request_.source, reader_.error(), 0};
    sourceId_ = idOf(request_.source);
    PartCutter cutter(n, [this](QStringView part) { return writePart(part); });
    QString line;
    bool ok = true;
    while (ok && reader_.readLine(line)) {
      line += kCrLf;
      ok = cutter.add(line);
    }
    if (ok && !readAhead_.isEmpty()) ok = cutter.add(readAhead_);
    if (ok && reader_.error().isEmpty()) ok = cutter.finish();
    if (!ok) return {Outcome::Unwritable, failedPart_, writeError_, written_};
    if (!reader_.error().isEmpty()) return {Outcome::Unreadable, request_.source, reader_.error(), written_};
    if (cutter.parts() == 0) return refused(Outcome::TooShort);
    return {Outcome::Done, {}, {}, written_};
  }

 private:
  // A part file that is the source itself: whatever of the source is still unread is read
  // now, before the part is appended to it.
  void readRestOfSource() {
    QString line;
    while (reader_.readLine(line)) {
      readAhead_ += line;
      readAhead_ += kCrLf;
    }
    reader_.close();
  }

  bool writePart(QStringView part) {
    const QString path = partPath(request_.folder, request_.baseName, written_ + 1);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail(path, systemError());
    if (reader_.isOpen() && sourceId_ && idOf(fd) == sourceId_) readRestOfSource();
    QByteArray bytes = cp936::encode(part.toString());
    bytes += "\r\n";
    const bool ok = writeAll(fd, bytes);
    const QString error = systemError();
    if (::close(fd) != 0 || !ok) return fail(path, ok ? systemError() : error);
    ++written_;
    return true;
  }

  bool fail(const QString& path, const QString& error) {
    failedPart_ = path;
    writeError_ = error;
    return false;
  }

  const CutRequest& request_;
  LineReader reader_;
  std::optional<FileId> sourceId_;
  QString readAhead_;
  QString failedPart_, writeError_;
  int written_ = 0;
};

}  // namespace

CutResult cutFile(const CutRequest& request) {
  if (request.source.trimmed().isEmpty()) return refused(Outcome::NoSource);
  if (request.folder.trimmed().isEmpty()) return refused(Outcome::NoFolder);
  const std::optional<qint64> n = parsePartSize(request.partSize);
  if (!n) return refused(Outcome::BadPartSize);
  const QString& base = request.baseName;
  if (base.contains('/') || base.contains('\\') || base.contains(QChar(0))) return refused(Outcome::BadBaseName);
  return Cut(request).run(*n);
}

QString message(const CutResult& r) {
  switch (r.outcome) {
    case Outcome::Done: return {};
    case Outcome::NoSource: return QStringLiteral("请先选择要切割的txt文件");
    case Outcome::NoFolder: return QStringLiteral("请先选择分割后的文件存储目录");
    case Outcome::BadPartSize: return QStringLiteral("切割后每个txt文件的字数必须是大于0的整数");
    case Outcome::BadBaseName: return QStringLiteral("文件名里不能有 / 或 \\");
    case Outcome::Unreadable: return QStringLiteral("无法读取文件：%1\n%2").arg(r.file, r.error);
    case Outcome::TooShort: return QStringLiteral("你要切割的文件字数少于或等于你所输入的切割后文件的字数");
    case Outcome::Unwritable: return QStringLiteral("无法写入文件：%1\n%2").arg(r.file, r.error);
  }
  return {};
}

}  // namespace qelda::cut
