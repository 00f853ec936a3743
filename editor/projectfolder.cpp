#include "projectfolder.h"

#include "bookproject.h"
#include "common/folders.h"
#include "common/paths.h"

namespace qelda {

std::optional<QString> whyNotProjectFolder(const QString& name) {
  if (!isUsableBookName(name)) return unusableNameMessage();
  const QString folder = bookProjectFolder(name);
  if (std::optional<QString> why = whyNotOwnFolder(folder)) return why;
  for (const char* sub : {"res", "gb2312", "jardir"})
    if (std::optional<QString> why = whyNotOwnFolder(joinPath(folder, sub))) return why;
  return std::nullopt;
}

QString withReason(const QString& failure, const QString& why) {
  return why.isEmpty() ? failure : failure + QLatin1Char('\n') + why;
}

}  // namespace qelda
