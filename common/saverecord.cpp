#include "saverecord.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {

namespace {

// A record bigger than this is none of ours (a renumbering of a hundred thousand chapters is a
// few MiB).
constexpr qint64 kMaxRecord = qint64(256) << 20;

QByteArray baseOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
  return folder + (folder.endsWith('/') ? "" : "/") + name;
}

QByteArray absolute(const QByteArray& path) {
  if (path.startsWith('/')) return path;
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return path;
  return joined(QByteArray(buf), path);
}

bool exists(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0;
}

// One of our prefixes followed by the random part our hidden names carry (1 to 7 digits of
// base 36): a user's own hidden file (".qtconfig") is never taken for ours.
bool isOurHiddenName(const QByteArray& name, const char* prefix) {
  const qsizetype head = qsizetype(std::strlen(prefix));
  if (!name.startsWith(prefix) || name.size() < head + 1 || name.size() > head + 7) return false;
  for (qsizetype i = head; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

WriteResult failureAt(const QByteArray& path, const QString& reason) {
  return {false, QStringLiteral("%1\n%2").arg(QFile::decodeName(path), reason)};
}

WriteResult systemFailureAt(const QByteArray& path) { return failureAt(path, lastSystemError().error); }

// Renames only where no file has the name: the flag where the file system has it, else a look
// first (the saves that use it hold their folder's record, so nothing of ours comes between).
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (exists(to)) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.constData(), to.constData());
}

bool removeIfThere(const QByteArray& path) { return ::unlink(path.constData()) == 0 || errno == ENOENT; }

// The folder's entries through to the disk; a failure names the folder.
WriteResult syncFolder(const QByteArray& folder) {
  const WriteResult r = syncFolderEntries(folder);
  return r ? r : failureAt(folder, r.error);
}

// Every entry of the folder whose name begins with the stem's last part.
QList<QByteArray> namesWithStem(const QByteArray& stem) {
  QList<QByteArray> out;
  const QByteArray folder = folderOf(stem), start = baseOf(stem);
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    const QByteArray name(e->d_name);
    if (name != "." && name != ".." && name.startsWith(start)) out << joined(folder, name);
  }
  ::closedir(dir);
  return out;
}

QByteArray encoded(const SaveRecord::Entry& e) {
  QByteArray out(1, e.kind);
  const int names = QByteArrayView("RN").contains(e.kind) ? 2 : QByteArrayView("HPX").contains(e.kind) ? 1 : 0;
  for (const QByteArray* name : {&e.a, &e.b}) {
    if (name == &e.b && names < 2) break;
    if (names == 0) break;
    out += ' ' + QByteArray::number(name->size()) + ':' + *name;
  }
  return out + '\n';
}

// The entries of a record up to its first incomplete or damaged line (a kill leaves a torn last
// line): each "<kind>[ <length>:<bytes>]…\n", the names as bytes of any kind.
QList<SaveRecord::Entry> parsed(const QByteArray& data) {
  QList<SaveRecord::Entry> out;
  qsizetype at = 0;
  const auto name = [&](QByteArray* into) {
    if (at >= data.size() || data[at] != ' ') return false;
    ++at;
    qint64 len = 0;
    const qsizetype digits = at;
    while (at < data.size() && data[at] >= '0' && data[at] <= '9' && at - digits < 10) len = len * 10 + (data[at++] - '0');
    if (at == digits || at >= data.size() || data[at] != ':') return false;
    ++at;
    if (len > data.size() - at) return false;
    *into = data.mid(at, len);
    at += len;
    return true;
  };
  while (at < data.size()) {
    SaveRecord::Entry e{data[at++], {}, {}};
    bool ok = true;
    if (QByteArrayView("RN").contains(e.kind)) ok = name(&e.a) && name(&e.b);
    else if (QByteArrayView("HPX").contains(e.kind)) ok = name(&e.a);
    else if (!QByteArrayView("SD").contains(e.kind)) ok = false;
    if (!ok || at >= data.size() || data[at] != '\n') break;
    ++at;
    out << e;
  }
  return out;
}

