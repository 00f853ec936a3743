#include "cut.h"

#include "common/codepage.h"
#include "common/linereader.h"
#include "common/paths.h"
#include "common/textfiles.h"
#include "partfiles.h"

#include <QFile>

#include <limits>
#include <optional>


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


// Streams the source's lines into parts of n characters, each written to its temporary file in
// bounded pieces and closed when the next character shows that it is complete; the last part
// (and the refusal of a text of at most n characters, which writes nothing) is known at the end.
// Only then do the parts take their files' places, all of them together.
class Cut {
 public:
  Cut(const CutRequest& r, qint64 n) : request_(r), n_(n), files_(r.folder, r.baseName) {}

  CutResult run() {
    if (!reader_.openAsOpened(request_.source))
      return {Outcome::Unreadable, request_.source, reader_.error(), 0};
    LineSpan piece;
    bool ok = true;
    while (ok && reader_.readLinePiece(piece)) ok = addText(piece.text) && (piece.more || addLineEnd(piece.end));
    if (!ok) return failed();
    if (!reader_.error().isEmpty()) return {Outcome::Unreadable, request_.source, reader_.error(), 0};
    if (ended_ == 0) return {Outcome::TooShort, {}, {}, 0};  // its temporary goes unused
    if (!endPart()) return failed();
    if (WriteResult r = files_.commit(); !r) {
      const int k = files_.failedPart();
      CutResult result{Outcome::Unwritable, k > 0 ? partPath(request_.folder, request_.baseName, k) : request_.folder, r.error, 0};
      result.notRestored = files_.notRestored();
      return result;
    }
    return {Outcome::Done, {}, {}, ended_};
  }

 private:
  // Makes room for one more character: a full part is ended first.
  bool room() { return used_ < n_ || endPart(); }

  bool addText(QByteArrayView text) {
    const char* p = text.data();
    qsizetype left = text.size();
    while (left > 0) {
      if (!room()) return false;
      if (left <= n_ - used_) {  // fewer characters than bytes: the rest fits
        if (!append(p, left)) return false;
        used_ += cp936::countChars(p, left);
        return true;
      }
      qint64 taken = 0;
      const qsizetype bytes = cp936::skipChars(p, left, n_ - used_, &taken);
      if (!append(p, bytes)) return false;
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
    if (cr && !append("\r", 1)) return false;
    ++used_;
    if (!room()) return false;
    if (lf && !append("\n", 1)) return false;
    ++used_;
    return true;
  }

  // Gathers the part's bytes; they go to its temporary file a piece at a time.
  bool append(const char* data, qsizetype size) {
    part_.append(data, size);
    return part_.size() < kPiece || flush();
  }

  bool flush() {
    if (!lost_) {
      WriteResult w = open_ ? WriteResult{} : files_.start();
      open_ = true;
      if (w) w = files_.write(part_.constData(), part_.size());
      if (!w) {
        error_ = w.error;
        if (ended_ > 0) return false;
        // While the text may still turn out no longer than one part (refused then, with
        // nothing to write), the failure waits and the counting goes on.
        lost_ = true;
      }
    }
    part_.resize(0);  // keeps its room for the next piece
    return true;
  }

  bool endPart() {
    part_.append("\r\n", 2);
    if (!flush() || lost_) return false;
    open_ = false;
    if (WriteResult r = files_.end(); !r) {
      error_ = r.error;
      return false;
    }
    ++ended_;
    used_ = 0;
    return true;
  }

  // A part that could not be made: every temporary goes, every part file stays as it was.
  CutResult failed() {
    files_.abandon();
    return {Outcome::Unwritable, partPath(request_.folder, request_.baseName, files_.parts()), error_, 0};
  }

  static constexpr qsizetype kPiece = 1 << 20;

  const CutRequest& request_;
  const qint64 n_;
  LineReader reader_;
  PartFiles files_;
  bool open_ = false;  // the part being gathered has been started in files_
  bool lost_ = false;  // the first part could not be written
  QByteArray part_;  // bytes of the part not written yet
  qint64 used_ = 0;  // the part's characters
  QString error_;
  int ended_ = 0;  // parts complete under their temporary names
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
    case Outcome::Unwritable:
      return writeFailure(r.file, r.error) + '\n' +
             (r.notRestored == 0 ? QStringLiteral("所有分割文件都保持原样，没有改动")
                                 : QStringLiteral("有 %1 个分割文件已被改动，无法恢复原样").arg(r.notRestored));
  }
  return {};
}

}  // namespace qelda::cut
