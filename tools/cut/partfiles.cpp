#include "partfiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda::cut {

namespace {

WriteResult systemError(int e) { return {false, QString::fromLocal8Bit(std::strerror(e))}; }

// Copies the rest of `in` to `out`, in the kernel where the file system allows it.
WriteResult copyRest(int in, int out) {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return lastSystemError();
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastSystemError();
    if (got == 0) return {};
    if (WriteResult r = writeAll(out, buf.data(), got); !r) return r;
  }
}

}  // namespace

PartFiles::PartFiles(const QString& folder, const QString& base)
    : folder_(folder), base_(QFile::encodeName(base)) {
  // Short whatever the part's name, so that a name of the longest length allowed still leaves
  // room for it; hidden, so that no listing of texts picks up one left by a crash.
  stem_ = ".qs" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + '.';
}

PartFiles::~PartFiles() { abandon(); }

QByteArray PartFiles::partName(int k) const { return base_ + QByteArray::number(k) + ".txt"; }

QByteArray PartFiles::tempName(int k) const { return stem_ + QByteArray::number(k); }

WriteResult PartFiles::openFolder() {
  QByteArray path = QFile::encodeName(folder_);
  if (path.isEmpty()) path = ".";
  dir_ = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return dir_ < 0 ? lastSystemError() : WriteResult{};
}

WriteResult PartFiles::start() {
  if (fd_ >= 0) return {false, QStringLiteral("上一个分割文件还没有完成")};
  if (dir_ < 0) {
    if (WriteResult r = openFolder(); !r) {
      ++parts_;
      older_.push_back(false);
      return r;
    }
  }
  const int k = ++parts_;
  older_.push_back(false);
  const QByteArray name = partName(k);
  struct stat st {};
  int old = -1;
  if (::fstatat(dir_, name.constData(), &st, 0) == 0) {
    if (S_ISDIR(st.st_mode)) return systemError(EISDIR);
    if (!S_ISREG(st.st_mode)) return {false, QStringLiteral("不是普通文件，不会被替换")};
    // Not blocking, in case a pipe took the name since the look above.
    old = ::openat(dir_, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (old < 0 && errno != ENOENT) return lastSystemError();
    if (old >= 0 && (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(old);
      return {false, QStringLiteral("不是普通文件，不会被替换")};
    }
  } else if (errno != ENOENT) {
    return lastSystemError();
  }
  // Made with the mode the umask gives a new file, so that it needs no change when renamed.
  fd_ = ::openat(dir_, tempName(k).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const WriteResult r = lastSystemError();
    if (old >= 0) ::close(old);
    return r;
  }
  made_ = k;
  if (old < 0) return {};
  older_.back() = true;
  const WriteResult r = copyRest(old, fd_);
  ::close(old);
  return r;
}

WriteResult PartFiles::write(const char* data, qint64 size) {
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  return writeAll(fd_, data, size);
}

WriteResult PartFiles::end() {
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 ? WriteResult{} : lastSystemError();
}

WriteResult PartFiles::renameIn(int k) {
  const QByteArray temp = tempName(k), name = partName(k);
  if (older_[k - 1]) {
    // The older part goes to the temporary name in the same step, kept until every part is in.
    if (::renameat2(dir_, temp.constData(), dir_, name.constData(), RENAME_EXCHANGE) == 0) return {};
    if (errno == ENOENT) {
      older_[k - 1] = false;  // removed meanwhile: nothing to keep
    } else if (errno == EINVAL || errno == ENOSYS) {
      // A file system that cannot exchange two names: the older part to a third name, the new
      // one into its place, the older one to the temporary name.
      const QByteArray keep = temp + 'o';
      if (::renameat(dir_, name.constData(), dir_, keep.constData()) != 0) return lastSystemError();
      if (::renameat(dir_, temp.constData(), dir_, name.constData()) != 0) {
        const WriteResult r = lastSystemError();
        ::renameat(dir_, keep.constData(), dir_, name.constData());
        return r;
      }
      ::renameat(dir_, keep.constData(), dir_, temp.constData());
      return {};
    } else {
      return lastSystemError();
    }
  }
  // No older part: a file that took its name meanwhile is not replaced.
  if (::renameat2(dir_, temp.constData(), dir_, name.constData(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return lastSystemError();
  struct stat st {};
  if (::fstatat(dir_, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) return systemError(EEXIST);
  if (::renameat(dir_, temp.constData(), dir_, name.constData()) != 0) return lastSystemError();
  return {};
}

void PartFiles::takeBack(int upTo) {
  for (int k = upTo; k >= 1; --k) {
    const QByteArray name = partName(k);
    const bool back = older_[k - 1] ? ::renameat(dir_, tempName(k).constData(), dir_, name.constData()) == 0
                                    : ::unlinkat(dir_, name.constData(), 0) == 0;
    if (!back) ++notRestored_;
  }
}

void PartFiles::removeTemporaries(int from, int to) {
  for (int k = from; k <= to && k <= made_; ++k) ::unlinkat(dir_, tempName(k).constData(), 0);
}

WriteResult PartFiles::commit() {
  if (fd_ >= 0) return {false, QStringLiteral("最后一个分割文件还没有完成")};
  if (dir_ < 0) return {false, QStringLiteral("没有分割文件")};
  // One sync of the file system for all parts: none is renamed into place from the page cache
  // alone, so a lost power or a pulled card cannot leave an empty or short part where an older
  // one was.
  if (::syncfs(dir_) != 0) {
    failedPart_ = 0;
    const WriteResult r = lastSystemError();
    abandon();
    return r;
  }
  for (int k = 1; k <= parts_; ++k) {
    if (WriteResult r = renameIn(k); !r) {
      failedPart_ = k;
      takeBack(k - 1);
      removeTemporaries(k, parts_);
      made_ = 0;
      abandon();
      return r;
    }
  }
  // The older parts, kept under the temporary names until now.
  for (int k = 1; k <= parts_; ++k)
    if (older_[k - 1]) ::unlinkat(dir_, tempName(k).constData(), 0);
  made_ = 0;
  abandon();
  return {};
}

void PartFiles::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (dir_ >= 0) {
    removeTemporaries(1, parts_);
    ::close(dir_);
  }
  dir_ = -1;
  made_ = 0;
}

}  // namespace qelda::cut
