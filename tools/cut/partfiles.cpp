#include "partfiles.h"

#include "common/filemode.h"
#include "common/replacefile.h"
#include "common/saverecord.h"
#include "cut.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>
#include <tuple>
#include <strings.h>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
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

NumberedName::NumberedName(const QByteArray& head, const char* tail)
    : name_(head.constData(), size_t(head.size())), head_(size_t(head.size())), tail_(tail) {
  name_.reserve(head_ + 16 + std::strlen(tail));
}

const char* NumberedName::operator()(int k) {
  char digits[16];
  char* end = digits + sizeof digits;
  char* p = end;
  unsigned v = unsigned(k);
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  name_.resize(head_);
  name_.append(p, size_t(end - p));
  name_.append(tail_);
  return name_.c_str();
}

// The temporaries' names are short whatever the part's name, so that a name of the longest
// length allowed still leaves room for them, and hidden, so that no listing of texts picks up
// one left by a crash.
PartFiles::PartFiles(const QString& folder, const QString& base)
    : folder_(folder),
      base_(base),
      partName_(QFile::encodeName(base), ".txt"),
      tempStem_(kStemPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + '.'),
      tempName_(tempStem_, "") {}

PartFiles::~PartFiles() { abandon(); }

// Opens the parts' folder after putting right what an interrupted save left in it (a cut killed
// in its renames is finished, one killed before them undone), then starts this cut's record
// there: its temporaries, and later its renames.
WriteResult PartFiles::openFolder() {
  QByteArray path = QFile::encodeName(folder_);
  if (path.isEmpty()) path = ".";
  dir_ = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) return lastSystemError();
  folderPath_ = path;
  if (WriteResult r = recordFolder(path); !r) return r;
  listNumberedNames();
  return {};
}

// Before the first temporary in `folder` (the parts' own, or one a link leads into).
WriteResult PartFiles::recordFolder(const QByteArray& folder) {
  if (WriteResult r = recoverFolder(QFile::decodeName(folder)); !r) return r;
  if (!record_.isOpen()) {
    if (WriteResult r = record_.open(QFile::decodeName(folder)); !r) return r;
    record_.streamSteps();
  }
  return record_.hiddenStem(folder + '/' + tempStem_);
}

// One look at the folder instead of one per part: the numbers that a name in it may hold. Every
// name ending in digits and ".txt" counts, whatever comes before the digits and in any case, and
// for every run of its last digits ("20241.txt": 1, 41, 241 and 20241), so that a file system that
// ignores case (a memory card) or a base name that ends in digits misses none; a number counted
// too many costs one look at that part's name, no more. Numbers from kListed up are not kept: any
// of them makes every part from kListed up looked at.
void PartFiles::listNumberedNames() {
  numbered_.clear();
  beyond_ = false;
  const int fd = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d) {
    if (fd >= 0) ::close(fd);
    listed_ = false;  // every part's name is looked at
    return;
  }
  listed_ = true;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      listed_ = errno == 0;  // a folder not read to its end tells nothing
      break;
    }
    const qsizetype len = qsizetype(std::strlen(e->d_name));
    if (len < 5 || ::strncasecmp(e->d_name + len - 4, ".txt", 4) != 0) continue;
    qint64 k = 0, scale = 1;
    for (qsizetype i = len - 5; i >= 0 && e->d_name[i] >= '0' && e->d_name[i] <= '9'; --i) {
      k += (e->d_name[i] - '0') * scale;
      if (k >= kListed) {
        beyond_ = true;
        break;
      }
      if (qsizetype(numbered_.size()) <= k) numbered_.resize(std::max<qint64>(k + 1, 2 * qint64(numbered_.size())));
      numbered_[k] = true;
      if (scale >= kListed) {  // a further digit can only give the same number or one beyond
        beyond_ = beyond_ || (i > 0 && e->d_name[i - 1] >= '0' && e->d_name[i - 1] <= '9');
        break;
      }
      scale *= 10;
    }
  }
  ::closedir(d);
}

bool PartFiles::mayBeThere(int k) const {
  if (!listed_ || (k >= kListed && beyond_)) return true;
  return qsizetype(numbered_.size()) > k && numbered_[k];
}

