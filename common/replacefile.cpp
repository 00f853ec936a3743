#include "replacefile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {

namespace {

QByteArray folderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? QByteArray(".") : path.left(slash == 0 ? 1 : slash);
}

// A hidden name in the folder of `path` not taken yet, made by `make` (which fails with EEXIST
// when the name is taken): short, so that a target name of any allowed length still leaves room
// for it, and hidden, so that no folder listing of texts or build picks it up.
bool makeHidden(const QByteArray& path, const std::function<bool(const QByteArray&)>& make, QByteArray* made) {
  const QByteArray folder = folderOf(path);
  const QByteArray pattern = folder + (folder.endsWith('/') ? "" : "/") + ".qt";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name = pattern + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    if (make(name)) {
      *made = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

WriteResult syncPath(const QByteArray& path, int flags) {
  const int fd = ::open(path.constData(), flags | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastSystemError();
  WriteResult r;
  if (::fsync(fd) != 0) r = lastSystemError();
  ::close(fd);
  return r;
}

}  // namespace

FileReplacement::FileReplacement(QString target, Durability durability)
    : target_(std::move(target)), path_(QFile::encodeName(target_)), durability_(durability) {}

FileReplacement::~FileReplacement() { abandon(); }

void FileReplacement::retarget(QString target) {
  target_ = std::move(target);
  path_ = QFile::encodeName(target_);
}

WriteResult FileReplacement::resolve() { return followLinks(QFile::encodeName(target_), &path_); }

WriteResult FileReplacement::refuseTarget(bool* exists) const {
  struct stat old {};
  const bool there = ::lstat(path_.constData(), &old) == 0;
  if (exists) *exists = there;
  if (!there || S_ISREG(old.st_mode)) return {};
  if (S_ISDIR(old.st_mode)) return {false, QString::fromLocal8Bit(std::strerror(EISDIR))};
  return {false, QStringLiteral("不是普通文件，不会被替换")};
}

WriteResult FileReplacement::failed(WriteResult r) {
  abandon();
  return r;
}

WriteResult FileReplacement::makeTemp(const std::function<bool(const QByteArray&)>& make) {
  if (makeHidden(path_, make, &temp_)) return {};
  temp_.clear();
  return lastSystemError();
}

WriteResult FileReplacement::openAppending() {
  bool exists = false;
  WriteResult r = open(&exists);
  if (!r || !exists) return r;
  // Non-blocking: the target was a regular file a moment ago, but may be a pipe by now.
  const int old = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (old < 0) return errno == ENOENT ? WriteResult{} : failed(lastSystemError());
  r = copyFrom(old);
  ::close(old);
  return r;
}

WriteResult FileReplacement::open(bool* targetExists) {
  abandon();
  if (WriteResult r = resolve(); !r) return r;
  if (WriteResult r = refuseTarget(targetExists); !r) return r;
  // Made with the mode the umask gives a new file, so that it needs no change when finished.
  return makeTemp([this](const QByteArray& name) {
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
  });
}

WriteResult FileReplacement::write(const char* data, qint64 size) {
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  WriteResult r = writeAll(fd_, data, size);
  return r ? r : failed(r);
}

WriteResult FileReplacement::writeAt(const char* data, qint64 size, qint64 at) {
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, data, size_t(size), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed(n < 0 ? lastSystemError() : WriteResult{false, QString::fromLocal8Bit(std::strerror(EIO))});
    data += n;
    size -= n;
    at += n;
  }
  return {};
}

WriteResult FileReplacement::copyFrom(int in) {
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  struct stat st {};
  if (::fstat(in, &st) != 0) return failed(lastSystemError());
  if (S_ISDIR(st.st_mode)) return failed({false, QString::fromLocal8Bit(std::strerror(EISDIR))});
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(lastSystemError());
    if (got == 0) return {};
    if (WriteResult r = writeAll(fd_, buf.data(), got); !r) return failed(r);
  }
}

WriteResult FileReplacement::takeFrom(const QString& source) {
  abandon();
  if (WriteResult r = resolve(); !r) return r;
  if (WriteResult r = refuseTarget(); !r) return r;
  const QByteArray from = QFile::encodeName(source);
  struct stat st {};
  if (::stat(from.constData(), &st) != 0) return lastSystemError();
  if (!S_ISREG(st.st_mode)) return {false, QStringLiteral("%1：不是普通文件").arg(source)};
  if (makeTemp([&](const QByteArray& name) { return ::link(from.constData(), name.constData()) == 0; })) {
    finished_ = true;
    return {};
  }
  // another file system, or links not supported: copy instead
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return lastSystemError();
  WriteResult r = open();
  if (r) r = copyFrom(in);
  ::close(in);
  return r;
}

