#include "bookarchive.h"

#include "common/paths.h"
#include "common/textfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSet>

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {
namespace {

// Far below 4 GiB and 65535 entries, so that no Zip64 record is ever needed.
constexpr qint64 kMaxArchiveBytes = 0xF0000000LL;
constexpr qsizetype kMaxEntries = 0xFFFF;
constexpr qint64 kMaxManifestBytes = 1 << 20;
// Headers of one entry (local and central) without its name.
constexpr qint64 kEntryOverhead = 30 + 46;
// Deflate level of new text entries: within half a percent of the smallest output on book
// texts at a fraction of the time of the highest level.
constexpr int kDeflateLevel = 6;
// Bytes of resource files read ahead of the writer (file sizes, not counting their deflated
// copies).
constexpr qint64 kReadAheadBytes = 16 << 20;
// A file larger than this is read and deflated in pieces of kPieceBytes on several threads,
// each piece primed with the 32 KiB before it, so the pieces join into one deflate stream.
constexpr qint64 kWholeFileBytes = 4 << 20;
constexpr qint64 kPieceBytes = 1 << 20;
constexpr qint64 kWindowBytes = 32 << 10;
constexpr unsigned kMaxWorkers = 8;

// The cap on an archive's own preparing threads, for archives made on this thread.
thread_local unsigned archiveThreadCap = kMaxWorkers;

ArchiveResult failure(const QString& text) { return {false, text, {}}; }

struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

ZipHandle openZip(const QString& path, int flags) {
  int error = 0;
  return ZipHandle(zip_open(QFile::encodeName(path).constData(), flags, &error));
}

bool isAscii(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The name flag an entry name keeps: UTF-8 when it is UTF-8 text; other bytes stay as they are.
zip_flags_t nameEncoding(const QByteArray& name) {
  if (isAscii(name)) return ZIP_FL_ENC_GUESS;
  return QString::fromUtf8(name).toUtf8() == name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
}

bool isManifestName(const QByteArray& name) {
  return name.compare(QByteArrayView(kManifestEntry), Qt::CaseInsensitive) == 0;
}

bool isPicture(const QString& path) { return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive); }

// One entry of the new archive, in the order it is written.
struct Planned {
  enum Kind { Manifest, Copy, Resource } kind;
  QByteArray name;
  zip_uint64_t source = 0;  // Copy: the entry's index in the old archive
  zip_int32_t method = 0;   // Copy: its compression method, kept
  QString path;             // Resource: the file in res
  qint64 size = 0;          // Resource: the file's size when listed
  time_t mtime = 0;         // Resource: its time of change
};

// The data of one new entry (the manifest or a resource file), made ready on a worker
// thread: the file read once, its CRC taken and, for text, deflated.
// A large file, opened once and read in pieces by several threads.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

struct Prepared {
  enum State { Waiting, Taken, Ready };
  QString path;       // the resource file; empty for the manifest
  QByteArray bytes;   // the manifest's text; once ready, the entry's data as it is stored
  std::shared_ptr<OpenFile> file;  // a piece of a large file: the file, and where the piece lies
  qint64 offset = 0;
  bool last = true;   // the piece that ends its file's deflate stream
  bool deflate = true;
  qint64 cost = 0;    // the input bytes held while the entry waits for the writer
  State state = Waiting;
  bool released = false;
  bool failed = false;
  time_t mtime = 0;
  zip_uint64_t size = 0;  // before compression
  zip_uint32_t crc = 0;
};

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// What one thread reuses from entry to entry: the compressor and two buffers, so that
// neither the read nor the deflate takes fresh memory for every file.
struct Scratch {
  Compressor compressor{libdeflate_alloc_compressor(kDeflateLevel)};
  QByteArray input;
  QByteArray output;
  z_stream stream{};  // for the pieces of large files, which libdeflate cannot chain
  bool streamReady = false;
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (streamReady) deflateEnd(&stream);
  }
};

// Reads `length` bytes at `offset` of the open file.
bool readAt(int fd, qint64 offset, char* to, qint64 length) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, to, size_t(length), off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    offset += got;
    length -= got;
  }
  return true;
}

