/*
 * Sets and clears a file's immutable attribute through the Linux FS_IOC_GETFLAGS and
 * FS_IOC_SETFLAGS ioctls. The constructor records whether setting took, and the destructor clears
 * the attribute only in that case.
 */
#include "immutable.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qelda::test {

Immutable::Immutable(const QString& file) : path_(QFile::encodeName(file)) { set_ = flag(true); }

Immutable::~Immutable() {
  if (set_) flag(false);
}

bool Immutable::flag(bool on) const {
  const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // Reads, modifies and writes the flags, so every other attribute flag keeps its value and only
  // FS_IMMUTABLE_FL changes.
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

}  // namespace qelda::test
