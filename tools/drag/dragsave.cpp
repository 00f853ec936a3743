#include "dragsave.h"

#include "common/codepage.h"
#include "common/numbering.h"
#include "common/paths.h"
#include "common/textfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace qelda::drag {
namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

SaveResult failure(const QString& path, const QString& error) { return {false, path, error}; }

// Each LF not preceded by CR gets one; everything else stays as it is.
QString withCrLf(const QString& text) {
  qsizetype lone = 0;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) ++lone;
  if (lone == 0) return text;
  QString out;
  out.reserve(text.size() + lone);
  qsizetype from = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\n' || (i > 0 && text[i - 1] == u'\r')) continue;
    out += QStringView(text).mid(from, i - from);
    out += u'\r';
    from = i;
  }
  out += QStringView(text).mid(from);
  return out;
}

}  // namespace

SaveBytes saveBytes(const QString& text) {
  cp936::Unmappable lost;
  SaveBytes save;
  save.bytes = cp936::encode(withCrLf(text), lost);
  save.bytes.append("\r\n", 2);
  save.unmappable = lost.count;
  save.firstUnmappable = lost.first;
  return save;
}

QString unmappableQuestion(const SaveBytes& save) {
  if (save.unmappable == 0) return {};
  return QStringLiteral("文字中含有无法保存的字符“%1”等%2个，将以“?”代替。是否继续保存？")
      .arg(save.firstUnmappable)
      .arg(save.unmappable);
}

QString targetPath(const QString& folder, const QString& name) { return joinPath(folder, name + ".txt"); }

QString refusal(const QString& folder, const QString& name) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QStringLiteral("你选择的文件夹不存在");
  if (!isPlainName(name)) return QStringLiteral("文件名不合法");
  return {};
}

SaveResult replaceFile(const QString& path, const QByteArray& bytes) {
  // Only a regular file is replaced: a folder, a device or a pipe stays what it is.
  const QFileInfo existing(path);
  if (existing.exists() && existing.isDir()) return failure(path, reason(EISDIR));
  if (existing.exists() && !existing.isFile()) return failure(path, QStringLiteral("不是普通文件"));
  // The new text goes to a file beside the target and takes its place only when whole.
  QSaveFile file(path);
  // Unbuffered: a write error is then seen by the write itself (the file would not look back
  // at a failed flush of its buffer when it commits).
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failure(path, file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    file.commit();  // removes the new file, leaves the old one
    return failure(path, error);
  }
  if (!file.commit()) return failure(path, file.errorString());
  return {true, path, {}};
}

SaveResult saveNumbered(const QString& folder, const QString& base, const QByteArray& bytes) {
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
    const WriteResult written = writeAll(file.handle(), bytes.constData(), bytes.size());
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
