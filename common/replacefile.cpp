#include "replacefile.h"

#include "filemode.h"
#include "saverecord.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {

namespace {

// A hidden name in the folder of `path` not taken yet, made by `make` (which fails with EEXIST
// when the name is taken): short, so that a target name of any allowed length still leaves room
// for it, and hidden, so that no folder listing of texts or build picks it up.
bool makeHidden(const QByteArray& path, const std::function<bool(const QByteArray&)>& make, QByteArray* made) {
  const QByteArray folder = folderOf(path);
  const QByteArray pattern = folder + (folder.endsWith('/') ? "" : "/") + kTemporaryPrefix;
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

WriteResult FileReplacement::refuseTarget(bool* exists, struct stat* older) const {
  struct stat old {};
  const bool there = ::lstat(path_.constData(), &old) == 0;
  if (exists) *exists = there;
  if (older) *older = old;
  if (!there) return {};
  if (S_ISREG(old.st_mode)) return refuseReadOnly(path_, old);
  if (S_ISDIR(old.st_mode)) return {false, QString::fromLocal8Bit(std::strerror(EISDIR))};
  return {false, QStringLiteral("不是普通文件，不会被替换")};
}

WriteResult FileReplacement::failed(WriteResult r) {
  abandon();
  return r;
}

WriteResult FileReplacement::makeTemp(const std::function<bool(const QByteArray&)>& make) {
  WriteResult recorded;
  const auto named = [&](const QByteArray& name) {
    if (record_ && !(recorded = record_->hidden(name))) {
      errno = EIO;
      return false;
    }
    return make(name);
  };
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!makeHidden(path_, named, &temp_)) {
      temp_.clear();
      return recorded ? lastSystemError() : recorded;
    }
    // A temporary named in a record is kept by that record's lock, which a recovery respects:
    // many staged files hold no descriptor each.
    if (record_) return {};
    // Held until its rename: a recovery in another process that found it between its making
    // and its lock has removed it (Gone, Busy), and another is made.
    const Hold hold = holdFile(temp_, &held_);
    if (hold == Hold::Held || hold == Hold::CantTell) return {};
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    temp_.clear();
  }
  errno = EBUSY;
  return lastSystemError();
}