WriteResult PartFiles::start() {
  if (fd_ >= 0) return {false, QStringLiteral("上一个分割文件还没有完成")};
  if (dir_ < 0) {
    if (WriteResult r = openFolder(); !r) {
      ++parts_;
      older_.push_back(false);
      return r;
    }
    rlimit files {};
    aheadLimit_ = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                       ? int(std::clamp<rlim_t>(files.rlim_cur / 8, 8, 256))
                       : 256;
    try {
      ahead_ = std::thread([this, from = parts_ + 1] { makeAhead(from); });
    } catch (const std::system_error&) {
      // no thread to be had: each part is made when it is started
    }
  }
  const int k = ++parts_;
  Made part;
  if (ahead_.joinable()) {
    // The parts made meanwhile are taken all at once, so that the two threads meet about once
    // per window rather than once per part.
    if (taken_.empty()) {
      std::unique_lock lock(mutex_);
      // A window that grows with the parts: a cut into a few parts makes no more than a few
      // temporaries it does not use.
      asked_ = k + std::min(k, aheadLimit_);
      if (makerWaiting_) makerMay_.notify_one();
      // Woken for a few parts at once, not for each.
      if (ready_.empty()) wanted_ = std::min<size_t>(kWoken, size_t(asked_ - k + 1));
      partMade_.wait(lock, [this] { return ready_.size() >= wanted_ || aheadEnded_; });
      wanted_ = 0;
      if (ready_.empty()) return {false, QStringLiteral("前面的分割文件没有完成")};  // after a failed part
      taken_.swap(ready_);
    }
    part = std::move(taken_.front());
    taken_.pop_front();
  } else {
    part = make(k);
  }
  fd_ = part.fd;
  if (part.older < 0) return part.result;
  // The older part's bytes are copied here, in the order of the parts, rather than ahead: the
  // space of a full disk runs out at the part that needs it. Their length is what a failed
  // commit cuts the new file back to.
  WriteResult r = copyRest(part.older, fd_);
  ::close(part.older);
  const off_t length = ::lseek(fd_, 0, SEEK_CUR);
  if (r && length < 0) r = lastSystemError();
  olderLengths_.push_back(length);
  return r;
}

// Makes parts from `from` on, each as soon as the writer's window asks for it, until stopped or
// until one fails (the writer stops at that part).
void PartFiles::makeAhead(int from) {
  std::unique_lock lock(mutex_);
  for (int k = from;; ++k) {
    makerWaiting_ = true;
    makerMay_.wait(lock, [&] { return stopping_ || k <= asked_; });
    makerWaiting_ = false;
    if (stopping_) return;
    lock.unlock();
    Made part = make(k);
    lock.lock();
    const bool failed = !part.result;
    ready_.push_back(std::move(part));
    aheadEnded_ = failed;
    if (wanted_ > 0 && (ready_.size() >= wanted_ || failed)) partMade_.notify_one();
    if (failed) return;
  }
}

// Stops the making ahead; parts made but not started are closed (their temporaries, up to
// made_, stay for the caller to remove).
void PartFiles::stopAhead() {
  if (ahead_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    makerMay_.notify_one();
    ahead_.join();
  }
  for (const std::deque<Made>* made : {&taken_, &ready_})
    for (const Made& part : *made) {
      if (part.fd >= 0) ::close(part.fd);
      if (part.older >= 0) ::close(part.older);
    }
  taken_.clear();
  ready_.clear();
  stopping_ = false;
  aheadEnded_ = false;
  asked_ = 0;
}

