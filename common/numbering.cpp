#include "numbering.h"

#include "paths.h"

#include <QFile>

#include <sys/stat.h>

namespace qelda {

QString NumberedGroup::path(qsizetype member, qint64 n) const {
  const NumberedName& name = names.at(member);
  return joinPath(folder, name.prefix + QString::number(n) + name.suffix);
}

bool pathExists(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

qint64 firstFreeNumber(const NumberedGroup& group) {
  qint64 n = 1;
  while (pathExists(group.leading(n))) ++n;
  return n;
}

RenumberResult renumberAfterDelete(const NumberedGroup& group, qint64 n) {
  for (qint64 k = n + 1; pathExists(group.leading(k)); ++k) {
    for (qsizetype m = 0; m < group.names.size(); ++m) {
      const QString from = group.path(m, k);
      if (m > 0 && !pathExists(from)) continue;
      QFile file(from);
      if (!file.rename(group.path(m, k - 1))) return {false, from, file.errorString()};
    }
  }
  return {};
}

}  // namespace qelda
