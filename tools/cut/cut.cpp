#include "cut.h"

#include "common/codepage.h"
#include "common/linereader.h"
#include "common/paths.h"
#include "common/textfiles.h"
#include "partfiles.h"
#include "partwriter.h"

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

// Streams the source's lines into parts of n characters, handed in batches to the writer, which
// makes each part under its temporary name while the text is read on. The last part (and the
// refusal of a text of at most n characters, which writes nothing) is known at the end; only
// then do the parts take their files' places, all of them together.
class Cut {
 public:
  Cut(const CutRequest& r, qint64 n) : request_(r), n_(n), writer_(r.folder, r.baseName) {}

  CutResult run() {
    if (!reader_.openAsOpened(request_.source))
      return {Outcome::Unreadable, request_.source, reader_.error(), 0};
    LineSpan piece;
    bool ok = true;
    while (ok && reader_.readLinePiece(piece)) ok = addText(piece.text) && (piece.more || addLineEnd(piece.end));
    if (!ok) return failed();
    if (!reader_.error().isEmpty()) return {Outcome::Unreadable, request_.source, reader_.error(), 0};
    if (ended_ == 0) return {Outcome::TooShort, {}, {}, 0};  // what was written goes unused
    if (!endPart()) return failed();
    writer_.put(batch_);
    if (!writer_.finish()) return failed();
    PartFiles& files = writer_.files();
    if (WriteResult r = files.commit(); !r) {
      const int k = files.failedPart();
      const QString file = k > 0 ? partPath(request_.folder, request_.baseName, k) : request_.folder;
      CutResult result{Outcome::Unwritable, file, r.error, 0};
      result.notRestored = files.notRestored();
      result.changed = files.changed();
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
        append(p, left);
        used_ += cp936::countChars(p, left);
        return true;
      }
      qint64 taken = 0;
      const qsizetype bytes = cp936::skipChars(p, left, n_ - used_, &taken);
      append(p, bytes);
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
    if (cr) append("\r", 1);
    ++used_;
    if (!room()) return false;
    if (lf) append("\n", 1);
    ++used_;
    return true;
  }

  // Gathers bytes for the writer, a batch at a time.
  void append(const char* data, qsizetype size) {
    batch_.bytes.append(data, size);
    if (batch_.bytes.size() >= kBatch) writer_.put(batch_);
  }

  // Ends the part; false once the writer failed. A failure while the first part is still open
  // waits: the text may turn out no longer than one part, refused then with nothing written.
  bool endPart() {
    batch_.bytes.append("\r\n", 2);
    batch_.ends.push_back(batch_.bytes.size());
    ++ended_;
    used_ = 0;
    if (batch_.bytes.size() >= kBatch) writer_.put(batch_);
    return !writer_.failed();
  }

  // A part that could not be made: every temporary goes, every part file stays as it was.
  CutResult failed() {
    const WriteResult r = writer_.finish();
    return {Outcome::Unwritable, partPath(request_.folder, request_.baseName, writer_.failedPart()), r.error, 0};
  }

  static constexpr qsizetype kBatch = 256 << 10;

  const CutRequest& request_;
  const qint64 n_;
  LineReader reader_;
  PartWriter writer_;
  PartWriter::Batch batch_;  // bytes not handed to the writer yet
  qint64 used_ = 0;  // the part's characters
  int ended_ = 0;  // parts complete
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
    case Outcome::Unreadable: return readFailure(r.file, r.error);
    case Outcome::TooShort: return QStringLiteral("你要切割的文件字数少于或等于你所输入的切割后文件的字数");
    case Outcome::Unwritable:
      return writeFailure(r.file, r.error) + '\n' +
             (r.changed              ? QStringLiteral("所有分割文件都已改动，但不能确定已写到磁盘上")
              : r.notRestored == 0 ? QStringLiteral("所有分割文件都保持原样，没有改动")
                                   : QStringLiteral("有 %1 个分割文件已被改动，无法恢复原样").arg(r.notRestored));
  }
  return {};
}

}  // namespace qelda::cut