// One piece of a large file: its raw deflate blocks, primed with the window before it and
// ending on a byte boundary (or, for the last piece, with the final block).
void preparePiece(Prepared& p, Scratch& scratch) {
  const qint64 window = std::min(p.offset, kWindowBytes);
  scratch.input.resize(qsizetype(window + p.cost));
  if (!readAt(p.file->fd, p.offset - window, scratch.input.data(), window + p.cost)) {
    p.failed = true;
    return;
  }
  const auto* piece = reinterpret_cast<const Bytef*>(scratch.input.constData() + window);
  p.size = zip_uint64_t(p.cost);
  p.crc = zip_uint32_t(libdeflate_crc32(0, piece, size_t(p.cost)));
  if (!p.deflate) {
    p.bytes = QByteArray(reinterpret_cast<const char*>(piece), qsizetype(p.cost));
    return;
  }
  z_stream& z = scratch.stream;
  if (!scratch.streamReady) {
    if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      p.failed = true;
      return;
    }
    scratch.streamReady = true;
  } else if (deflateReset(&z) != Z_OK) {
    p.failed = true;
    return;
  }
  if (window > 0 &&
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(scratch.input.constData()), uInt(window)) != Z_OK) {
    p.failed = true;
    return;
  }
  // The bound of a finished stream, and room for the empty block that ends a flushed piece.
  scratch.output.resize(qsizetype(deflateBound(&z, uLong(p.cost)) + 64));
  z.next_in = const_cast<Bytef*>(piece);
  z.avail_in = uInt(p.cost);
  z.next_out = reinterpret_cast<Bytef*>(scratch.output.data());
  z.avail_out = uInt(scratch.output.size());
  const int result = deflate(&z, p.last ? Z_FINISH : Z_SYNC_FLUSH);
  if ((p.last ? result != Z_STREAM_END : result != Z_OK) || z.avail_in != 0 || z.avail_out == 0) {
    p.failed = true;
    return;
  }
  p.bytes = QByteArray(scratch.output.constData(), scratch.output.size() - qsizetype(z.avail_out));
}

// Reads the whole file into `buffer` (its size is the file's); false on any failure. The
// listed size is the first guess: a file that grew since is read on to its end, within
// twice the read-ahead.
bool readWhole(const QString& path, qint64 listedSize, QByteArray* buffer) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  buffer->resize(qsizetype(listedSize) + 1);
  qsizetype have = 0;
  bool ok = true;
  for (;;) {
    if (have == buffer->size()) {
      if (buffer->size() > 2 * kReadAheadBytes) {
        ok = false;
        break;
      }
      buffer->resize(buffer->size() * 2);
    }
    const size_t want = size_t(buffer->size() - have);
    const ssize_t got = ::read(fd, buffer->data() + have, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    have += got;
    // A short read that brings exactly the listed size is the end of the file.
    if (size_t(got) < want && have == listedSize) break;
  }
  ::close(fd);
  buffer->resize(have);
  return ok;
}

void prepare(Prepared& p, Scratch& scratch) {
  if (p.file) return preparePiece(p, scratch);
  const QByteArray* data = &p.bytes;
  if (!p.path.isEmpty()) {
    if (!readWhole(p.path, p.cost, &scratch.input)) {
      p.failed = true;
      return;
    }
    data = &scratch.input;
  }
  p.size = zip_uint64_t(data->size());
  p.crc = zip_uint32_t(libdeflate_crc32(0, data->constData(), size_t(data->size())));
  if (!p.deflate) {
    if (data != &p.bytes) p.bytes = QByteArray(data->constData(), data->size());
    return;
  }
  if (!scratch.compressor) {
    p.failed = true;
    return;
  }
  scratch.output.resize(
      qsizetype(libdeflate_deflate_compress_bound(scratch.compressor.get(), size_t(data->size()))));
  const size_t n = libdeflate_deflate_compress(scratch.compressor.get(), data->constData(), size_t(data->size()),
                                               scratch.output.data(), size_t(scratch.output.size()));
  if (n == 0) {
    p.failed = true;
    return;
  }
  p.bytes = QByteArray(scratch.output.constData(), qsizetype(n));
}

