#include "smalldisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace qelda::test {

SmallDisk::SmallDisk() : at_(dir_.path()) { mount(); }

SmallDisk::SmallDisk(const QString& at) : at_(at) { mount(); }

void SmallDisk::mount() {
  const QByteArray where = QFile::encodeName(at_);
  mounted_ = ::mount("qelda-small", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
  if (!mounted_)
    whyNot_ = QStringLiteral("a small tmpfs cannot be mounted here (%1); mounting needs root")
                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH);
}

}  // namespace qelda::test
