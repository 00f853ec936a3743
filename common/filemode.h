#pragma once
// What a new file takes over from the older file it replaces, and whether that older file may be
// replaced at all: the same for every door that puts a new file in place of a user's file
// (FileReplacement, a cut's parts).
//
// A file that nobody may write (`chmod a-w`, 0444) is the user's word that it stays: it is never
// replaced. The mode bits decide, so that the answer is the same whoever runs the program (root
// may write anything); a user who may not write a file that others may is refused as well.
// A new file in place of an older one keeps the older one's permission bits, and its owner and
// group where the process may set them, as `cp` onto an existing file leaves them.
#include "textfiles.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace qelda {

// "<name> 是只读文件，不会被替换"
QString readOnlyMessage(const QString& name);

// Refuses replacing the regular file `older` (its lstat or fstat) at `path` when it is read-only
// as above; `path` is also the name the message shows.
WriteResult refuseReadOnly(const QByteArray& path, const struct stat& older);

// Gives the new file open at `fd` the permission bits of `older`, after its owner and group where
// the process may set them (a refusal of those is no failure; set-user and set-group bits are then
// dropped, as `cp -p` does). A file system that keeps no permission bits (a memory card) is no
// failure either; any other error is.
WriteResult takeModeOf(int fd, const struct stat& older);

// True when a new file (`made`, its fstat) has the mode, owner and group takeModeOf would give
// it from `older`: nothing to change.
bool sameMode(const struct stat& made, const struct stat& older);

}  // namespace qelda