// Prepares the entries in archive order on worker threads, running ahead of the writer by
// at most kReadAheadBytes of input. The writer (libzip, inside zip_close) takes them in the
// same order; an entry it asks for before any worker took it is prepared on its own thread,
// so no order of requests can stall.
class Preparer {
 public:
  explicit Preparer(std::vector<Prepared>& items) : items_(items) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>({cores, archiveThreadCap, items_.size()});
    // Fewer threads than asked for (or none) still work: the writer prepares what no worker took.
    try {
      for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  }
  ~Preparer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;

  // The entry, once ready.
  const Prepared& get(size_t i) {
    std::unique_lock lock(mutex_);
    Prepared& p = items_[i];
    if (p.state == Prepared::Ready) return p;
    if (p.state == Prepared::Waiting) {
      take(p);
      lock.unlock();
      if (!own_) own_ = std::make_unique<Scratch>();
      prepare(p, *own_);
      lock.lock();
      p.state = Prepared::Ready;
      return p;
    }
    awaited_ = i;
    ready_.wait(lock, [&] { return p.state == Prepared::Ready; });
    awaited_ = kNone;
    return p;
  }

  // The writer is done with the entry's data.
  void release(size_t i) {
    {
      std::lock_guard lock(mutex_);
      Prepared& p = items_[i];
      if (p.state != Prepared::Ready || p.released) return;
      p.released = true;
      p.bytes = QByteArray();
      held_ -= p.cost;
      --heldCount_;
      if (sleepers_ == 0) return;
    }
    workAvailable_.notify_all();
  }

  // The first entry that could not be read or compressed, if any.
  const Prepared* firstFailure() {
    std::lock_guard lock(mutex_);
    for (const Prepared& p : items_)
      if (p.state == Prepared::Ready && p.failed) return &p;
    return nullptr;
  }

 private:
  static constexpr size_t kNone = ~size_t(0);

  void take(Prepared& p) {
    p.state = Prepared::Taken;
    held_ += p.cost;
    ++heldCount_;
  }

  // The next entry no one has taken yet; items_.size() when none is left.
  size_t nextWaiting() {
    while (next_ < items_.size() && items_[next_].state != Prepared::Waiting) ++next_;
    return next_;
  }

  void work() {
    Scratch scratch;
    std::unique_lock lock(mutex_);
    for (;;) {
      const size_t i = nextWaiting();
      if (stop_ || i == items_.size()) return;
      Prepared& p = items_[i];
      if (heldCount_ > 0 && held_ + p.cost > kReadAheadBytes) {
        // Far enough ahead: wait until the writer has taken some entries.
        ++sleepers_;
        workAvailable_.wait(lock);
        --sleepers_;
        continue;
      }
      take(p);
      lock.unlock();
      prepare(p, scratch);
      lock.lock();
      p.state = Prepared::Ready;
      if (awaited_ == i) ready_.notify_one();
    }
  }

  std::vector<Prepared>& items_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;  // workers: read-ahead room, or stop
  std::condition_variable ready_;          // the writer: the entry it awaits is ready
  size_t next_ = 0;
  size_t awaited_ = kNone;
  qint64 held_ = 0;  // cost of the entries taken and not yet released
  size_t heldCount_ = 0;
  size_t sleepers_ = 0;  // workers waiting for read-ahead room
  bool stop_ = false;
  std::unique_ptr<Scratch> own_;  // the writer's, for an entry it prepares itself
  std::vector<std::thread> threads_;
};

// A libzip source handing over one prepared entry: one piece, or the pieces of a large file
// in turn. Deflated data is reported as such (method, sizes and CRC in the stat), so libzip
// writes it as it stands.
struct PreparedSource {
  Preparer* preparer;
  size_t first;
  size_t count;
  zip_uint64_t size;     // of the whole entry, before compression
  time_t mtime;
  bool deflate;
  size_t current = 0;    // the piece being read, from `first`
  zip_uint64_t offset = 0;  // within it
  zip_uint32_t crc = 0;  // of the pieces read so far
  bool readAll = false;
  zip_error_t error;