WriteResult FileReplacement::finish() {
  if (finished_) return {};
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return failed(lastSystemError());
  finished_ = true;
  return {};
}

WriteResult FileReplacement::sync() {
  if (synced_) return {};
  if (fd_ >= 0) {
    if (::fsync(fd_) != 0) return failed(lastSystemError());
  } else if (finished_) {
    // A finished file (or the second name of one taken from elsewhere): its bytes through its name.
    if (WriteResult r = syncPath(temp_, 0); !r) return failed(r);
  } else {
    return {false, QStringLiteral("文件没有打开")};
  }
  synced_ = true;
  return {};
}

void FileReplacement::syncFolder() const {
  // The new name's entry too. The bytes are on the disk already: a folder that cannot be
  // synced (some file systems refuse it) leaves at worst the older file under the name.
  if (durability_ == Durability::Synced) syncPath(folderOf(path_), O_DIRECTORY);
}

WriteResult FileReplacement::rename() {
  // Where no file has the name yet there is nothing to check (the common case of a new part).
  if (::renameat2(AT_FDCWD, temp_.constData(), AT_FDCWD, path_.constData(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return failed(lastSystemError());
    if (WriteResult r = refuseTarget(); !r) return failed(r);
    if (::rename(temp_.constData(), path_.constData()) != 0) return failed(lastSystemError());
  }
  temp_.clear();
  finished_ = false;
  synced_ = false;
  return {};
}

WriteResult FileReplacement::commit() {
  if (durability_ == Durability::Synced)
    if (WriteResult r = sync(); !r) return r;
  if (WriteResult r = finish(); !r) return r;
  if (WriteResult r = rename(); !r) return r;
  syncFolder();
  return {};
}

WriteResult FileReplacement::commitNew() {
  if (durability_ == Durability::Synced)
    if (WriteResult r = sync(); !r) return r;
  if (WriteResult r = finish(); !r) return r;
  const QByteArray target = QFile::encodeName(target_);
  struct stat st {};
  if (::lstat(target.constData(), &st) == 0) {
    errno = EEXIST;
    return lastSystemError();  // kept for another name
  }
  if (::renameat2(AT_FDCWD, temp_.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return lastSystemError();  // kept for another name
    if (errno != EINVAL && errno != ENOSYS) return failed(lastSystemError());
    // A file system without the flag: a second name for the new file, made only where none is.
    if (::link(temp_.constData(), target.constData()) != 0) {
      if (errno == EEXIST) return lastSystemError();
      return failed(lastSystemError());
    }
    ::unlink(temp_.constData());
  }
  temp_.clear();
  finished_ = false;
  synced_ = false;
  path_ = target;
  syncFolder();
  return {};
}

void FileReplacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.isEmpty()) ::unlink(temp_.constData());
  temp_.clear();
  finished_ = false;
  synced_ = false;
}

WriteResult replaceFile(const QString& target, const QByteArray& bytes, Durability durability) {
  FileReplacement file(target, durability);
  WriteResult r = file.open();
  if (r) r = file.write(bytes);
  if (r) r = file.commit();
  return r;
}

WriteResult replaceAll(std::span<FileReplacement* const> files) {
  const auto giveUp = [&](WriteResult r) {
    for (FileReplacement* f : files) f->abandon();
    return r;
  };
  for (FileReplacement* f : files) {
    WriteResult r = f->durability_ == Durability::Synced ? f->sync() : WriteResult{};
    if (r) r = f->finish();
    if (!r) return giveUp(r);
  }
  // The older file of each but the last, kept under a hidden second name until every new file
  // is in place: a hard link where the file system has them, else the older file itself moved
  // aside (the name is then free for a moment, the bytes never gone).
  struct Kept {
    QByteArray name;  // empty where there was no older file
    bool moved = false;
  };
  std::vector<Kept> kept(files.size());
  const auto putBack = [&](size_t upTo, WriteResult r) {
    for (size_t j = 0; j < kept.size(); ++j) {
      const QByteArray& target = files[j]->path_;
      if (j < upTo || kept[j].moved) {
        if (kept[j].name.isEmpty()) {
          ::unlink(target.constData());  // a new file where there was none
        } else if (::rename(kept[j].name.constData(), target.constData()) != 0) {
          r.error += QStringLiteral("\n原来的文件保存在：%1").arg(QFile::decodeName(kept[j].name));
          continue;
        }
      } else if (!kept[j].name.isEmpty()) {
        ::unlink(kept[j].name.constData());
      }
    }
    return giveUp(r);
  };
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    const QByteArray& target = files[i]->path_;
    bool exists = false;
    if (WriteResult r = files[i]->refuseTarget(&exists); !r) return putBack(0, r);
    if (!exists) continue;
    if (makeHidden(target, [&](const QByteArray& name) { return ::link(target.constData(), name.constData()) == 0; },
                   &kept[i].name))
      continue;
    const auto moveAside = [&](const QByteArray& name) {
      if (::renameat2(AT_FDCWD, target.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0) return true;
      if (errno != EINVAL && errno != ENOSYS) return false;
      struct stat taken {};  // a file system without the flag
      if (::lstat(name.constData(), &taken) == 0) {
        errno = EEXIST;
        return false;
      }
      return ::rename(target.constData(), name.constData()) == 0;
    };
    kept[i].moved = makeHidden(target, moveAside, &kept[i].name);
    if (!kept[i].moved) {
      kept[i].name.clear();
      return putBack(i, lastSystemError());
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (WriteResult r = files[i]->rename(); !r) return putBack(i, r);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!kept[i].name.isEmpty()) ::unlink(kept[i].name.constData());
    files[i]->syncFolder();
  }
  return {};
}

WriteResult replacePair(FileReplacement& first, FileReplacement& second) {
  FileReplacement* const pair[] = {&first, &second};
  return replaceAll(pair);
}

WriteResult syncFileSystemOf(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return lastSystemError();
  const WriteResult r = syncFileSystemOf(fd);
  ::close(fd);
  return r;
}

WriteResult syncFileSystemOf(int fd) { return ::syncfs(fd) == 0 ? WriteResult{} : lastSystemError(); }

WriteResult followLinks(const QByteArray& name, QByteArray* file) {
  // Every link in turn, as the system would follow them (its limit of 40), a relative one read
  // from the link's own folder; the file at the end need not exist yet.
  QByteArray path = name;
  for (int links = 0; links <= 40; ++links) {
    struct stat st {};
    const bool missing = ::lstat(path.constData(), &st) != 0 && errno == ENOENT;
    if (missing || !S_ISLNK(st.st_mode)) {
      if (links > 0 && missing) {
        struct stat folder {};
        const QByteArray dir = folderOf(path);
        if (::stat(dir.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
          return {false, QStringLiteral("链接指向的文件夹不存在：%1").arg(QFile::decodeName(dir))};
      }
      *file = path;
      return {};
    }
    QByteArray to(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
    for (;;) {
      const ssize_t n = ::readlink(path.constData(), to.data(), size_t(to.size()));
      if (n < 0) return lastSystemError();
      if (n < to.size()) {
        to.truncate(n);
        break;
      }
      to.resize(to.size() * 2);
    }
    if (!to.startsWith('/')) {
      const QByteArray dir = folderOf(path);
      to = dir + (dir.endsWith('/') ? "" : "/") + to;
    }
    path = to;
  }
  return {false, QString::fromLocal8Bit(std::strerror(ELOOP))};
}

WriteResult copyDescriptor(int in, const QString& to, Durability durability) {
  FileReplacement file(to, durability);
  WriteResult r = file.open();
  if (r) r = file.copyFrom(in);
  if (r) r = file.commit();
  return r;
}

WriteResult syncFileSystemsOf(const QStringList& targets) {
  std::vector<dev_t> synced;
  for (const QString& target : targets) {
    QByteArray file;
    if (WriteResult r = followLinks(QFile::encodeName(target), &file); !r) return r;
    const QByteArray folder = folderOf(file);
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0) return lastSystemError();
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    synced.push_back(st.st_dev);
    if (WriteResult r = syncFileSystemOf(QFile::decodeName(folder)); !r) return r;
  }
  return {};
}

}  // namespace qelda