// Part k's temporary file, empty, and the older part open for reading when there is one; on the
// making thread, in the order of the parts.
PartFiles::Made PartFiles::make(int k) {
  older_.push_back(false);
  int fd = -1;
  const auto fail = [&](WriteResult r) { return Made{fd, std::move(r)}; };
  const char* name = partName(k);
  struct stat st {};
  int old = -1;
  int at = dir_;
  if (!mayBeThere(k)) {
    // None when the folder was looked at: a file that takes the name later is not replaced (see
    // renameIn).
  } else if (::fstatat(dir_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(lastSystemError());
  } else {
    bool there = true;
    if (S_ISLNK(st.st_mode)) {
      if (WriteResult r = followLink(k, name); !r) return fail(r);
      at = linked_.back().dir;
      name = linked_.back().name.c_str();
      if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return fail(lastSystemError());
        there = false;  // a link to a file not made yet: made by the part
      }
    }
    if (there) {
      if (S_ISDIR(st.st_mode)) return fail(systemError(EISDIR));
      if (!S_ISREG(st.st_mode)) return fail({false, QStringLiteral("不是普通文件，不会被替换")});
      // Not blocking, in case a pipe took the name since the look above.
      old = ::openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
      if (old < 0 && errno != ENOENT) return fail(lastSystemError());
      if (old >= 0 && (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(old);
        return fail({false, QStringLiteral("不是普通文件，不会被替换")});
      }
      // A part the user made read-only stays as it is.
      if (old >= 0)
        if (WriteResult r = refuseReadOnly(QFile::encodeName(partPath(folder_, base_, k)), st); !r) {
          ::close(old);
          return fail(r);
        }
    }
  }
  // A new part gets the mode the umask gives a new file; one in place of an older part takes
  // the older one's mode, owner and group.
  fd = ::openat(at, tempName(k), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  WriteResult r = fd < 0 ? lastSystemError() : old >= 0 ? takeModeOf(fd, st) : WriteResult{};
  if (fd >= 0) made_ = k;
  if (!r) {
    if (old >= 0) ::close(old);
    return fail(r);
  }
  if (old >= 0) older_.back() = true;
  return {fd, {}, old};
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

// The file the link at part k's name leads to, kept with the part; its folder opened once for
// every part that leads into it.
WriteResult PartFiles::followLink(int k, const char* name) {
  QByteArray folder = QFile::encodeName(folder_);
  if (folder.isEmpty()) folder = ".";
  QByteArray file;
  if (WriteResult r = followLinks(folder + '/' + name, &file); !r) return r;
  const QByteArray into = qelda::folderOf(file);
  auto f = std::find_if(folders_.begin(), folders_.end(), [&](const auto& o) { return o.first == into; });
  if (f == folders_.end()) {
    const int fd = ::open(into.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastSystemError();
    if (WriteResult r = recordFolder(into); !r) {
      ::close(fd);
      return r;
    }
    folders_.emplace_back(into, fd);
    f = folders_.end() - 1;
  }
  linked_.push_back({k, f->second, file.mid(file.lastIndexOf('/') + 1).toStdString()});
  return {};
}

int PartFiles::dirOf(int k) const {
  if (linked_.empty()) return dir_;
  const auto l = std::lower_bound(linked_.begin(), linked_.end(), k, [](const Linked& a, int b) { return a.part < b; });
  return l != linked_.end() && l->part == k ? l->dir : dir_;
}

const char* PartFiles::targetOf(int k) {
  if (!linked_.empty()) {
    const auto l = std::lower_bound(linked_.begin(), linked_.end(), k, [](const Linked& a, int b) { return a.part < b; });
    if (l != linked_.end() && l->part == k) return l->name.c_str();
  }
  return partName(k);
}

WriteResult PartFiles::renameIn(int k) {
  const char* temp = tempName(k);
  const char* name = targetOf(k);
  const int at = dirOf(k);  // the folder of both names
  // An older part is replaced in one step: the new file begins with its bytes, so nothing of it
  // needs keeping aside, and its name is never missing, whatever the file system.
  if (older_[k - 1]) return ::renameat(at, temp, at, name) == 0 ? WriteResult{} : lastSystemError();
  // No older part: a file that took its name meanwhile is not replaced.
  if (::renameat2(at, temp, at, name, RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return lastSystemError();
  struct stat st {};
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return systemError(EEXIST);
  if (::renameat(at, temp, at, name) != 0) return lastSystemError();
  return {};
}

// Puts parts 1 to upTo back as they were: a new file where there was none is removed, one that
// replaced an older part is cut back to the older part's length.
void PartFiles::takeBack(int upTo) {
  size_t older = 0;
  for (int k = 1; k <= upTo; ++k) {
    const char* name = targetOf(k);
    const int at = dirOf(k);
    bool back = false;
    if (older_[k - 1]) {
      const int fd = ::openat(at, name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      back = fd >= 0 && ::ftruncate(fd, olderLengths_[older++]) == 0;
      if (fd >= 0 && ::close(fd) != 0) back = false;
    } else {
      back = ::unlinkat(at, name, 0) == 0;
    }
    if (!back) ++notRestored_;
  }
}

void PartFiles::removeTemporaries(int from, int to) {
  for (int k = from; k <= to && k <= made_; ++k) ::unlinkat(dirOf(k), tempName(k), 0);
}

WriteResult PartFiles::commit() {
  if (fd_ >= 0) return {false, QStringLiteral("最后一个分割文件还没有完成")};
  if (dir_ < 0) return {false, QStringLiteral("没有分割文件")};
  // The parts made ahead beyond the last one are not needed.
  stopAhead();
  removeTemporaries(parts_ + 1, made_);
  made_ = std::min(made_, parts_);
  const auto giveUp = [this](int part, WriteResult r) {
    failedPart_ = part;
    abandon();
    return r;
  };
  if (WriteResult r = refuseSameFile(); !r) return giveUp(failedPart_, r);
  // One sync of the file system for all parts (and one of each further file system that links
  // lead into): none is renamed into place from the page cache alone, so a lost power or a
  // pulled card cannot leave an empty or short part where an older one was.
  if (WriteResult r = syncFileSystems(); !r) return giveUp(0, r);
  // The renames, written to the record and sealed: from here on a crash is carried forward by
  // the next cut into the folder.
  for (int k = 1; k <= parts_; ++k) {
    const QByteArray folder = folderOf(k);
    const QByteArray from = folder + '/' + tempName(k), to = folder + '/' + targetOf(k);
    if (WriteResult r = older_[k - 1] ? record_.rename(from, to) : record_.renameNew(from, to); !r) return giveUp(0, r);
  }
  if (WriteResult r = record_.seal(); !r) return giveUp(0, r);
  for (int k = 1; k <= parts_; ++k) {
    if (WriteResult r = renameIn(k); !r) {
      // Taken back here: the temporaries still to rename go first, so that a recovery after a
      // crash in this has no rename left to carry forward.
      removeTemporaries(k, parts_);
      made_ = 0;
      takeBack(k - 1);
      return giveUp(k, r);
    }
  }
  made_ = 0;
  changed_ = true;
  // The new names' entries, after the renames; then the record goes.
  if (WriteResult r = syncFolders(); !r) return giveUp(0, r);
  if (WriteResult r = record_.finish(); !r) return giveUp(0, r);
  abandon();
  return {};
}

QByteArray PartFiles::folderOf(int k) const {
  const int at = dirOf(k);
  if (at == dir_) return folderPath_;
  for (const auto& f : folders_)
    if (f.second == at) return f.first;
  return folderPath_;
}

// Two part names that lead to the same file (a link at one naming the other, or two links
// naming one file) would each replace it with the older bytes and their own part, the later
// losing the earlier's text: refused before any part is renamed.
WriteResult PartFiles::refuseSameFile() {
  if (linked_.empty()) return {};
  struct stat home {};
  if (::fstat(dir_, &home) != 0) return lastSystemError();
  const QByteArray head = QFile::encodeName(base_);
  struct Target {
    dev_t dev;
    ino_t ino;
    const std::string* name;
    int part;
    bool operator<(const Target& o) const {
      return std::tie(dev, ino, *name, part) < std::tie(o.dev, o.ino, *o.name, o.part);
    }
  };
  std::vector<Target> targets;
  for (const Linked& l : linked_) {
    if (l.part > parts_) continue;
    struct stat into {};
    if (::fstat(l.dir, &into) != 0) return lastSystemError();
    targets.push_back({into.st_dev, into.st_ino, &l.name, l.part});
    if (into.st_dev != home.st_dev || into.st_ino != home.st_ino) continue;
    // Into the parts' own folder: the name of another part of this cut?
    const std::string& n = l.name;
    const size_t digits = n.size() - size_t(head.size()) - 4;
    if (n.size() <= size_t(head.size()) + 4 || n.compare(0, size_t(head.size()), head.constData()) != 0 ||
        n.compare(n.size() - 4, 4, ".txt") != 0 || digits > 9 || n[size_t(head.size())] == '0')
      continue;
    int j = 0;
    for (size_t i = size_t(head.size()); i < n.size() - 4 && j >= 0; ++i)
      j = n[i] >= '0' && n[i] <= '9' ? j * 10 + (n[i] - '0') : -1;
    if (j >= 1 && j <= parts_ && j != l.part) return sameFile(l.part, j);
  }
  std::sort(targets.begin(), targets.end());
  for (size_t i = 1; i < targets.size(); ++i) {
    const Target &a = targets[i - 1], &b = targets[i];
    if (a.dev == b.dev && a.ino == b.ino && *a.name == *b.name) return sameFile(std::max(a.part, b.part), std::min(a.part, b.part));
  }
  return {};
}

// The failure is about part `linked`, whose name leads to the file of part `other` too.
WriteResult PartFiles::sameFile(int linked, int other) {
  failedPart_ = linked;
  const int a = std::min(linked, other), b = std::max(linked, other);
  return {false, QStringLiteral("%1 和 %2 是同一个文件").arg(partPath(folder_, base_, a), partPath(folder_, base_, b))};
}

// The parts' folder, and each folder links led parts into, written through after the renames.
// A file system that cannot sync a folder says so with EINVAL: nothing more can be done there.
WriteResult PartFiles::syncFolders() const {
  const auto sync = [](int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? WriteResult{} : lastSystemError(); };
  if (WriteResult r = sync(dir_); !r) return r;
  for (const auto& f : folders_)
    if (WriteResult r = sync(f.second); !r) return r;
  return {};
}

WriteResult PartFiles::syncFileSystems() const {
  std::vector<dev_t> synced;
  const auto sync = [&](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) return WriteResult{};
      synced.push_back(st.st_dev);
    }
    return syncFileSystemOf(fd);
  };
  if (WriteResult r = sync(dir_); !r) return r;
  for (const auto& f : folders_)
    if (WriteResult r = sync(f.second); !r) return r;
  return {};
}

void PartFiles::abandon() {
  stopAhead();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (dir_ >= 0) {
    removeTemporaries(1, made_);
    ::close(dir_);
  }
  dir_ = -1;
  for (const auto& f : folders_) ::close(f.second);
  folders_.clear();
  record_.abandon();
  linked_.clear();
  made_ = 0;
}

}  // namespace qelda::cut
