#pragma once
// Folder walkers: emptying the program's own folders and listing txt files.
#include <QString>
#include <QStringList>

#include <functional>

namespace qelda {

struct EmptyResult {
  bool ok = true;
  QStringList failed;  // paths that could not be deleted, or why the call was refused
  explicit operator bool() const { return ok; }
};

using PerEntry = std::function<void()>;

// Deletes every file below `folder` and keeps the folders. Symbolic links are deleted as
// links, never followed. Refuses an empty path, a root, and any folder that is not inside
// the program's writable folder.
EmptyResult recurseTree(const QString& folder, const PerEntry& perEntry = {});

// Removes everything below `folder`, and the folder itself unless it is the program's
// books folder, which is left empty. Same refusals as recurseTree.
EmptyResult delAllBooks(const QString& folder, const PerEntry& perEntry = {});

// True when `path` lies strictly inside `root` (after resolving "." and "..").
bool isInside(const QString& path, const QString& root);

// The regular files of `folder` whose names end in ".txt" in any letter case, hidden ones
// included, links not followed, sorted by name without regard to case.
QStringList listTxtFiles(const QString& folder);

}  // namespace qelda
