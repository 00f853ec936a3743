#pragma once
// Work on many independent books: each book's part that touches no window runs on worker
// threads, and the caller takes the results on its own thread in list order, so that what the
// user sees (messages, the stop at the first failure, the files delivered) is what one book
// after another would give.
#include <cstddef>
#include <functional>

namespace qelda {

// The number of workers a many-book job uses by default: one per core.
unsigned defaultBookWorkers();

// Runs prepare(i) for every i in [0, count) on `workers` threads (one or none: on the calling
// thread, one after another), and take(i) on the calling thread in order of i, each once prepare(i) has
// returned. The first take() that answers false ends the work: no prepare() starts after it,
// those running are waited for, and no later take() runs. While it waits (for a prepare() to
// end, also for those still running after the end), `waiting` runs on the calling thread (the
// window's events). prepare() must not touch windows. True when every
// take() answered true.
bool runInOrder(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& prepare,
                const std::function<bool(std::size_t)>& take, const std::function<void()>& waiting);

}  // namespace qelda