bool has(const QList<SaveRecord::Entry>& entries, char kind) {
  for (const SaveRecord::Entry& e : entries)
    if (e.kind == kind) return true;
  return false;
}

// Carries out one step. Strict (the live save): a renameNew whose target exists fails. Otherwise
// (a recovery) each step is done only where it is still to do.
WriteResult runStep(const SaveRecord::Entry& e, bool strict) {
  if (e.kind == 'R') {
    if (!strict && !exists(e.a)) return {};
    if (::rename(e.a.constData(), e.b.constData()) != 0) return systemFailureAt(e.b);
  } else if (e.kind == 'N') {
    if (!strict && (!exists(e.a) || exists(e.b))) return {};
    if (renameNoReplace(e.a, e.b) != 0) return systemFailureAt(e.b);
  }
  return {};
}

bool isStep(char kind) { return kind == 'R' || kind == 'N'; }

// Removes what the entries name as hidden (a stem: every file of the stem), but `keep`.
WriteResult removeHidden(const QList<SaveRecord::Entry>& entries, const QList<QByteArray>& keep = {}) {
  for (const SaveRecord::Entry& e : entries) {
    QList<QByteArray> names;
    if (e.kind == 'H') names << e.a;
    if (e.kind == 'P') names = namesWithStem(e.a);
    for (const QByteArray& n : names)
      if (!keep.contains(n) && !removeIfThere(n)) return systemFailureAt(n);
  }
  return {};
}

// After the steps: the folders they renamed into synced, the record noted as done, then the
// dropped and hidden files removed.
WriteResult removeAfterSteps(const QList<SaveRecord::Entry>& entries) {
  for (const SaveRecord::Entry& e : entries)
    if (e.kind == 'X' && !removeIfThere(e.a)) return systemFailureAt(e.a);
  return removeHidden(entries);
}

WriteResult syncStepFolders(const QList<SaveRecord::Entry>& entries) {
  QSet<QByteArray> folders;
  for (const SaveRecord::Entry& e : entries)
    if (isStep(e.kind)) folders.insert(folderOf(e.b));
  for (const QByteArray& f : folders)
    if (WriteResult r = syncFolder(f); !r) return r;
  return {};
}

// Puts right what the record's entries say, as the header describes.
// Whether the file a record names is one of our hidden files (by its name's beginning).
bool ourHiddenFile(const QByteArray& path) {
  const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
  return name.startsWith(kTemporaryPrefix) || name.startsWith(kStemPrefix);
}

// A record a recovery may carry out: it removes only our hidden files, and replaces a name only
// with one of them. Anything else (a record not written by us) is never acted on: the user's
// files are not removed or replaced because a hidden file says so.
bool onlyOurs(const QList<SaveRecord::Entry>& entries) {
  for (const SaveRecord::Entry& e : entries)
    if (QByteArrayView("HPXR").contains(e.kind) && !ourHiddenFile(e.a)) return false;
  return true;
}

WriteResult putRight(const QList<SaveRecord::Entry>& entries) {
  if (!has(entries, 'S')) return removeHidden(entries);
  if (!has(entries, 'D')) {
    for (const SaveRecord::Entry& e : entries)
      if (WriteResult r = runStep(e, false); !r) return r;
    if (WriteResult r = syncStepFolders(entries); !r) return r;
  }
  return removeAfterSteps(entries);
}

}  // namespace