  zip_int64_t fail() {
    zip_error_set(&error, ZIP_ER_READ, EIO);
    return -1;
  }

  zip_int64_t read(char* to, zip_uint64_t length) {
    while (current < first + count) {
      const Prepared& p = preparer->get(current);
      if (p.failed) return fail();
      if (offset < zip_uint64_t(p.bytes.size())) {
        const zip_uint64_t n = std::min(zip_uint64_t(p.bytes.size()) - offset, length);
        std::copy_n(p.bytes.constData() + offset, n, to);
        offset += n;
        return zip_int64_t(n);
      }
      crc = zip_uint32_t(crc32_combine(crc, p.crc, z_off_t(p.size)));
      preparer->release(current);
      ++current;
      offset = 0;
    }
    readAll = true;
    return 0;
  }

  zip_int64_t stat(zip_stat_t* st) {
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
    st->size = size;
    st->comp_method = deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    st->encryption_method = ZIP_EM_NONE;
    st->mtime = mtime;
    if (count == 1) {
      // One piece: everything is known once it is ready.
      const Prepared& p = preparer->get(first);
      if (p.failed) return fail();
      st->size = p.size;  // a whole file: as it was read
      st->valid |= ZIP_STAT_CRC;
      st->crc = p.crc;
      if (deflate && !p.released) {
        st->valid |= ZIP_STAT_COMP_SIZE;
        st->comp_size = zip_uint64_t(p.bytes.size());
      }
    } else if (readAll) {
      // Several: the CRC joins theirs once all have been read.
      st->valid |= ZIP_STAT_CRC;
      st->crc = crc;
    }
    return sizeof(zip_stat_t);
  }
};

zip_int64_t preparedCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* s = static_cast<PreparedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s->current = s->first;
      s->offset = 0;
      s->crc = 0;
      s->readAll = false;
      return 0;
    case ZIP_SOURCE_READ:
      return s->read(static_cast<char*>(data), length);
    case ZIP_SOURCE_CLOSE:
      for (size_t i = s->current; i < s->first + s->count; ++i) s->preparer->release(i);
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s->error);
      return st ? s->stat(st) : -1;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The prepared pieces [first, first + count) of one entry.
