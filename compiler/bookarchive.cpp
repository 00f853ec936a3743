#include "bookarchive.h"

#include "common/replacefile.h"

#include "common/paths.h"
#include "common/textfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <optional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda {
namespace {

constexpr qint64 kMaxArchiveBytes = kMaxBookBytes;
constexpr qint64 kMaxManifestBytes = 1 << 20;
constexpr qint64 kEntryOverhead = kBookEntryOverhead;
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

// A chapter file of a book's res: a number and ".txt".
bool isChapterName(const QByteArray& name) {
  if (!name.endsWith(".txt") || name.size() == 4) return false;
  for (qsizetype i = 0; i + 4 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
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
  QByteArray output;  // taken by the entry it was made for, then given a spare buffer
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
    scratch.output.resize(qsizetype(p.cost));
    std::copy_n(reinterpret_cast<const char*>(piece), p.cost, scratch.output.data());
    p.bytes = std::move(scratch.output);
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
  scratch.output.resize(scratch.output.size() - qsizetype(z.avail_out));
  p.bytes = std::move(scratch.output);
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
    if (data == &p.bytes) return;
    scratch.output.resize(data->size());
    std::copy_n(data->constData(), data->size(), scratch.output.data());
    p.bytes = std::move(scratch.output);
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
  scratch.output.resize(qsizetype(n));
  p.bytes = std::move(scratch.output);
}

// Prepares the entries in archive order on worker threads, running ahead of the writer by
// at most kReadAheadBytes of input. The writer takes them in the same order; an entry it asks
// for before any worker took it is prepared on its own thread, so no order of requests can
// stall.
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
      if (!own_) own_ = std::make_unique<Scratch>();
      giveSpare(*own_);
      lock.unlock();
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
      // Its buffer goes to the next entry a worker prepares, instead of back to the heap.
      QByteArray buffer = std::move(p.bytes);
      buffer.resize(0);
      if (spare_.size() < kSpareBuffers && buffer.capacity() <= kSpareCapacity) spare_.push_back(std::move(buffer));
      held_ -= p.cost;
      --heldCount_;
      if (sleepers_ == 0) return;
    }
    workAvailable_.notify_all();
  }

 private:
  static constexpr size_t kNone = ~size_t(0);

  void take(Prepared& p) {
    p.state = Prepared::Taken;
    held_ += p.cost;
    ++heldCount_;
  }

  void giveSpare(Scratch& scratch) {
    if (scratch.output.capacity() > 0 || spare_.empty()) return;
    scratch.output = std::move(spare_.back());
    spare_.pop_back();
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
      giveSpare(scratch);
      lock.unlock();
      prepare(p, scratch);
      lock.lock();
      p.state = Prepared::Ready;
      if (awaited_ == i) ready_.notify_one();
    }
  }

  static constexpr size_t kSpareBuffers = 256;
  static constexpr qsizetype kSpareCapacity = 2 * kPieceBytes;

  std::vector<Prepared>& items_;
  std::vector<QByteArray> spare_;  // buffers of entries written, for the next ones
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

// The archive being written, through a FileReplacement: a new file beside the target, renamed
// over it on commit and removed otherwise, so that a failed write leaves the target as it was.
// Writes go through one large buffer; the header of an entry written in pieces is patched once
// its data is out. The first failure's reason is kept for the message.
class ArchiveOutput {
 public:
  explicit ArchiveOutput(const QString& target) : file_(target) {}

  bool open() {
    if (!check(file_.open())) return false;
    buffer_.reserve(size_t(kFlushAt) + (64 << 10));
    return true;
  }

  // Where the next byte goes.
  qint64 offset() const { return written_ + qint64(buffer_.size()); }

