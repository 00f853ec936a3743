/*
 * Decides whether a book project may be opened: the name must be usable, then the project folder
 * and its res, gb2312 and jardir sub-folders each pass whyNotOwnFolder, then interrupted saves are
 * recovered.
 */
#include "projectfolder.h"

#include "bookproject.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/saverecord.h"

#include <QDir>

namespace qelda {

std::optional<QString> whyNotProjectFolder(const QString& name) {
  if (!isUsableBookName(name)) return unusableNameMessage();
  const QString folder = bookProjectFolder(name);
  if (std::optional<QString> why = whyNotOwnFolder(folder)) return why;
  for (const char* sub : {"res", "gb2312", "jardir"})
    if (std::optional<QString> why = whyNotOwnFolder(joinPath(folder, sub))) return why;
  // Recovery runs only after every folder check passes, so a refused project is never written to.
  return recoverProject(name);
}

std::optional<QString> recoverProject(const QString& name) {
  const QString folder = bookProjectFolder(name);
  QStringList folders{folder};
  // Hidden sub-folders are recovered too; symbolic links are skipped; the first folder that fails
  // stops the loop.
  for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden))
    folders << joinPath(folder, sub);
  for (const QString& f : folders)
    if (const WriteResult r = recoverFolder(f); !r) return recoveryFailure(r);
  return std::nullopt;
}

QString withReason(const QString& failure, const QString& why) {
  return why.isEmpty() ? failure : failure + QLatin1Char('\n') + why;
}

}  // namespace qelda
