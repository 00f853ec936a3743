#pragma once
// Kills a save at each of its file-changing calls in turn, as a crash, a kill -9 or a pulled
// card would stop it.
//
// A test program that links `qelda_killpoints` has the libc calls that change a folder or put
// bytes on the disk (rename, renameat, renameat2, link, linkat, symlink, unlink, unlinkat,
// mkdir, rmdir, fsync, fdatasync, syncfs, sync) wrapped: the wrappers are in the program itself,
// so they stand in front of libc for our libraries and for Qt, SQLite and every other library
// the program loads. They only count while a save runs in a child made by `runKilledAt`.
//
//   const int points = countKillPoints([&] { save(); });      // the calls one whole save makes
//   for (int n = 1; n <= points; ++n) {
//     prepare();
//     ASSERT_TRUE(runKilledAt(n, [&] { save(); }));            // killed just before call n
//     nextCommand();  // the next run on that folder: it must put everything right
//     check();
//   }
#include <functional>

namespace qelda::test {

// Runs `save` in a forked child and returns how many counted calls it made (-1 when the child
// failed to report, e.g. it crashed by itself).
int countKillPoints(const std::function<void()>& save);

// Runs `save` in a forked child that is killed with SIGKILL just before its n-th counted call
// (1-based), so that call never happens. True when the child died there; false when the save
// ended before its n-th call or the child died otherwise.
bool runKilledAt(int n, const std::function<void()>& save);

// The n-th counted call of the last countKillPoints() run as one line, the call and its paths
// ("rename /d/.qtab /d/b.jar", "fsync /d/.qtab", "syncfs /d", "unlink /d/x"; renameat and
// renameat2 are "rename", fdatasync is "fsync"): for a failing assertion's message, and for
// checking the order of a save's calls (each temporary synced before its rename).
const char* killPointName(int n);

}  // namespace qelda::test