Hold holdFile(const QByteArray& path, int* fd) {
  *fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) return errno == ENOENT ? Hold::Gone : Hold::CantTell;
  struct stat held {}, named {};
  const auto close = [&](Hold why) {
    ::close(*fd);
    *fd = -1;
    return why;
  };
  if (::fstat(*fd, &held) != 0 || !S_ISREG(held.st_mode)) return close(Hold::CantTell);
  if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return close(Hold::Busy);
    return Hold::CantTell;  // a file system without locks: kept open, never taken for dead
  }
  // Locked: but the name may have been removed (and made again) since it was opened.
  if (::lstat(path.constData(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    return close(Hold::Gone);
  return Hold::Held;
}

SaveRecord::~SaveRecord() { abandon(); }

void SaveRecord::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  entries_.clear();
  sealed_ = false;
  streamSteps_ = false;
}

WriteResult SaveRecord::open(const QString& folder, Durability durability) {
  abandon();
  durability_ = durability;
  const QByteArray dir = absolute(QFile::encodeName(folder));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name = joined(dir, kRecordPrefix + QByteArray::number(QRandomGenerator::global()->generate(), 36));
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      if (errno == EEXIST) continue;
      return systemFailureAt(name);
    }
    // Held from now on. A recovery that took the new, empty record for a dead one before the lock
    // has removed it (or holds it to do so): another is made.
    struct stat held {}, named {};
    const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (locked && ::fstat(fd_, &held) == 0 && ::lstat(name.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      path_ = name;
      return {};
    }
    ::close(fd_);
    fd_ = -1;
  }
  errno = EEXIST;
  return systemFailureAt(joined(dir, kRecordPrefix));
}

WriteResult SaveRecord::line(const Entry& e) {
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  if (sealed_ && e.kind != 'D') return {false, QStringLiteral("记录已经封闭")};
  const QByteArray bytes = encoded(e);
  if (WriteResult r = writeAll(fd_, bytes.constData(), bytes.size()); !r) return failureAt(path_, r.error);
  if (!streamSteps_ || !isStep(e.kind)) entries_ << e;
  return {};
}

WriteResult SaveRecord::hidden(const QByteArray& path) { return line({'H', absolute(path), {}}); }

WriteResult SaveRecord::hiddenStem(const QByteArray& stem) { return line({'P', absolute(stem), {}}); }

WriteResult SaveRecord::newHidden(const QByteArray& folder, QByteArray* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray n =
        joined(absolute(folder), kTemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate(), 36));
    if (exists(n)) continue;
    if (WriteResult r = hidden(n); !r) return r;
    *name = n;
    return {};
  }
  errno = EEXIST;
  return systemFailureAt(folder);
}

WriteResult SaveRecord::rename(const QByteArray& from, const QByteArray& to) {
  return line({'R', absolute(from), absolute(to)});
}

WriteResult SaveRecord::renameNew(const QByteArray& from, const QByteArray& to) {
  return line({'N', absolute(from), absolute(to)});
}

WriteResult SaveRecord::drop(const QByteArray& path) { return line({'X', absolute(path), {}}); }

WriteResult SaveRecord::seal() {
  if (WriteResult r = line({'S', {}, {}}); !r) return r;
  sealed_ = true;
  if (durability_ == Durability::Synced) {
    if (::fdatasync(fd_) != 0) return systemFailureAt(path_);
    return syncFolder(folderOf(path_));
  }
  return {};
}

WriteResult SaveRecord::run(qsizetype* done) {
  if (done) *done = 0;
  if (!sealed_) return {false, QStringLiteral("记录没有封闭")};
  for (const Entry& e : entries_) {
    if (!isStep(e.kind)) continue;
    if (WriteResult r = runStep(e, true); !r) return r;
    if (done) ++*done;
  }
  return {};
}

