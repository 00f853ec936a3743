/*
 * Passes batches from the reading thread to a writer thread through a queue of at most kQueued
 * batches. The writer thread takes them in order and writes them into PartFiles, starting, filling
 * and ending parts at each batch's ends. Written batches come back as spares, so their buffers are
 * reused. When no thread can be made, put() writes each batch on the caller's thread. After the
 * first failure, later batches are passed over unwritten, and finish() comes before files() is
 * committed.
 */
#include "partwriter.h"

#include <system_error>

namespace qelda::cut {

PartWriter::PartWriter(const QString& folder, const QString& base) : files_(folder, base) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    inline_ = true;  // no thread to be had: each batch is written as it is handed over
  }
}

PartWriter::~PartWriter() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    // Batches still queued are dropped so the thread returns without writing them; files_ then
    // removes the temporaries of the uncommitted cut.
    queue_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PartWriter::put(Batch& batch) {
  if (inline_) {
    if (!failed()) write(batch);
    batch.bytes.resize(0);
    batch.ends.clear();
    return;
  }
  std::unique_lock lock(mutex_);
  // Blocks while kQueued batches wait, which keeps memory bounded; run() notifies after each pop.
  changed_.wait(lock, [this] { return queue_.size() < kQueued; });
  queue_.push_back(std::move(batch));
  if (!spare_.empty()) {
    batch = std::move(spare_.back());
    spare_.pop_back();
  } else {
    batch = Batch{};
  }
  batch.bytes.resize(0);
  batch.ends.clear();
  lock.unlock();
  changed_.notify_all();
}

WriteResult PartWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  return error_;
}

void PartWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || done_; });
    if (queue_.empty()) return;
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    changed_.notify_all();
    if (!failed()) write(batch);
    lock.lock();
    if (spare_.size() < kQueued) spare_.push_back(std::move(batch));
  }
}

void PartWriter::write(const Batch& batch) {
  const char* bytes = batch.bytes.constData();
  qsizetype at = 0;
  const auto fail = [this](const WriteResult& r) {
    error_ = r;
    failedPart_ = files_.parts();
    failed_.store(true, std::memory_order_release);
  };
  const auto put = [&](qsizetype to) {
    WriteResult r;
    // A part left open by the previous batch goes on; otherwise a new part is started, even when
    // no bytes follow.
    if (!open_) r = files_.start();
    open_ = true;
    if (r && to > at) r = files_.write(bytes + at, to - at);
    at = to;
    if (!r) fail(r);
    return r.ok;
  };
  for (const qsizetype end : batch.ends) {
    if (!put(end)) return;
    // Cleared before end(), so the next put() starts a new part.
    open_ = false;
    if (WriteResult r = files_.end(); !r) return fail(r);
  }
  // Trailing bytes stay in an open part that a later batch completes: with 10 bytes and ends {4},
  // bytes 4 to 10 begin part two.
  if (at < batch.bytes.size()) put(batch.bytes.size());
}

}  // namespace qelda::cut
