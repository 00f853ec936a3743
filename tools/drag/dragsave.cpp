#include "dragsave.h"

#include "common/codepage.h"
#include "common/numbering.h"
#include "common/paths.h"
#include "common/replacefile.h"
#include "common/textfiles.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

namespace qelda::drag {
namespace {

// The text is encoded and written in pieces of this many characters, so that a long text
// never takes a second copy of its size.
constexpr qsizetype kPiece = 1 << 16;

// Hands the file's bytes for `text` to `write` piece by piece, stopping at the first false.
// Every line end (CR LF, a lone CR, a lone LF) is written as CR LF.
template <typename Write>
bool forEachPiece(const QString& text, cp936::Unmappable* report, Write write) {
  QByteArray piece;
  piece.reserve(2 * kPiece + 16);
  const QStringView all(text);
  const qsizetype n = all.size();
  for (qsizetype from = 0; from < n;) {
    qsizetype end = std::min(n, from + kPiece);
    if (end < n && end - from > 1 && all[end - 1].isHighSurrogate()) --end;  // keep pairs whole
    qsizetype at = from;
    for (qsizetype i = from; i < end; ++i) {
      const char16_t c = all[i].unicode();
      if (c != u'\r' && c != u'\n') continue;
      if (c == u'\n' && i > 0 && all[i - 1] == u'\r') continue;      // the LF of a CR LF
      if (c == u'\r' && i + 1 < n && all[i + 1] == u'\n') continue;  // its CR: both stay
      cp936::encodeAppend(all.sliced(at, i - at), piece, report);
      piece.append("\r\n", 2);
      at = i + 1;
    }
    cp936::encodeAppend(all.sliced(at, end - at), piece, report);
    if (!write(piece)) return false;
    piece.resize(0);
    from = end;
  }
  piece.append("\r\n", 2);
  return write(piece);
}

const QString kBadName = QStringLiteral("文件名不合法");

SaveResult failure(const FileReplacement& file, const WriteResult& r) { return {false, file.target(), r.error}; }

}  // namespace

TextCheck checkText(const QString& text) {
  cp936::Unmappable lost;
  forEachPiece(text, &lost, [](const QByteArray&) { return true; });
  return {lost.count, lost.first};
}

QString unmappableQuestion(const TextCheck& check) {
  if (check.unmappable == 0) return {};
  return QStringLiteral("文字中含有无法保存的字符“%1”等%2个，将以“?”代替。是否继续保存？")
      .arg(check.firstUnmappable)
      .arg(check.unmappable);
}

QByteArray fileBytes(const QString& text) {
  QByteArray all;
  forEachPiece(text, nullptr, [&all](const QByteArray& piece) {
    all += piece;
    return true;
  });
  return all;
}

QString targetPath(const QString& folder, const QString& name) { return joinPath(folder, name + ".txt"); }

QString defaultFolder() { return joinPath(homeFolder(), QStringLiteral("MyQelda")); }

QString prepareSave(const QString& folder, const QString& name) {
  if (folder == defaultFolder() && !pathExists(folder)) {
    // Nothing is made for a name that cannot be saved; one level only: a home that is not
    // there is not made up here.
    if (!isPlainName(name)) return kBadName;
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0)
      return QStringLiteral("无法建立文件夹：%1\n%2").arg(folder, lastSystemError().error);
  }
  return refusal(folder, name);
}

QString refusal(const QString& folder, const QString& name) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QStringLiteral("你选择的文件夹不存在");
  if (!isPlainName(name)) return kBadName;
  return {};
}

SaveResult replaceFile(const QString& path, const QString& text) {
  // The new text goes to a file beside the target and takes its place only when whole (and on
  // the disk); only a regular file is replaced, never a folder or a device.
  FileReplacement file(path, Durability::Synced);
  WriteResult r = file.open();
  if (r) forEachPiece(text, nullptr, [&](const QByteArray& piece) { return bool(r = file.write(piece)); });
  if (r) r = file.commit();
  if (!r) return failure(file, r);
  return {true, path, {}};
}

SaveResult saveNumbered(const QString& folder, const QString& base, const QString& text) {
  const NumberedGroup group{folder, {{base, QStringLiteral(".txt")}}};
  FileReplacement file(group.leading(firstFreeNumber(group)), Durability::Synced);
  WriteResult r = file.open();
  if (r) forEachPiece(text, nullptr, [&](const QByteArray& piece) { return bool(r = file.write(piece)); });
  if (r) r = file.sync();  // once, before the first try of a name
  // Taken only under a free name: a file that appears meanwhile sends it on to the next number.
  for (int attempt = 0; r && attempt < 1000; ++attempt) {
    r = file.commitNew();
    if (r) return {true, file.target(), {}};
    if (!pathExists(file.target())) break;
    file.retarget(group.leading(firstFreeNumber(group)));
    r = {};
  }
  return failure(file, r);
}

QString failureMessage(const SaveResult& result) {
  return QStringLiteral("储存文件失败\n%1\n%2").arg(result.path, result.error);
}

}  // namespace qelda::drag
