#pragma once
// The program's own folders: the check made before one is written or emptied, and the emptiers.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qelda {

struct EmptyResult {
  bool ok = true;
  QStringList failed;  // paths that could not be deleted, or why the call was refused
  explicit operator bool() const { return ok; }
};

using PerEntry = std::function<void()>;

// Why the program may not write into or empty `folder`, or nullopt when it may: it must be a
// real folder (not a symbolic link, not a file) whose resolved path lies strictly inside the
// resolved writable folder. The reason names the folder, for the user's message. Every
// compile, emptier and editor window asks this before it touches a folder of its own.
std::optional<QString> whyNotOwnFolder(const QString& folder);

// Deletes every file below `folder` and keeps the folders. Symbolic links below it are
// deleted as links, never followed. Deletes nothing when whyNotOwnFolder refuses the folder.
EmptyResult recurseTree(const QString& folder, const PerEntry& perEntry = {});

// Removes everything below `folder`, and the folder itself unless it is the program's
// books folder, which is left empty. Same refusals as recurseTree: a link or a file handed
// to it is left alone.
EmptyResult delAllBooks(const QString& folder, const PerEntry& perEntry = {});

}  // namespace qelda
