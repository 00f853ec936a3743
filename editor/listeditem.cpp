#include "listeditem.h"

#include <QFile>

#include <sys/stat.h>

namespace qelda {

std::optional<FileIdentity> fileIdentity(const QString& path) {
  struct stat st;
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

bool stillListed(const ListedItem& shown, const std::optional<ListedItem>& now) {
  return now && shown.file && now->file == shown.file && now->text == shown.text;
}

QString listChangedElsewhere(const QString& failure, ListKind kind) {
  const QString why = kind == ListKind::Chapters ? QStringLiteral("章节列表已在别处改变，已重新读取")
                                                 : QStringLiteral("图片列表已在别处改变，已重新读取");
  return failure + QLatin1Char('\n') + why;
}

}  // namespace qelda
