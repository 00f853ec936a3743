#include "filemode.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace qelda {

QString readOnlyMessage(const QString& name) { return QStringLiteral("%1 是只读文件，不会被替换").arg(name); }

WriteResult refuseReadOnly(const QByteArray& path, const struct stat& older) {
  // No write bit for anyone; or none for this user (access() asks the effective ids, and says
  // yes to root whatever the bits, so those are asked first).
  const bool noWriteBit = (older.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (noWriteBit || (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES))
    return {false, readOnlyMessage(QFile::decodeName(path))};
  return {};
}

bool sameMode(const struct stat& made, const struct stat& older) {
  return (made.st_mode & 07777) == (older.st_mode & 07777) && made.st_uid == older.st_uid &&
         made.st_gid == older.st_gid;
}

WriteResult takeModeOf(int fd, const struct stat& older) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return lastSystemError();
  mode_t mode = older.st_mode & 07777;
  if (made.st_uid != older.st_uid || made.st_gid != older.st_gid) {
    if (::fchown(fd, older.st_uid, older.st_gid) != 0) {
      // Not permitted: the group alone where this user belongs to it; the set-id bits would
      // otherwise hand the older owner's rights to this one.
      if (errno != EPERM && errno != EINVAL) return lastSystemError();
      if (made.st_gid != older.st_gid && ::fchown(fd, uid_t(-1), older.st_gid) != 0 && errno != EPERM &&
          errno != EINVAL)
        return lastSystemError();
      mode &= ~mode_t(S_ISUID | S_ISGID);
    }
  }
  if (::fchmod(fd, mode) != 0 && errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return lastSystemError();
  return {};
}

}  // namespace qelda