zip_source_t* preparedSource(zip_t* to, Preparer* preparer, const std::vector<Prepared>& items, size_t first,
                             size_t count) {
  zip_uint64_t size = 0;
  for (size_t i = first; i < first + count; ++i) size += zip_uint64_t(items[i].cost);
  auto* state =
      new PreparedSource{preparer, first, count, size, items[first].mtime, items[first].deflate, 0, 0, 0, false, {}};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(to, preparedCallback, state);
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

// The archive being written: a new file beside the target, renamed over it on commit and
// removed on rollback, so that a failed write leaves the target as it was. Writes go through
// one large buffer, so that libzip's rewrite of each entry's header after its data lands in
// memory instead of costing a read, seeks and writes on the file.
class ArchiveFile {
 public:
  explicit ArchiveFile(QByteArray target) : target_(std::move(target)) { zip_error_init(&error_); }
  ~ArchiveFile() {
    discard();
    zip_error_fini(&error_);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ArchiveFile*>(state)->handle(data, length, command);
  }

 private:
  static constexpr qsizetype kFlushAt = 4 << 20;

  zip_int64_t fail(int zipError, int systemError) {
    zip_error_set(&error_, zipError, systemError);
    return -1;
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_STAT: {
        // Never read: the archive is always opened empty, to be written afresh.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!st) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE;
        st->size = 0;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_READ:  // the old data is empty: end of file at once
      case ZIP_SOURCE_TELL:
        return 0;
      case ZIP_SOURCE_SEEK: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
        if (!args) return -1;
        return args->offset == 0 ? 0 : fail(ZIP_ER_INVAL, 0);
      }
      case ZIP_SOURCE_BEGIN_WRITE:
        return begin();
      case ZIP_SOURCE_WRITE:
        return write(static_cast<const char*>(data), length);
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
        if (!args) return -1;
        const zip_int64_t base = args->whence == SEEK_SET   ? 0
                                 : args->whence == SEEK_CUR ? zip_int64_t(position_)
                                 : args->whence == SEEK_END ? zip_int64_t(end_)
                                                            : -1;
        if (base < 0 || base + args->offset < 0) return fail(ZIP_ER_INVAL, 0);
        position_ = zip_uint64_t(base + args->offset);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(position_);
      case ZIP_SOURCE_COMMIT_WRITE:
        return commit();
      case ZIP_SOURCE_ROLLBACK_WRITE:
        discard();
        return 0;
      case ZIP_SOURCE_REMOVE:
        if (::unlink(target_.constData()) < 0 && errno != ENOENT) return fail(ZIP_ER_REMOVE, errno);
        return 0;
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 1;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, ZIP_SOURCE_ACCEPT_EMPTY, -1);
      default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  zip_int64_t begin() {
    discard();
    // Never put in place of anything but a regular file (a device or a folder stays what it
    // is). The new file gets the old archive's permissions, or the default ones.
    struct stat old {};
    if (::lstat(target_.constData(), &old) == 0 && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
      return fail(ZIP_ER_TMPOPEN, S_ISDIR(old.st_mode) ? EISDIR : EEXIST);
    const bool replacing = ::stat(target_.constData(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      temporary_ = target_ + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
      fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) return fail(ZIP_ER_TMPOPEN, errno);
    if (replacing) ::fchmod(fd_, old.st_mode & 07777);
    buffer_.clear();
    buffer_.reserve(size_t(kFlushAt) + (64 << 10));
    bufferStart_ = position_ = end_ = 0;
    return 0;
  }

  bool flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                 off_t(bufferStart_ + zip_uint64_t(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail(ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
        return false;
      }
      done += size_t(n);
    }
    bufferStart_ += zip_uint64_t(buffer_.size());
    buffer_.clear();  // keeps its memory for the next stretch
    return true;
  }

  zip_int64_t write(const char* data, zip_uint64_t length) {
    if (fd_ < 0) return fail(ZIP_ER_INTERNAL, 0);
    const zip_uint64_t bufferEnd = bufferStart_ + zip_uint64_t(buffer_.size());
    const bool inside = position_ >= bufferStart_ && position_ <= bufferEnd;
    if (!inside || (position_ == bufferEnd && buffer_.size() >= size_t(kFlushAt))) {
      if (!flush()) return -1;
      bufferStart_ = position_;
    }
    const auto at = size_t(position_ - bufferStart_);
    if (at + length > buffer_.size()) buffer_.resize(at + length);
    std::copy_n(data, length, buffer_.data() + at);
    position_ += length;
    end_ = std::max(end_, position_);
    return zip_int64_t(length);
  }

  zip_int64_t commit() {
    if (fd_ < 0) return fail(ZIP_ER_INTERNAL, 0);
    if (!flush()) return -1;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) < 0) {
      const int e = errno;
      ::unlink(temporary_.constData());
      return fail(ZIP_ER_WRITE, e);
    }
    if (::rename(temporary_.constData(), target_.constData()) < 0) {
      const int e = errno;
      ::unlink(temporary_.constData());
      return fail(ZIP_ER_RENAME, e);
    }
    return 0;
  }

  void discard() {
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
    ::unlink(temporary_.constData());
  }

  QByteArray target_;
  QByteArray temporary_;
  int fd_ = -1;
  std::vector<char> buffer_;      // the bytes at [bufferStart_, bufferStart_ + size) of the file
  zip_uint64_t bufferStart_ = 0;
  zip_uint64_t position_ = 0;     // where the next write goes
  zip_uint64_t end_ = 0;          // the length written so far
  zip_error_t error_;
};

// A new, empty archive that will replace `path` when closed.
ZipHandle createZip(const QString& path) {
  auto* file = new ArchiveFile(QFile::encodeName(path));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(ArchiveFile::callback, file, &error);
  zip_t* za = nullptr;
  if (!source) {
    delete file;
  } else if (!(za = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error))) {
    zip_source_free(source);  // frees `file`
  }
  zip_error_fini(&error);
  return ZipHandle(za);
}

