#include "smalldisk.h"

#include <QFile>

#include <sys/mount.h>

namespace qelda::test {

SmallDisk::SmallDisk() {
  const QByteArray where = QFile::encodeName(dir_.path());
  mounted_ = ::mount("qelda-small", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

}  // namespace qelda::test