  bool write(const char* data, qint64 size) {
    if (qint64(buffer_.size()) + size > kFlushAt && !flush()) return false;
    if (size >= kFlushAt) return check(file_.write(data, size)) && (written_ += size, true);
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
  }
  bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }

  // Overwrites bytes written before at `at`.
  bool patch(qint64 at, const QByteArray& bytes) {
    if (at >= written_) {
      std::copy(bytes.begin(), bytes.end(), buffer_.begin() + (at - written_));
      return true;
    }
    return check(file_.writeAt(bytes.constData(), bytes.size(), at));
  }

  bool commit() { return flush() && check(file_.commit()); }

  // Why the archive could not be written.
  const QString& reason() const { return reason_; }

 private:
  static constexpr qint64 kFlushAt = 4 << 20;

  bool check(const WriteResult& r) {
    if (!r && reason_.isEmpty()) reason_ = r.error;
    return r.ok;
  }

  bool flush() {
    if (!check(file_.write(buffer_.data(), qint64(buffer_.size())))) return false;
    written_ += qint64(buffer_.size());
    buffer_.clear();  // keeps its memory for the next stretch
    return true;
  }

  FileReplacement file_;
  QString reason_;
  std::vector<char> buffer_;  // the bytes after the first written_ of the file
  qint64 written_ = 0;
};

// One entry as its headers describe it.
struct EntryHeader {
  QByteArray name;
  quint16 method = 0;
  quint16 time = 0;  // MS-DOS local time and date
  quint16 date = 0;
  quint32 crc = 0;
  quint32 compressedSize = 0;
  quint32 size = 0;
  quint32 offset = 0;  // of the local header
  quint8 system = 3;   // the system its attributes are of (Unix)
  quint32 attributes = (S_IFREG | 0666) << 16;
  bool utf8Name = false;
};

void put16(QByteArray& out, quint16 v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}

void put32(QByteArray& out, quint32 v) {
  put16(out, quint16(v & 0xFFFF));
  put16(out, quint16(v >> 16));
}

quint16 versionNeeded(const EntryHeader& e) { return e.method == ZIP_CM_STORE ? 10 : 20; }
quint16 generalFlags(const EntryHeader& e) { return e.utf8Name ? 0x0800 : 0; }

QByteArray localHeader(const EntryHeader& e) {
  QByteArray out;
  out.reserve(30 + e.name.size());
  put32(out, 0x04034b50);
  put16(out, versionNeeded(e));
  put16(out, generalFlags(e));
  put16(out, e.method);
  put16(out, e.time);
  put16(out, e.date);
  put32(out, e.crc);
  put32(out, e.compressedSize);
  put32(out, e.size);
  put16(out, quint16(e.name.size()));
  put16(out, 0);
  out += e.name;
  return out;
}

void appendCentralHeader(QByteArray& out, const EntryHeader& e) {
  put32(out, 0x02014b50);
  put16(out, quint16(e.system << 8 | 63));  // made by: its system, format version 6.3
  put16(out, versionNeeded(e));
  put16(out, generalFlags(e));
  put16(out, e.method);
  put16(out, e.time);
  put16(out, e.date);
  put32(out, e.crc);
  put32(out, e.compressedSize);
  put32(out, e.size);
  put16(out, quint16(e.name.size()));
  put16(out, 0);  // extra field
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, e.attributes);
  put32(out, e.offset);
  out += e.name;
}

