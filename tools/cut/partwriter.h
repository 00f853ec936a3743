#pragma once
// Writes a cut's parts on a thread of its own while the text is still being read and counted, so
// that making the part files and counting the characters go on side by side. The parts come in
// batches of bytes with the places where parts end; at most a few batches wait at a time, so
// memory stays bounded whatever the text's size.
#include "partfiles.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qelda::cut {

class PartWriter {
 public:
  // Bytes of one or more parts: part after part, each complete part ending at one of `ends`; the
  // bytes after the last end begin (or go on with) a part that the next batch completes.
  struct Batch {
    QByteArray bytes;
    std::vector<qsizetype> ends;
  };

  PartWriter(const QString& folder, const QString& base);
  ~PartWriter();  // stops writing; an uncommitted cut removes its temporaries
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // Hands a batch over (waiting while too many are queued) and gives back an empty one with room.
  void put(Batch& batch);
  // True once a part could not be written; the parts after it are not written.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // Waits until every batch is written. The first failure, or success.
  WriteResult finish();
  // The part the failure of finish() is about.
  int failedPart() const { return failedPart_; }
  // The parts written, for their commit; after finish().
  PartFiles& files() { return files_; }

 private:
  void run();
  void write(const Batch& batch);

  static constexpr size_t kQueued = 4;

  PartFiles files_;
  bool open_ = false;  // a part has been started and not ended
  WriteResult error_;
  int failedPart_ = 0;
  std::atomic<bool> failed_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queue_;
  std::vector<Batch> spare_;  // written batches, their room kept for the next ones
  bool done_ = false;         // no more batches come
  bool inline_ = false;       // written on the caller's thread
  std::thread thread_;
};

}  // namespace qelda::cut
