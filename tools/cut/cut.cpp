#include "cut.h"

#include "common/codepage.h"
#include "common/linereader.h"
#include "common/paths.h"
#include "common/replacefile.h"
#include "common/textfiles.h"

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

// Streams the source's lines into parts of n characters. A part goes to its file through a
// replacement (the older file's bytes first, since a part is appended to it), written in
// bounded pieces, and takes the file's place as soon as a character follows it; so the last
// part (and the refusal of a text of at most n characters, which writes nothing) is known at
// the end.
class Cut {
 public:
  Cut(const CutRequest& r, qint64 n) : request_(r), n_(n) {}

  CutResult run() {
    if (!reader_.openAsOpened(request_.source))
      return {Outcome::Unreadable, request_.source, reader_.error(), 0};
    LineSpan piece;
    bool ok = true;
    while (ok && reader_.readLinePiece(piece)) ok = addText(piece.text) && (piece.more || addLineEnd(piece.end));
    if (!ok) return {Outcome::Unwritable, failedPart_, writeError_, written_};
    if (!reader_.error().isEmpty()) return {Outcome::Unreadable, request_.source, reader_.error(), written_};
    if (written_ == 0) return {Outcome::TooShort, {}, {}, 0};  // its replacement goes unused
    if (!endPart()) return {Outcome::Unwritable, failedPart_, writeError_, written_};
    return {Outcome::Done, {}, {}, written_};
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

  // Gathers the part's bytes; they go to its file a piece at a time.
  bool append(const char* data, qsizetype size) {
    part_.append(data, size);
    return part_.size() < kPiece || flush();
  }

  bool flush() {
    if (!lost_) {
      WriteResult w = file_ ? WriteResult{} : startPart();
      if (w) w = file_->write(part_);
      if (!w) {
        fail(w.error);
        if (written_ > 0) return false;
        // While the text may still turn out no longer than one part (refused then, with
        // nothing to write), the failure waits and the counting goes on.
        lost_ = true;
      }
    }
    part_.resize(0);  // keeps its room for the next piece
    return true;
  }

  // The next part's replacement, holding the older file's bytes when there is one.
  WriteResult startPart() {
    file_.emplace(partPath(request_.folder, request_.baseName, written_ + 1));
    return file_->openAppending();
  }

  bool endPart() {
    part_.append("\r\n", 2);
    if (!flush() || lost_) return false;
    if (WriteResult r = file_->commit(); !r) return fail(r.error);
    file_.reset();
    ++written_;
    used_ = 0;
    return true;
  }

  bool fail(const QString& error) {
    failedPart_ = partPath(request_.folder, request_.baseName, written_ + 1);
    writeError_ = error;
    file_.reset();  // its temporary file goes, the older part stays as it was
    return false;
  }

  static constexpr qsizetype kPiece = 1 << 20;

  const CutRequest& request_;
  const qint64 n_;
  LineReader reader_;
  std::optional<FileReplacement> file_;  // the part being written
  bool lost_ = false;  // the first part could not be written
  QByteArray part_;  // bytes of the part not written yet
  qint64 used_ = 0;  // the part's characters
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
    case Outcome::Unwritable: return writeFailure(r.file, r.error);
  }
  return {};
}

}  // namespace qelda::cut
