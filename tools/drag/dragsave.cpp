#include "dragsave.h"

#include "common/codepage.h"
#include "common/numbering.h"
#include "common/paths.h"
#include "common/textfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qelda::drag {
namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

SaveResult failure(const QString& path, const QString& error) { return {false, path, error}; }

// The text is encoded and written in pieces of this many characters, so that a long text
// never takes a second copy of its size.
constexpr qsizetype kPiece = 1 << 16;

// Hands the file's bytes for `text` to `write` piece by piece, stopping at the first false.
template <typename Write>
bool forEachPiece(const QString& text, cp936::Unmappable* report, Write write) {
  QByteArray piece;
  piece.reserve(2 * kPiece + 16);
  const QStringView all(text);
  const qsizetype n = all.size();
  for (qsizetype from = 0; from < n;) {
    qsizetype end = std::min(n, from + kPiece);
    if (end < n && end - from > 1 && all[end - 1].isHighSurrogate()) --end;  // keep pairs whole
    const QStringView upToEnd = all.first(end);
    qsizetype at = from;
    for (qsizetype lf = upToEnd.indexOf(u'\n', from); lf >= 0; lf = upToEnd.indexOf(u'\n', lf + 1)) {
      if (lf > 0 && all[lf - 1] == u'\r') continue;
      cp936::encodeAppend(all.sliced(at, lf - at), piece, report);
      piece.append('\r');
      at = lf;
    }
    cp936::encodeAppend(all.sliced(at, end - at), piece, report);
    if (!write(piece)) return false;
    piece.resize(0);
    from = end;
  }
  piece.append("\r\n", 2);
  return write(piece);
}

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

QString refusal(const QString& folder, const QString& name) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QStringLiteral("你选择的文件夹不存在");
  if (!isPlainName(name)) return QStringLiteral("文件名不合法");
  return {};
}

SaveResult replaceFile(const QString& path, const QString& text) {
  // Only a regular file is replaced: a folder, a device or a pipe stays what it is.
  const QFileInfo existing(path);
  if (existing.exists() && existing.isDir()) return failure(path, reason(EISDIR));
  if (existing.exists() && !existing.isFile()) return failure(path, QStringLiteral("不是普通文件"));
  // The new text goes to a file beside the target and takes its place only when whole.
  QSaveFile file(path);
  // Unbuffered: a write error is then seen by the write itself (the file would not look back
  // at a failed flush of its buffer when it commits).
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failure(path, file.errorString());
  const bool written =
      forEachPiece(text, nullptr, [&file](const QByteArray& piece) { return file.write(piece) == piece.size(); });
  if (!written) {
    const QString error = file.errorString();
    file.cancelWriting();
    file.commit();  // removes the new file, leaves the old one
    return failure(path, error);
  }
  if (!file.commit()) return failure(path, file.errorString());
  return {true, path, {}};
}

SaveResult saveNumbered(const QString& folder, const QString& base, const QString& text) {
  const NumberedGroup group{folder, {{base, QStringLiteral(".txt")}}};
  QString path;
  // A file that appears between the look and the creation sends us on to the next number.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    path = group.leading(firstFreeNumber(group));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
      if (pathExists(path)) continue;
      return failure(path, file.errorString());
    }
    WriteResult written;
    forEachPiece(text, nullptr, [&](const QByteArray& piece) {
      written = writeAll(file.handle(), piece.constData(), piece.size());
      return written.ok;
    });
    file.close();
    if (!written) {
      file.remove();
      return failure(path, written.error);
    }
    return {true, path, {}};
  }
  return failure(path, reason(EEXIST));
}

QString failureMessage(const SaveResult& result) {
  return QStringLiteral("储存文件失败\n%1\n%2").arg(result.path, result.error);
}

}  // namespace qelda::drag
