#include "listeditem.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qelda {

namespace {

// The generation number of the regular file at `path` when it is still the file `id` names
// (the file systems that have one give every new inode a fresh one); 0 where there is none.
quint32 generationOf(const QByteArray& path, const FileIdentity& id) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int generation = 0;
  if (::fstat(fd, &st) != 0 || quint64(st.st_dev) != id.device || quint64(st.st_ino) != id.inode ||
      ::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0)
    generation = 0;
  ::close(fd);
  return quint32(generation);
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const QByteArray name = QFile::encodeName(path);
  struct statx sx;
  if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  FileIdentity id{quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
  if (sx.stx_mask & STATX_BTIME) id.birthNs = qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
  // Only a regular file is opened: never a pipe or a device.
  if (S_ISREG(sx.stx_mode)) id.generation = generationOf(name, id);
  return id;
}

bool stillListed(const ListedItem& shown, const std::optional<ListedItem>& now) {
  return now && shown.file && now->file == shown.file && now->text == shown.text;
}

QString listChangedElsewhere(const QString& failure, ListKind kind) {
  const QString why = kind == ListKind::Chapters ? QStringLiteral("章节列表已在别处改变，已重新读取")
                                                 : QStringLiteral("图片列表已在别处改变，已重新读取");
  return failure + QLatin1Char('\n') + why;
}

}  // namespace qelda
