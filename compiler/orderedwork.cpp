/*
 * Runs independent per-index jobs on a small thread pool while the calling thread takes their
 * results strictly in index order. Workers claim indexes from the atomic `next` counter, run
 * prepare, and set done[i] under the mutex. The caller walks i upward, waiting on `ready` with a
 * 20 ms timeout so that `waiting` keeps running, and then calls take. A false take sets `stop`,
 * after which the caller waits, still running `waiting`, until `running` falls to zero and joins
 * every thread.
 */
#include "orderedwork.h"

#include "bookarchive.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qelda {

unsigned defaultBookWorkers() { return unsigned(std::max(1, QThread::idealThreadCount())); }

bool runInOrder(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& prepare,
                const std::function<bool(std::size_t)>& take, const std::function<void()>& waiting) {
  // With one worker or none, everything stays on the calling thread: waiting, prepare and take
  // alternate for each index.
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (waiting) waiting();
      prepare(i);
      if (!take(i)) return false;
    }
    return true;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex m;
  std::condition_variable ready;
  std::vector<char> done(count, 0);
  std::size_t running = 0;  // workers that have not returned
  const auto work = [&] {
    // Each worker makes whole books: their archives start no threads of their own.
    setArchiveThreadsOnThisThread(0);
    for (;;) {
      if (stop.load()) break;
      const std::size_t i = next.fetch_add(1);
      if (i >= count) break;
      prepare(i);
      {
        std::lock_guard<std::mutex> lock(m);
        done[i] = 1;
      }
      ready.notify_all();
    }
    {
      std::lock_guard<std::mutex> lock(m);
      --running;
    }
    ready.notify_all();
  };
  std::vector<std::thread> threads;
  // There are never more threads than items; for count 0 no thread starts, both loops are skipped
  // and the result is true.
  const std::size_t n = std::min<std::size_t>(workers, count);
  threads.reserve(n);
  running = n;
  for (std::size_t t = 0; t < n; ++t) threads.emplace_back(work);

  bool ok = true;
  for (std::size_t i = 0; i < count && ok; ++i) {
    std::unique_lock<std::mutex> lock(m);
    while (!done[i]) {
      ready.wait_for(lock, std::chrono::milliseconds(20));
      if (done[i] || !waiting) continue;
      lock.unlock();
      waiting();
      lock.lock();
    }
    lock.unlock();
    ok = take(i);
  }
  // No book starts after this; those being made are waited for with the window's events running.
  stop.store(true);
  {
    std::unique_lock<std::mutex> lock(m);
    while (running > 0) {
      ready.wait_for(lock, std::chrono::milliseconds(20));
      if (running == 0 || !waiting) continue;
      lock.unlock();
      waiting();
      lock.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  return ok;
}

}  // namespace qelda
