/*
 * Takes and drops the non-blocking exclusive flock on a hidden file in the writable folder; while
 * held, the open descriptor stays in fd_, and release ends the lock by closing it. Another
 * holder's lock gets the busy message; any other failure names the lock file and the system's
 * reason.
 */
#include "worklock.h"

#include "paths.h"
#include "textfiles.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qelda {

QString workFolderBusyMessage() {
  return QStringLiteral("另一个窗口正在使用工作目录，请等它的编译和制作完成并关闭后再试");
}

namespace {
QString lockFailure(const QString& lockFile, const QString& reason) {
  return QStringLiteral("无法锁定工作目录：%1\n%2").arg(lockFile, reason);
}
}  // namespace

bool WorkFolderLock::acquire(QString* why) {
  if (held()) return true;
  // A hidden name: no book, file or folder the programs make can be called so.
  const QString lockFile = joinPath(writableFolder(), QStringLiteral(".worklock"));
  const QByteArray path = QFile::encodeName(lockFile);
  // O_CLOEXEC keeps started programs from inheriting the lock; O_NOFOLLOW refuses a symbolic link
  // at the lock's name.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (why) *why = lockFailure(lockFile, lastSystemError().error);
    return false;
  }
  int r;
  // Retried only when a signal interrupts the call; LOCK_NB turns a held lock into an immediate
  // EWOULDBLOCK.
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    // errno is read before close, which may change it.
    const bool busy = errno == EWOULDBLOCK;
    const QString reason = lastSystemError().error;
    ::close(fd);
    if (why) *why = busy ? workFolderBusyMessage() : lockFailure(lockFile, reason);
    return false;
  }
  fd_ = fd;
  return true;
}

void WorkFolderLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor releases the lock
  fd_ = -1;
}

}  // namespace qelda