// The MS-DOS time and date of `t` in local time (1980 at the earliest).
void setDosTime(EntryHeader& e, time_t t) {
  struct tm local {};
  if (!::localtime_r(&t, &local) || local.tm_year < 80) {
    e.time = 0;
    e.date = (1 << 5) | 1;
    return;
  }
  e.time = quint16(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  e.date = quint16((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

// An entry of the old archive, its stored bytes as they are.
struct CopiedEntry {
  EntryHeader header;
  QByteArray data;
};

bool readCopied(zip_t* from, const Planned& p, CopiedEntry* out) {
  zip_stat_t st;
  if (zip_stat_index(from, p.source, 0, &st) < 0) return false;
  EntryHeader& e = out->header;
  e.name = p.name;
  e.method = quint16(st.comp_method);
  e.crc = st.crc;
  e.size = quint32(st.size);
  e.compressedSize = quint32(st.comp_size);
  e.utf8Name = nameEncoding(p.name) == ZIP_FL_ENC_UTF_8;
  setDosTime(e, st.mtime);
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(from, p.source, 0, &system, &attributes) == 0) {
    e.system = system;
    e.attributes = attributes;
  }
  zip_file_t* f = zip_fopen_index(from, p.source, ZIP_FL_COMPRESSED);
  if (!f) return false;
  out->data.resize(qsizetype(st.comp_size));
  const zip_int64_t got = zip_fread(f, out->data.data(), st.comp_size);
  zip_fclose(f);
  return got == zip_int64_t(st.comp_size);
}

// A file of the resource folder.
struct ResourceFile {
  QString fileName;
  qint64 size = 0;
  time_t mtime = 0;
};

// The regular files directly in `folder` (no sub-folders, links, devices, pipes or hidden
// files), in the order of their names; nullopt when the folder cannot be read.
std::optional<QList<ResourceFile>> listResources(const QString& folder) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return std::nullopt;
  QList<ResourceFile> files;
  errno = 0;
  while (const dirent* d = ::readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    files.append({QFile::decodeName(d->d_name), qint64(st.st_size), st.st_mtime});
  }
  const bool complete = errno == 0;
  ::closedir(dir);
  if (!complete) return std::nullopt;
  std::sort(files.begin(), files.end(),
            [](const ResourceFile& a, const ResourceFile& b) { return a.fileName < b.fileName; });
  return files;
}

// Reads `fromPath` and writes the filled archive to `toPath` (the same path to fill in place).
ArchiveResult fill(const QString& fromPath, const QString& toPath, const QString& manifestPath,
                   const QString& resFolder, const ArchiveProgress& progress, const QString& book = {}) {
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
  const std::optional<QList<ResourceFile>> listed = listResources(resFolder);
  if (!listed) return failure(QStringLiteral("找不到资源文件夹：") + resFolder);
  const QList<ResourceFile>& resFiles = *listed;

  qint64 bytes = QFileInfo(fromPath).size() + manifest.size();
  QHash<QByteArray, qsizetype> resources;  // entry name -> index in resFiles
  QList<QByteArray> resourceOrder;
  for (qsizetype i = 0; i < resFiles.size(); ++i) {
    const QByteArray name = resFiles[i].fileName.toUtf8();
    resources.insert(name, i);
    resourceOrder.append(name);
    bytes += resFiles[i].size + 2 * name.size();
  }
  auto resource = [&](const QByteArray& name) {
    const ResourceFile& file = resFiles[resources.value(name)];
    return Planned{Planned::Resource, name, 0, 0, joinPath(resFolder, file.fileName), file.size, file.mtime};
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
  qint64 chapters = 0;
  for (const QByteArray& name : resourceOrder)
    if (isChapterName(name)) ++chapters;
  const auto tooLarge = [&](qint64 measured) {
    return failure(*bookBeyondLimits({plan.size(), chapters, std::max(measured, kMaxArchiveBytes + 1)}, book));
  };
  if (const auto beyond = bookBeyondLimits({plan.size(), chapters, bytes}, book)) return failure(*beyond);

  // The manifest and every resource are read once and made ready on worker threads while
  // the archive is written: a file whole, or a large one in pieces.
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

  // The workers start on the resources while the reader archive's own entries are read.
  Preparer preparer(items);
  if (!QFileInfo(QFileInfo(toPath).absolutePath()).isDir() || QFileInfo(toPath).isDir())
    return failure(QStringLiteral("无法写入压缩包：") + toPath);
  QHash<qsizetype, CopiedEntry> copied;
  for (qsizetype i = 0; i < plan.size(); ++i) {
    if (plan[i].kind != Planned::Copy) continue;
    if (!readCopied(from.get(), plan[i], &copied[i]))
      return failure(QStringLiteral("压缩包 %1 中的文件无法使用：%2").arg(fromPath, QString::fromUtf8(plan[i].name)));
  }
  int commentLength = 0;
  const char* comment = zip_get_archive_comment(from.get(), &commentLength, ZIP_FL_ENC_RAW);
  const QByteArray archiveComment = comment && commentLength > 0 ? QByteArray(comment, commentLength) : QByteArray();

  // The new archive goes to a temporary file beside the target and is renamed over it. The
  // entries go out in order as their data is ready, each local header with its sizes and CRC.
  ArchiveOutput out(toPath);
  const auto writeFailed = [&] { return QStringLiteral("无法写入压缩包：%1\n%2").arg(toPath, out.reason()); };
  if (!out.open()) return failure(writeFailed());
  qint64 total = 0;
  for (const Prepared& item : items) total += item.cost;
  for (const CopiedEntry& c : copied) total += c.data.size();
  qint64 done = 0;
  double shown = 0;
  const auto advance = [&](qint64 bytes) {
    done += bytes;
    const double now = total > 0 ? double(done) / double(total) : 1.0;
    if (progress && now - shown >= 0.01) progress(shown = now);
  };
  if (progress) progress(0.0);
  const auto unreadable = [&](const Prepared& p) {
    return failure(p.path.isEmpty() ? writeFailed() : QStringLiteral("无法读取资源文件：") + p.path);
  };
  QByteArray central;
  for (qsizetype i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    if (out.offset() > kMaxArchiveBytes) return tooLarge(out.offset());
    EntryHeader e;
    if (p.kind == Planned::Copy) {
      const CopiedEntry& c = copied[i];
      e = c.header;
      e.offset = quint32(out.offset());
      if (!out.write(localHeader(e)) || !out.write(c.data)) return failure(writeFailed());
      advance(c.data.size());
      appendCentralHeader(central, e);
      continue;
    }
    const auto [first, count] = piecesOf[size_t(i)];
    e.name = p.name;
    e.utf8Name = !isAscii(p.name);  // resource names are UTF-8
    e.method = items[first].deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    setDosTime(e, items[first].mtime);
    e.offset = quint32(out.offset());
    if (count == 1) {
      const Prepared& item = preparer.get(first);
      if (item.failed) return unreadable(item);
      e.crc = item.crc;
      e.size = quint32(item.size);
      e.compressedSize = quint32(item.bytes.size());
      if (!out.write(localHeader(e)) || !out.write(item.bytes)) return failure(writeFailed());
      advance(item.cost);
      preparer.release(first);
    } else {
      // A large file: the pieces go out as they come, and the header is completed after them.
      if (!out.write(localHeader(e))) return failure(writeFailed());
      quint64 compressed = 0, size = 0;
      for (size_t k = first; k < first + count; ++k) {
        const Prepared& piece = preparer.get(k);
        if (piece.failed) return unreadable(piece);
        if (!out.write(piece.bytes)) return failure(writeFailed());
        e.crc = quint32(crc32_combine(e.crc, piece.crc, z_off_t(piece.size)));
        compressed += quint64(piece.bytes.size());
        size += piece.size;
        advance(piece.cost);
        preparer.release(k);
      }
      if (compressed > quint64(kMaxArchiveBytes)) return tooLarge(qint64(compressed));
      e.compressedSize = quint32(compressed);
      e.size = quint32(size);
      if (!out.patch(e.offset, localHeader(e))) return failure(writeFailed());
    }
    appendCentralHeader(central, e);
  }
  const qint64 centralStart = out.offset();
  if (centralStart + central.size() > kMaxArchiveBytes) return tooLarge(centralStart + central.size());
  QByteArray end;
  put32(end, 0x06054b50);
  put16(end, 0);  // this disk
  put16(end, 0);  // the disk where the central directory starts
  put16(end, quint16(plan.size()));
  put16(end, quint16(plan.size()));
  put32(end, quint32(central.size()));
  put32(end, quint32(centralStart));
  put16(end, quint16(archiveComment.size()));
  end += archiveComment;
  if (!out.write(central) || !out.write(end) || !out.commit()) return failure(writeFailed());
  if (progress) progress(1.0);
  return {};
}

// Gives the finished archive its second name, the JAR: a hard link to the archive where the file
// system allows, else a copy, put in place by rename. Both names are only ever replaced by
// rename, never written in place, so a later build cannot change a JAR already made.
WriteResult makeJar(const QString& archive, const QString& jar) {
  FileReplacement file(jar);
  WriteResult r = file.takeFrom(archive);
  if (r) r = file.commit();
  return r;
}

// Fills `archive` from `reader` (the same file to fill in place) and gives it the JAR's name.
ArchiveResult fillAndLink(const QString& reader, const QString& archive, const QString& bookFolder,
                          const QString& jar, const ArchiveProgress& progress, const QString& book) {
  ArchiveResult result = fill(reader, archive, joinPath(bookFolder, QStringLiteral("bin/manifest.mf")),
                              joinPath(bookFolder, QStringLiteral("res")), progress, book);
  if (!result) return result;
  if (const WriteResult r = makeJar(archive, jar); !r)
    return failure(QStringLiteral("无法写入电子书文件：%1\n%2").arg(jar, r.error));
  result.jar = jar;
  return result;
}

bool isJarName(const QString& name) { return isPlainName(name + QStringLiteral(".jar")); }

}  // namespace

std::optional<QString> bookBeyondLimits(const BookMeasure& m, const QString& book) {
  const QString what = book.isEmpty() ? QStringLiteral("电子书") : QStringLiteral("电子书“%1”").arg(book);
  if (m.entries > kMaxBookEntries)
    return QStringLiteral("%1太大：会有 %2 个章节（每个章节两个文件），连同其他文件共 %3 个文件，超过了电子书最多 %4 个文件的限制。"
                          "请把每章字数加大，或把文字分成几本书编译。")
        .arg(what)
        .arg(m.chapters)
        .arg(m.entries)
        .arg(kMaxBookEntries);
  if (m.bytes > kMaxBookBytes)
    return QStringLiteral("%1太大：共有 %2 字节（约 %3 GiB），超过了电子书最多 %4 字节（3.75 GiB）的限制。"
                          "请把文字分成几本书编译。")
        .arg(what)
        .arg(m.bytes)
        .arg(double(m.bytes) / double(1LL << 30), 0, 'f', 2)
        .arg(kMaxBookBytes);
  return std::nullopt;
}

std::optional<ReaderArchive> readReaderArchive(const QString& path) {
  ZipHandle zip = openZip(path, ZIP_RDONLY);
  if (!zip) return std::nullopt;
  ReaderArchive reader;
  reader.size = QFileInfo(path).size();
  QSet<QByteArray> seen;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (!raw) return std::nullopt;
    const QByteArray name(raw);
    if (isManifestName(name) || seen.contains(name)) continue;
    seen.insert(name);
    reader.names.append(name);
  }
  return reader;
}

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
                     joinPath(bookFolder, QStringLiteral("bin/") + jarName + ".jar"), progress, jarName);
}

ArchiveResult buildInPlaceBookJar(const QString& bookFolder, const QString& jarName,
                                  const ArchiveProgress& progress) {
  if (!isJarName(jarName)) return failure(QStringLiteral("电子书文件名无效：") + jarName);
  const QString archive = joinPath(bookFolder, QStringLiteral("templete/vizivo.zip"));
  return fillAndLink(archive, archive, bookFolder,
                     joinPath(bookFolder, QStringLiteral("templete/") + jarName + ".jar"), progress, jarName);
}

}  // namespace qelda
