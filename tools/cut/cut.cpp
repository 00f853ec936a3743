#include "cut.h"

#include "common/codepage.h"
#include "common/linereader.h"
#include "common/paths.h"
#include "common/textfiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace qelda::cut {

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

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Streams the source's lines into parts of n characters: a part is written as soon as a
// character follows it, so the last part (and the refusal of a text of at most n characters)
// is known at the end.
class Cut {
 public:
  Cut(const CutRequest& r, qint64 n) : request_(r), n_(n) {}
  ~Cut() {
    if (folderFd_ >= 0) ::close(folderFd_);
  }

  CutResult run() {
    if (!reader_.openAsOpened(request_.source))
      return {Outcome::Unreadable, request_.source, reader_.error(), 0};
    openFolder();
    LineSpan line;
    bool ok = true;
    while (ok && reader_.readLineSpan(line)) ok = addText(line.text) && addLineEnd(line.end);
    if (!ok) return {Outcome::Unwritable, failedPart_, writeError_, written_};
    if (!reader_.error().isEmpty()) return {Outcome::Unreadable, request_.source, reader_.error(), written_};
    if (written_ == 0) return {Outcome::TooShort, {}, {}, 0};
    if (!writePart()) return {Outcome::Unwritable, failedPart_, writeError_, written_};
    return {Outcome::Done, {}, {}, written_};
  }

 private:
  void openFolder() {
    folderFd_ = ::open(QFile::encodeName(request_.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) folderError_ = systemError();
    name_ = QFile::encodeName(request_.baseName);
    nameBase_ = name_.size();
  }

  // Makes room for one more character: a full part is written first.
  bool room() { return used_ < n_ || writePart(); }

  bool addText(QByteArrayView text) {
    const char* p = text.data();
    qsizetype left = text.size();
    while (left > 0) {
      if (!room()) return false;
      if (left <= n_ - used_) {  // fewer characters than bytes: the rest fits
        part_.append(p, left);
        used_ += cp936::countChars(p, left);
        return true;
      }
      qint64 taken = 0;
      const qsizetype bytes = cp936::skipChars(p, left, n_ - used_, &taken);
      part_.append(p, bytes);
      used_ += taken;
      p += bytes;
      left -= bytes;
    }
    return true;
  }

  // The CR LF that follows every line of the text counted: the CR stands for the line end's
  // CR byte, the LF for its LF byte; a half the source lacks has no bytes.
  bool addLineEnd(QByteArrayView end) {
    const bool cr = end.startsWith('\r');
    const bool lf = end.endsWith('\n');
    if (!room()) return false;
    if (cr) part_.append('\r');
    ++used_;
    if (!room()) return false;
    if (lf) part_.append('\n');
    ++used_;
    return true;
  }

  bool writePart() {
    const int k = written_ + 1;
    part_.append("\r\n", 2);
    name_.truncate(nameBase_);
    name_.append(QByteArray::number(k));
    name_.append(".txt");
    // Non-blocking: a named pipe in the part's place is refused rather than waited on.
    const int fd = folderFd_ < 0 ? -1
                                 : ::openat(folderFd_, name_.constData(),
                                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return fail(k, folderFd_ < 0 ? folderError_ : systemError());
    const WriteResult w = writeAll(fd, part_.constData(), part_.size());
    if (::close(fd) != 0 && w) return fail(k, systemError());
    if (!w) return fail(k, w.error);
    written_ = k;
    part_.resize(0);  // keeps its room for the next part
    used_ = 0;
    return true;
  }

  bool fail(int k, const QString& error) {
    failedPart_ = partPath(request_.folder, request_.baseName, k);
    writeError_ = error;
    return false;
  }

  const CutRequest& request_;
  const qint64 n_;
  LineReader reader_;
  int folderFd_ = -1;
  QString folderError_;
  QByteArray name_;  // the part file's name in the folder
  qsizetype nameBase_ = 0;
  QByteArray part_;  // bytes of the part being gathered
  qint64 used_ = 0;  // its characters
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
  return Cut(request, *n).run();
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
