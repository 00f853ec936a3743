// The many-books runner: a take that fails ends the work, and no book begins after it.
#include "compiler/orderedwork.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

using namespace qelda;

// Every prepare but the first waits until the failed take has returned and the runner waits
// for what is still running: only the books begun before the failure are made, however many
// are left, and no later take runs.
TEST(RunInOrder, AFailedTakeStopsThePreparesNotYetBegun) {
  for (const unsigned workers : {1u, 2u, 4u}) {
    constexpr std::size_t kCount = 200;
    std::mutex m;
    std::condition_variable opened;
    bool open = false;
    bool failed = false;
    std::set<std::size_t> begun, taken;
    const bool ok = runInOrder(
        kCount, workers,
        [&](std::size_t i) {
          std::unique_lock<std::mutex> lock(m);
          begun.insert(i);
          if (i > 0) opened.wait(lock, [&] { return open; });
        },
        [&](std::size_t i) {
          std::lock_guard<std::mutex> lock(m);
          taken.insert(i);
          failed = i == 0;
          return !failed;
        },
        [&] {
          std::lock_guard<std::mutex> lock(m);
          if (!failed) return;
          open = true;
          opened.notify_all();
        });
    EXPECT_FALSE(ok) << workers;
    EXPECT_EQ(taken, std::set<std::size_t>{0}) << workers;
    // The failed book, and at most one more on each worker, begun while it was made.
    ASSERT_FALSE(begun.empty());
    EXPECT_EQ(*begun.begin(), 0u);
    EXPECT_LE(*begun.rbegin(), std::size_t(workers == 1 ? 0 : workers)) << workers << " workers began " << begun.size();
  }
}