void reportProgress(zip_t*, double done, void* state) {
  const auto* progress = static_cast<const ArchiveProgress*>(state);
  (*progress)(done);
}

// Adds one planned entry to `to`; `prepared` is its index among the prepared entries, or -1
// for an entry libzip reads itself. False when libzip refuses it.
bool addEntry(zip_t* to, zip_t* from, const Planned& p, Preparer* preparer, const std::vector<Prepared>& items,
              const std::pair<size_t, size_t>& pieces) {
  zip_source_t* source = nullptr;
  zip_flags_t encoding = ZIP_FL_ENC_UTF_8;
  if (p.kind == Planned::Copy) {
    // Whole entries come over as their stored bytes, never recompressed.
    source = zip_source_zip(to, from, p.source, 0, 0, -1);
    encoding = nameEncoding(p.name);
  } else {
    source = preparedSource(to, preparer, items, pieces.first, pieces.second);
  }
  if (!source) return false;
  const zip_int64_t added = zip_file_add(to, p.name.constData(), source, encoding);
  if (added < 0) {
    zip_source_free(source);
    return false;
  }
  const auto index = zip_uint64_t(added);
  if (p.kind == Planned::Copy) return zip_set_file_compression(to, index, p.method, 0) == 0;
  // Pictures are stored; text was deflated on a worker, and the method follows the source.
  const bool picture = p.kind == Planned::Resource && isPicture(p.path);
  return !picture || zip_set_file_compression(to, index, ZIP_CM_STORE, 0) == 0;
}