void FileReplacement::release() {
  if (held_ >= 0) ::close(held_);
  held_ = -1;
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
  bool exists = false;
  struct stat older {};
  if (WriteResult r = refuseTarget(&exists, &older); !r) return r;
  if (targetExists) *targetExists = exists;
  // Made with the mode the umask gives a new file; one in place of an older file takes that
  // file's mode, owner and group instead.
  if (WriteResult r = makeTemp([this](const QByteArray& name) {
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd_ >= 0;
      });
      !r)
    return r;
  if (exists)
    if (WriteResult r = takeModeOf(fd_, older); !r) return failed(r);
  return {};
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
  bool exists = false;
  struct stat older {};
  if (WriteResult r = refuseTarget(&exists, &older); !r) return r;
  const QByteArray from = QFile::encodeName(source);
  struct stat st {};
  if (::stat(from.constData(), &st) != 0) return lastSystemError();
  if (!S_ISREG(st.st_mode)) return {false, QStringLiteral("%1：不是普通文件").arg(source)};
  // A second name shares the mode of the source: only where that is the older file's mode too,
  // so that the source keeps its own.
  const auto linkSource = [&](const QByteArray& name) { return ::link(from.constData(), name.constData()) == 0; };
  if ((!exists || sameMode(st, older)) && makeTemp(linkSource)) {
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

WriteResult FileReplacement::syncFolder() const {
  // The new name's entry too.
  return durability_ == Durability::Synced ? syncFolderEntries(folderOf(path_)) : WriteResult{};
}

WriteResult FileReplacement::rename() {
  // Where no file has the name yet there is nothing to check (the common case of a new part).
  if (::renameat2(AT_FDCWD, temp_.constData(), AT_FDCWD, path_.constData(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return failed(lastSystemError());
    if (WriteResult r = refuseTarget(); !r) return failed(r);
    if (::rename(temp_.constData(), path_.constData()) != 0) return failed(lastSystemError());
    // A new file that is the older one under a second name (a JAR delivered onto the file it
    // was taken from): the rename did nothing and left both names; the second one goes.
    struct stat left {}, kept {};
    if (::lstat(temp_.constData(), &left) == 0 && ::lstat(path_.constData(), &kept) == 0 &&
        left.st_dev == kept.st_dev && left.st_ino == kept.st_ino)
      ::unlink(temp_.constData());
  }
  release();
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
  return syncFolder();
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
    if (::link(temp_.constData(), target.constData()) == 0) {
      ::unlink(temp_.constData());
    } else {
      if (errno == EEXIST) return lastSystemError();
      if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return failed(lastSystemError());
      // Nor hard links (a memory card): the name is taken by an empty file of our own, made
      // only where none is, and the new file renamed over that one.
      if (WriteResult r = renameOverPlaceholder(target); !r) return r;
    }
  }
  release();
  temp_.clear();
  finished_ = false;
  synced_ = false;
  path_ = target;
  if (WriteResult r = syncFolder(); !r) {
    // Not known to be on the disk: the name is given up again, as if it had never been taken.
    ::unlink(target.constData());
    return r;
  }
  return {};
}

WriteResult FileReplacement::renameOverPlaceholder(const QByteArray& target) {
  const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? lastSystemError() : failed(lastSystemError());
  struct stat mine {}, now {};
  const bool made = ::fstat(fd, &mine) == 0;
  ::close(fd);
  // Another file may have been renamed over it meanwhile: that one is never replaced.
  if (!made || ::lstat(target.constData(), &now) != 0 || now.st_dev != mine.st_dev || now.st_ino != mine.st_ino) {
    errno = EEXIST;
    return lastSystemError();  // kept for another name
  }
  if (::rename(temp_.constData(), target.constData()) != 0) {
    const WriteResult r = lastSystemError();
    ::unlink(target.constData());
    return failed(r);
  }
  return {};
}

void FileReplacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.isEmpty()) ::unlink(temp_.constData());
  release();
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

namespace {

// Where two of the files lead to the same file (a link, a second hard link): the message naming
// both, before anything is written over either.
WriteResult refuseSameFile(std::span<FileReplacement* const> files, std::span<const QByteArray> resolved) {
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat a {};
    const bool aThere = ::stat(resolved[i].constData(), &a) == 0;
    for (size_t j = i + 1; j < files.size(); ++j) {
      struct stat b {};
      const bool same = resolved[i] == resolved[j] ||
                        (aThere && ::stat(resolved[j].constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino);
      if (same) return {false, QStringLiteral("%1 和 %2 是同一个文件").arg(files[i]->target(), files[j]->target())};
    }
  }
  return {};
}

// A second name for the older file at `target`, named in the record first: a hard link, or a
// copy of its bytes where the file system has no links (never the file moved: its name stays).
WriteResult keepOlder(SaveRecord& record, const QByteArray& target, Durability durability, QByteArray* kept) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (WriteResult r = record.newHidden(folderOf(target), kept); !r) return r;
    if (::link(target.constData(), kept->constData()) == 0) return {};
    if (errno == EEXIST) continue;
    const int in = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return lastSystemError();
    struct stat older {};
    const int out = ::open(kept->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      const int error = errno;
      const WriteResult r = lastSystemError();
      ::close(in);
      if (error == EEXIST) continue;
      return r;
    }
    // The copy put back on a failure is the older file with its mode too.
    WriteResult r = ::fstat(in, &older) == 0 && ::fchmod(out, older.st_mode & 07777) == 0 ? WriteResult{} : lastSystemError();
    std::vector<char> buf(1 << 20);
    for (; r;) {
      const ssize_t got = ::read(in, buf.data(), buf.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) r = lastSystemError();
      if (got <= 0) break;
      if (!(r = writeAll(out, buf.data(), got))) break;
    }
    if (r && durability == Durability::Synced && ::fsync(out) != 0) r = lastSystemError();
    if (::close(out) != 0 && r) r = lastSystemError();
    ::close(in);
    return r;
  }
  errno = EEXIST;
  return lastSystemError();
}

}  // namespace

// The files of one result through a record: every new file complete first, two names of one
// file refused, the older file of each but the last kept under a hidden second name, the steps
// written; then the renames in order, or the older files put back.
class ReplacementGroup {
 public:
  explicit ReplacementGroup(std::span<FileReplacement* const> files)
      : files_(files.begin(), files.end()), kept_(files.size()) {}

  // Every new file finished (and, when Synced, on the disk); Synced when any of them is.
  WriteResult finish(Durability* durability) {
    std::vector<QByteArray> resolved;
    for (FileReplacement* f : files_) {
      WriteResult r = f->durability_ == Durability::Synced ? f->sync() : WriteResult{};
      if (r) r = f->finish();
      if (!r) return r;
      if (f->durability_ == Durability::Synced) *durability = Durability::Synced;
      resolved.push_back(f->path_);
    }
    return refuseSameFile(files_, resolved);
  }

  // Into `record` (open, naming the temporaries): the older files kept aside, then the steps.
  WriteResult write(SaveRecord& record, Durability durability) {
    for (size_t i = 0; i + 1 < files_.size(); ++i) {
      bool exists = false;
      if (WriteResult r = files_[i]->refuseTarget(&exists); !r) return r;
      if (!exists) continue;
      if (WriteResult r = keepOlder(record, files_[i]->path_, durability, &kept_[i]); !r) return r;
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      WriteResult r = record.rename(files_[i]->temp_, files_[i]->path_);
      if (r && !kept_[i].isEmpty()) r = record.drop(kept_[i]);
      if (!r) return r;
    }
    return {};
  }