WriteResult SaveRecord::finish() {
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  if (sealed_ && (has(entries_, 'R') || has(entries_, 'N'))) {
    // Once the steps are noted as done, a recovery only removes what is left: a renumbered name
    // that a step moved a file away from is never taken for a step still to do.
    // A folder not known to be on the disk: the record stays, and the next run syncs it again.
    WriteResult r = durability_ == Durability::Synced ? syncStepFolders(entries_) : WriteResult{};
    if (r) r = line({'D', {}, {}});
    if (!r) {
      leave();
      return r;
    }
    if (durability_ == Durability::Synced && ::fdatasync(fd_) != 0) {
      const WriteResult failed = systemFailureAt(path_);
      leave();
      return failed;
    }
  }
  if (WriteResult r = removeAfterSteps(entries_); !r) {
    leave();
    return r;
  }
  if (::unlink(path_.constData()) != 0) {
    const WriteResult r = systemFailureAt(path_);
    leave();
    return r;
  }
  close();
  return {};
}

void SaveRecord::abandon(const QList<QByteArray>& keep) {
  if (fd_ < 0) return;
  removeHidden(entries_, keep);
  ::unlink(path_.constData());
  close();
}

void SaveRecord::leave() { close(); }

WriteResult recoverFolder(const QString& folder) {
  const QByteArray dir = absolute(QFile::encodeName(folder));
  QList<QByteArray> records, temporaries;
  {
    DIR* d = ::opendir(dir.constData());
    if (!d) return errno == ENOENT || errno == ENOTDIR ? WriteResult{} : systemFailureAt(dir);
    while (const dirent* e = ::readdir(d)) {
      const QByteArray name(e->d_name);
      if (isOurHiddenName(name, kRecordPrefix)) records << joined(dir, name);
      if (isOurHiddenName(name, kTemporaryPrefix)) temporaries << joined(dir, name);
    }
    ::closedir(d);
  }
  // What live saves will still make or use: never taken for a dead save's file.
  QSet<QByteArray> live;
  QList<QByteArray> liveStems;
  for (const QByteArray& record : records) {
    int fd = -1;
    const Hold hold = holdFile(record, &fd);
    if (hold == Hold::Gone) continue;
    // A held record is read through its lock's descriptor; a live one by its name.
    const int in = fd >= 0 ? fd : ::open(record.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    QFile file;
    QByteArray data;
    struct stat st {};
    if (in >= 0 && ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxRecord &&
        file.open(in, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
      data = file.readAll();
    if (in >= 0 && in != fd) ::close(in);
    if (hold == Hold::Held && st.st_size > kMaxRecord) {
      ::close(fd);
      return failureAt(record, QString::fromLocal8Bit(std::strerror(EFBIG)));
    }
    if (hold != Hold::Held) {
      // A live save's (or one whose liveness this file system cannot tell): left as it is.
      for (const SaveRecord::Entry& e : parsed(data)) {
        if (e.kind == 'H' || isStep(e.kind)) live.insert(e.a);
        if (e.kind == 'P') liveStems << e.a;
      }
      if (fd >= 0) ::close(fd);
      continue;
    }
    if (file.error() != QFileDevice::NoError) {
      const WriteResult r = failureAt(record, file.errorString());
      ::close(fd);
      return r;
    }
    const QList<SaveRecord::Entry> entries = parsed(data);
    if (!onlyOurs(entries)) {
      ::close(fd);
      continue;
    }
    WriteResult r = putRight(entries);
    if (r && ::unlink(record.constData()) != 0) r = systemFailureAt(record);
    ::close(fd);
    if (!r) return r;
  }
  for (const QByteArray& temp : temporaries) {
    if (live.contains(temp)) continue;
    bool stem = false;
    for (const QByteArray& s : liveStems) stem = stem || temp.startsWith(s);
    if (stem) continue;
    int fd = -1;
    if (holdFile(temp, &fd) == Hold::Held && ::unlink(temp.constData()) != 0 && errno != ENOENT) {
      const WriteResult r = systemFailureAt(temp);
      ::close(fd);
      return r;
    }
    if (fd >= 0) ::close(fd);
  }
  return {};
}

QString recoveryFailure(const WriteResult& r) { return QStringLiteral("无法恢复上次中断的保存：%1").arg(r.error); }

}  // namespace qelda