// Reads `fromPath` and writes the filled archive to `toPath` (the same path to fill in place).
ArchiveResult fill(const QString& fromPath, const QString& toPath, const QString& manifestPath,
                   const QString& resFolder, const ArchiveProgress& progress) {
  // Everything is listed and checked before anything is written.
  const QFileInfo manifestInfo(manifestPath);
  QFile manifestFile(manifestPath);
  if (!manifestInfo.isFile() || manifestInfo.size() > kMaxManifestBytes ||
      !manifestFile.open(QIODevice::ReadOnly))
    return failure(QStringLiteral("无法读取清单文件：") + manifestPath);
  const QByteArray manifest = manifestFile.readAll();
  if (manifestFile.error() != QFileDevice::NoError)
    return failure(QStringLiteral("无法读取清单文件：") + manifestPath);
  const time_t manifestTime = manifestInfo.lastModified().toSecsSinceEpoch();

  if (!QFileInfo(resFolder).isDir()) return failure(QStringLiteral("找不到资源文件夹：") + resFolder);
  // Regular files only: no folders, links, devices or pipes; hidden files stay out as well.
  const QFileInfoList resFiles = QDir(resFolder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);

  qint64 bytes = QFileInfo(fromPath).size() + manifest.size();
  QHash<QByteArray, qsizetype> resources;  // entry name -> index in resFiles
  QList<QByteArray> resourceOrder;
  for (qsizetype i = 0; i < resFiles.size(); ++i) {
    const QByteArray name = resFiles[i].fileName().toUtf8();
    resources.insert(name, i);
    resourceOrder.append(name);
    bytes += resFiles[i].size() + 2 * name.size();
  }
  auto resource = [&](const QByteArray& name) {
    const QFileInfo& info = resFiles[resources.value(name)];
    return Planned{Planned::Resource, name, 0, 0, info.filePath(), info.size(),
                   time_t(info.lastModified().toSecsSinceEpoch())};
  };

  ZipHandle from = openZip(fromPath, ZIP_RDONLY);
  if (!from) return failure(QStringLiteral("无法打开压缩包：") + fromPath);

  // The new order: the manifest, the old entries where they stood (a resource of the same
  // name in place of one), then the remaining resources.
  QList<Planned> plan{{Planned::Manifest, QByteArray(kManifestEntry), 0, 0, {}, manifest.size(), manifestTime}};
  QSet<QByteArray> taken{QByteArray(kManifestEntry)};
  const zip_int64_t count = zip_get_num_entries(from.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(from.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (!raw) return failure(QStringLiteral("无法打开压缩包：") + fromPath);
    const QByteArray name(raw);
    if (isManifestName(name) || taken.contains(name)) continue;
    taken.insert(name);
    if (resources.contains(name)) {
      plan.append(resource(name));
      continue;
    }
    zip_stat_t st;
    if (zip_stat_index(from.get(), zip_uint64_t(i), 0, &st) < 0 || st.encryption_method != ZIP_EM_NONE)
      return failure(QStringLiteral("压缩包 %1 中的文件无法使用：%2").arg(fromPath, QString::fromUtf8(name)));
    plan.append({Planned::Copy, name, zip_uint64_t(i), zip_int32_t(st.comp_method), {}, 0, 0});
  }
  for (const QByteArray& name : resourceOrder) {
    if (taken.contains(name)) continue;
    taken.insert(name);
    plan.append(resource(name));
  }
  bytes += plan.size() * kEntryOverhead;
  if (bytes > kMaxArchiveBytes || plan.size() > kMaxEntries)
    return failure(QStringLiteral("电子书太大：") + fromPath);

  // The manifest and every resource are read once and made ready on worker threads while
  // libzip writes: a file whole, or a large one in pieces.
  std::vector<Prepared> items;
  std::vector<std::pair<size_t, size_t>> piecesOf(size_t(plan.size()));  // first item, count
  for (qsizetype i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    if (p.kind == Planned::Copy) continue;
    piecesOf[size_t(i)] = {items.size(), 1};
    Prepared item;
    item.cost = p.size;
    if (p.kind == Planned::Manifest) {
      item.bytes = manifest;
      item.mtime = manifestTime;
      items.push_back(std::move(item));
      continue;
    }
    item.path = p.path;
    item.mtime = p.mtime;
    item.deflate = !isPicture(p.path);
    if (p.size <= kWholeFileBytes) {
      items.push_back(std::move(item));
      continue;
    }
    const int fd = ::open(QFile::encodeName(p.path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return failure(QStringLiteral("无法读取资源文件：") + p.path);
    item.file = std::make_shared<OpenFile>(fd);
    const qsizetype pieces = qsizetype((p.size + kPieceBytes - 1) / kPieceBytes);
    for (qsizetype k = 0; k < pieces; ++k) {
      Prepared piece = item;
      piece.offset = k * kPieceBytes;
      piece.cost = std::min(kPieceBytes, p.size - piece.offset);
      piece.last = k + 1 == pieces;
      items.push_back(std::move(piece));
    }
    piecesOf[size_t(i)].second = size_t(pieces);
  }

  // Declared before `to`: an archive discarded on failure closes its sources while the
  // preparer they point to still stands.
  Preparer preparer(items);
  // The new archive goes to a temporary file beside the target and is renamed over it.
  if (!QFileInfo(QFileInfo(toPath).absolutePath()).isDir() || QFileInfo(toPath).isDir())
    return failure(QStringLiteral("无法写入压缩包：") + toPath);
  ZipHandle to = createZip(toPath);
  if (!to) return failure(QStringLiteral("无法写入压缩包：") + toPath);
  for (qsizetype i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    if (!addEntry(to.get(), from.get(), p, &preparer, items, piecesOf[size_t(i)])) {
      const QString which = p.kind == Planned::Resource ? p.path : QString::fromUtf8(p.name);
      return failure(QStringLiteral("无法把文件加入压缩包 %1：%2").arg(toPath, which));
    }
  }
  int commentLength = 0;
  if (const char* comment = zip_get_archive_comment(from.get(), &commentLength, ZIP_FL_ENC_RAW);
      comment && commentLength > 0)
    zip_set_archive_comment(to.get(), comment, zip_uint16_t(commentLength));
  if (progress) zip_register_progress_callback_with_state(to.get(), 0.01, reportProgress, nullptr,
                                                          const_cast<ArchiveProgress*>(&progress));
  if (zip_close(to.get()) < 0) {
    to.reset();
    if (const Prepared* bad = preparer.firstFailure(); bad && !bad->path.isEmpty())
      return failure(QStringLiteral("无法读取资源文件：") + bad->path);
    return failure(QStringLiteral("无法写入压缩包：") + toPath);
  }
  (void)to.release();  // closed
  return {};
}

// Gives the finished archive its second name, the JAR. Where the file system allows, the JAR
// is a hard link to the archive instead of a copy: both names are only ever replaced by
// rename (the archive writer above and copyFile write a new file and rename it into place),
// never written in place, so a later build cannot change a JAR already made.
bool makeJar(const QString& archive, const QString& jar) {
  static std::atomic<unsigned> serial{0};
  const QByteArray target = QFile::encodeName(jar);
  struct stat old {};
  if (::lstat(target.constData(), &old) == 0 && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
    return false;  // a device or a folder stays what it is
  const QByteArray temporary = target + ".link-" + QByteArray::number(qint64(::getpid())) + '-' +
                               QByteArray::number(serial.fetch_add(1));
  if (::link(QFile::encodeName(archive).constData(), temporary.constData()) == 0) {
    if (::rename(temporary.constData(), target.constData()) == 0) return true;
    ::unlink(temporary.constData());
  }
  return bool(copyFile(archive, jar));
}

// Fills `archive` from `reader` (the same file to fill in place) and gives it the JAR's name.
ArchiveResult fillAndLink(const QString& reader, const QString& archive, const QString& bookFolder,
                          const QString& jar, const ArchiveProgress& progress) {
  ArchiveResult result = fill(reader, archive, joinPath(bookFolder, QStringLiteral("bin/manifest.mf")),
                              joinPath(bookFolder, QStringLiteral("res")), progress);
  if (!result) return result;
  if (!makeJar(archive, jar)) return failure(QStringLiteral("无法写入电子书文件：") + jar);
  result.jar = jar;
  return result;
}

bool isJarName(const QString& name) { return isPlainName(name + QStringLiteral(".jar")); }

}  // namespace

void setArchiveThreadsOnThisThread(unsigned threads) { archiveThreadCap = std::min(threads, kMaxWorkers); }

ArchiveResult fillBookArchive(const QString& archivePath, const QString& manifestPath,
                              const QString& resFolder, const ArchiveProgress& progress) {
  return fill(archivePath, archivePath, manifestPath, resFolder, progress);
}

ArchiveResult buildFreshBookJar(const QString& bookFolder, const QString& jarName,
                                const ArchiveProgress& progress) {
  if (!isJarName(jarName)) return failure(QStringLiteral("电子书文件名无效：") + jarName);
  const QString reader = joinPath(bookFolder, QStringLiteral("templete/vizivo.zip"));
  if (!QFileInfo(reader).isFile()) return failure(QStringLiteral("找不到阅读器压缩包：") + reader);
  // bin/vizivo.zip is written afresh from the reader archive, which stays as it is.
  const QString archive = joinPath(bookFolder, QStringLiteral("bin/vizivo.zip"));
  if (!QFileInfo(joinPath(bookFolder, QStringLiteral("bin"))).isDir())
    return failure(QStringLiteral("无法写入压缩包：") + archive);
  return fillAndLink(reader, archive, bookFolder,
                     joinPath(bookFolder, QStringLiteral("bin/") + jarName + ".jar"), progress);
}

ArchiveResult buildInPlaceBookJar(const QString& bookFolder, const QString& jarName,
                                  const ArchiveProgress& progress) {
  if (!isJarName(jarName)) return failure(QStringLiteral("电子书文件名无效：") + jarName);
  const QString archive = joinPath(bookFolder, QStringLiteral("templete/vizivo.zip"));
  return fillAndLink(archive, archive, bookFolder,
                     joinPath(bookFolder, QStringLiteral("templete/") + jarName + ".jar"), progress);
}

}  // namespace qelda