  // The renames, in order. A failure puts back the older files renamed before it (and removes a
  // new file that had no older one); a kept file that cannot go back is named in the message and
  // added to `keep`.
  WriteResult rename(QList<QByteArray>* keep) {
    for (size_t i = 0; i < files_.size(); ++i) {
      WriteResult r = files_[i]->rename();
      if (r) continue;
      for (size_t j = 0; j < i; ++j) {
        const QByteArray& target = files_[j]->path_;
        if (kept_[j].isEmpty()) {
          ::unlink(target.constData());
        } else if (::rename(kept_[j].constData(), target.constData()) != 0) {
          r.error += QStringLiteral("\n原来的文件保存在：%1").arg(QFile::decodeName(kept_[j]));
          *keep << kept_[j];
        }
      }
      return r;
    }
    return {};
  }

  void abandon() {
    for (FileReplacement* f : files_) f->abandon();
  }

  // The folders its new files are made in (the targets' own, their links followed).
  void addFolders(QSet<QByteArray>* folders) const {
    for (const FileReplacement* f : files_) folders->insert(folderOf(f->path_));
  }

 private:
  std::vector<FileReplacement*> files_;
  std::vector<QByteArray> kept_;  // empty where there was no older file
};

WriteResult replaceAll(std::span<FileReplacement* const> files, const QString& recordFolder) {
  if (files.empty()) return {};
  SaveRecord record;
  ReplacementGroup group(files);
  const auto giveUp = [&](WriteResult r, const QList<QByteArray>& keep = {}) {
    group.abandon();
    record.abandon(keep);
    return r;
  };
  Durability durability = Durability::Cached;
  if (WriteResult r = group.finish(&durability); !r) return giveUp(r);
  const QString folder = recordFolder.isEmpty() ? QFile::decodeName(folderOf(files[0]->path_)) : recordFolder;
  if (WriteResult r = record.open(folder, durability); !r) return giveUp(r);
  for (FileReplacement* f : files)
    if (WriteResult r = record.hidden(f->temp_); !r) return giveUp(r);
  if (WriteResult r = group.write(record, durability); !r) return giveUp(r);
  if (WriteResult r = record.seal(); !r) return giveUp(r);
  QList<QByteArray> keep;
  if (WriteResult r = group.rename(&keep); !r) return giveUp(r, keep);
  return record.finish();
}

PairDelivery::PairDelivery(SaveRecord& record) : record_(record) {}

PairDelivery::~PairDelivery() = default;

WriteResult PairDelivery::add(FileReplacement& first, FileReplacement& second) {
  FileReplacement* const pair[] = {&first, &second};
  auto group = std::make_unique<ReplacementGroup>(pair);
  Durability durability = Durability::Cached;
  WriteResult r = group->finish(&durability);
  if (r) r = group->write(record_, Durability::Cached);
  if (!r) {
    group->abandon();
    return r;
  }
  pairs_.push_back(std::move(group));
  return {};
}

WriteResult PairDelivery::seal() { return record_.seal(); }

WriteResult PairDelivery::next() {
  if (delivered_ >= pairs_.size()) return {};
  QList<QByteArray> keep;
  if (WriteResult r = pairs_[delivered_]->rename(&keep); !r) {
    for (size_t i = delivered_; i < pairs_.size(); ++i) pairs_[i]->abandon();
    record_.abandon(keep);
    return r;
  }
  ++delivered_;
  return {};
}

WriteResult PairDelivery::writeThrough() {
  QSet<QByteArray> folders{folderOf(record_.path())};
  for (const auto& pair : pairs_) pair->addFolders(&folders);
  std::vector<dev_t> synced;
  for (const QByteArray& folder : folders) {
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0) return lastSystemError();
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    synced.push_back(st.st_dev);
    if (WriteResult r = syncFileSystemOf(QFile::decodeName(folder)); !r) return r;
  }
  return {};
}

WriteResult PairDelivery::finish() { return record_.finish(); }

WriteResult replacePair(FileReplacement& first, FileReplacement& second, const QString& recordFolder) {
  FileReplacement* const pair[] = {&first, &second};
  return replaceAll(pair, recordFolder);
}

WriteResult createAll(std::span<FileReplacement* const> files, SaveRecord& record) {
  const auto giveUp = [&](WriteResult r) {
    for (FileReplacement* f : files) f->abandon();
    record.abandon();
    return r;
  };
  for (FileReplacement* f : files) {
    WriteResult r = f->durability_ == Durability::Synced ? f->sync() : WriteResult{};
    if (r) r = f->finish();
    if (!r) return giveUp(r);
  }
  for (FileReplacement* f : files) {
    const QByteArray target = QFile::encodeName(f->target_);
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0) {
      errno = EEXIST;
      return giveUp(lastSystemError());
    }
    if (WriteResult r = record.renameNew(f->temp_, target); !r) return giveUp(r);
  }
  if (WriteResult r = record.seal(); !r) return giveUp(r);
  qsizetype done = 0;
  if (WriteResult r = record.run(&done); !r) {
    for (qsizetype j = 0; j < done; ++j) ::unlink(QFile::encodeName(files[size_t(j)]->target_).constData());
    return giveUp(r);
  }
  for (FileReplacement* f : files) {
    f->release();
    f->temp_.clear();
    f->finished_ = false;
    f->synced_ = false;
    f->path_ = QFile::encodeName(f->target_);
  }
  return record.finish();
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

}  // namespace qelda
