#include "replacefile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {

namespace {

// The temporary file's name: short and hidden, so that a target name of any allowed length
// still leaves room for it, and no folder listing of texts picks it up.
QByteArray tempPattern(const QByteArray& target) {
  const qsizetype slash = target.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(slash == 0 ? 1 : slash);
  return folder + (folder.endsWith('/') ? "" : "/") + ".qt";
}

}  // namespace

FileReplacement::FileReplacement(QString target) : target_(std::move(target)) {}

FileReplacement::~FileReplacement() { abandon(); }

WriteResult FileReplacement::refuseTarget(bool* exists) const {
  const QByteArray target = QFile::encodeName(target_);
  struct stat old {};
  const bool there = ::lstat(target.constData(), &old) == 0;
  if (exists) *exists = there;
  if (!there || S_ISREG(old.st_mode) || S_ISLNK(old.st_mode)) return {};
  if (S_ISDIR(old.st_mode)) return {false, QString::fromLocal8Bit(std::strerror(EISDIR))};
  return {false, QStringLiteral("不是普通文件，不会被替换")};
}

WriteResult FileReplacement::failed(WriteResult r) {
  abandon();
  return r;
}

WriteResult FileReplacement::openAppending() {
  bool exists = false;
  WriteResult r = open(&exists);
  if (!r || !exists) return r;
  // Non-blocking: the target was a regular file a moment ago, but may be a pipe by now.
  const int old = ::open(QFile::encodeName(target_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (old < 0) return errno == ENOENT ? WriteResult{} : failed(lastSystemError());
  r = copyFrom(old);
  ::close(old);
  return r;
}

WriteResult FileReplacement::open(bool* targetExists) {
  abandon();
  if (WriteResult r = refuseTarget(targetExists); !r) return r;
  // Made with the mode the umask gives a new file, so that it needs no change when finished.
  const QByteArray pattern = tempPattern(QFile::encodeName(target_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = pattern + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    fd_ = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = temp;
      return {};
    }
    if (errno != EEXIST) break;
  }
  return lastSystemError();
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
  if (WriteResult r = refuseTarget(); !r) return r;
  const QByteArray from = QFile::encodeName(source);
  struct stat st {};
  if (::stat(from.constData(), &st) != 0) return lastSystemError();
  if (!S_ISREG(st.st_mode)) return {false, QStringLiteral("%1：不是普通文件").arg(source)};
  const QByteArray pattern = tempPattern(QFile::encodeName(target_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = pattern + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    if (::link(from.constData(), temp.constData()) == 0) {
      temp_ = temp;
      finished_ = true;
      return {};
    }
    if (errno != EEXIST) break;  // another file system, or links not supported: copy instead
  }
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

WriteResult FileReplacement::commit() {
  if (WriteResult r = finish(); !r) return r;
  const QByteArray target = QFile::encodeName(target_);
  // Where no file has the name yet there is nothing to check (the common case of a new part).
  if (::renameat2(AT_FDCWD, temp_.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return failed(lastSystemError());
    if (WriteResult r = refuseTarget(); !r) return failed(r);
    if (::rename(temp_.constData(), target.constData()) != 0) return failed(lastSystemError());
  }
  temp_.clear();
  finished_ = false;
  return {};
}

WriteResult FileReplacement::sync() {
  if (fd_ < 0) return {false, QStringLiteral("文件没有打开")};
  if (::fsync(fd_) != 0) return failed(lastSystemError());
  return {};
}

WriteResult FileReplacement::commitNew() {
  if (WriteResult r = finish(); !r) return r;
  const QByteArray target = QFile::encodeName(target_);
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
  return {};
}

void FileReplacement::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.isEmpty()) ::unlink(temp_.constData());
  temp_.clear();
  finished_ = false;
}

WriteResult replaceFile(const QString& target, const QByteArray& bytes) {
  FileReplacement file(target);
  WriteResult r = file.open();
  if (r) r = file.write(bytes);
  if (r) r = file.commit();
  return r;
}

WriteResult replacePair(FileReplacement& first, FileReplacement& second) {
  WriteResult r = first.finish();
  if (r) r = second.finish();
  if (r) r = first.commit();
  if (!r) {
    first.abandon();
    second.abandon();
    return r;
  }
  return second.commit();
}

WriteResult copyDescriptor(int in, const QString& to) {
  FileReplacement file(to);
  WriteResult r = file.open();
  if (r) r = file.copyFrom(in);
  if (r) r = file.commit();
  return r;
}

}  // namespace qelda
