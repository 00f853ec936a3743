#include "chapterfiles.h"

#include "common/paths.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {

namespace {

// Chapter text handed to the writers and not yet written.
constexpr qint64 kHeldBytes = 16 << 20;
// Files made in one folder wait for each other in the file system: a few writers are as fast
// as it goes, more only contend.
constexpr unsigned kMaxWriters = 4;
// Buffers of written chapters kept for the next ones.
constexpr size_t kSpareBuffers = 64;
constexpr qsizetype kSpareCapacity = 1 << 20;

}  // namespace

std::unique_ptr<SpillFile> SpillFile::create(const QString& folder, QString* error) {
  const QByteArray base = QFile::encodeName(joinPath(folder, QStringLiteral(".chapter")));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name = base + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::unique_ptr<SpillFile>(new SpillFile(name, fd));
    if (errno != EEXIST) break;
  }
  if (error) *error = lastSystemError().error;
  return nullptr;
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_) ::unlink(name_.constData());
}

QString SpillFile::path() const { return QFile::decodeName(name_); }

WriteResult SpillFile::append(const char* data, qsizetype size) {
  if (fd_ < 0) return {false, QStringLiteral("Bad file descriptor")};
  return writeAll(fd_, data, size);
}

WriteResult SpillFile::place(const QByteArray& rest, const QString& target) {
  WriteResult r = append(rest.constData(), rest.size());
  if (!r) return r;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return lastSystemError();
  const QByteArray to = QFile::encodeName(target);
  // Only ever in place of a regular file, as a plain write would be.
  struct stat st {};
  if (::lstat(to.constData(), &st) == 0 && !S_ISREG(st.st_mode))
    return {false, S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                       : QStringLiteral("不是普通文件，不会被替换")};
  if (::rename(name_.constData(), to.constData()) != 0) return lastSystemError();
  placed_ = true;
  return {};
}

WriteResult writeChapterFile(const QByteArray& bytes, SpillFile* spill, const QString& path) {
  return spill ? spill->place(bytes, path) : writeFile(path, bytes);
}

ChapterWriter::ChapterWriter() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Fewer threads than asked for (or none) still work: add() then writes on its own thread.
  try {
    for (unsigned i = 0; i < std::min(cores, kMaxWriters); ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  }
}

ChapterWriter::~ChapterWriter() { finish(); }

bool ChapterWriter::add(Job job) {
  const qint64 size = job.chapter.size();
  std::unique_lock lock(mutex_);
  if (failedJob_ >= 0) return false;
  const qint64 number = nextJob_++;
  if (threads_.empty()) {
    lock.unlock();
    const WriteResult c = writeChapterFile(job.chapter, job.spill.get(), job.chapterPath);
    const WriteResult t = c ? saveToMF(job.title, job.titlePath) : c;
    if (t) return true;
    lock.lock();
    failedJob_ = number;
    failure_ = {c ? job.titlePath : job.chapterPath, t.error};
    return false;
  }
  if (heldBytes_ > 0 && heldBytes_ + size > kHeldBytes) {
    // Far enough ahead: let the writers catch up half the way before cutting on.
    roomReady_.wait(lock, [&] { return heldBytes_ <= kHeldBytes / 2 || failedJob_ >= 0; });
  }
  if (failedJob_ >= 0) return false;
  heldBytes_ += size;
  queue_.emplace_back(number, std::move(job));
  lock.unlock();
  workReady_.notify_one();
  return true;
}

void ChapterWriter::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    auto [number, job] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    const WriteResult c = writeChapterFile(job.chapter, job.spill.get(), job.chapterPath);
    const WriteResult t = c ? saveToMF(job.title, job.titlePath) : c;
    const qint64 size = job.chapter.size();
    const QString failedPath = t ? QString() : c ? job.titlePath : job.chapterPath;
    QByteArray buffer = std::move(job.chapter);
    buffer.resize(0);
    job = {};  // removes an unplaced spill file outside the lock
    lock.lock();
    if (spare_.size() < kSpareBuffers && buffer.capacity() <= kSpareCapacity) spare_.push_back(std::move(buffer));
    heldBytes_ -= size;
    if (!t && (failedJob_ < 0 || number < failedJob_)) {
      failedJob_ = number;
      failure_ = {failedPath, t.error};
    }
    if (heldBytes_ <= kHeldBytes / 2 || failedJob_ >= 0) roomReady_.notify_all();
  }
}

QByteArray ChapterWriter::spareBuffer() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  QByteArray buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

std::optional<ChapterWriter::Failure> ChapterWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  if (failedJob_ < 0) return std::nullopt;
  return failure_;
}

}  // namespace qelda
