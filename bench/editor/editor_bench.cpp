// A book project of 5000 chapters: reopening it, adding one chapter, deleting chapter 1 (about
// 20000 renames) beside a shell loop of `mv` doing the same renames, and deleting the project
// beside `rm -rf`; and the stored-book list of a database holding 10000 books.
// Targets: reopen < 1 s, add < 50 ms, renumbering and project delete no slower than the shell,
// list < 100 ms.
#include "benchsupport.h"
#include "windowbenchmain.h"

#include "common/paths.h"
#include "editor/bookdatabase.h"
#include "editor/bookproject.h"
#include "editor/openform.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace qelda;

constexpr int kChapters = 5000;

// The master copy of the book: made once through the editor's own calls.
QString master() {
  // The lambda runs once per process on the first call. It writes the template files, creates the
  // project and adds 5000 chapters; any set-up failure aborts.
  static const QString name = [] {
    const QString root = bench::benchHome();
    bench::writeOrAbort(root + "/0Vizivo/classes/vizivo1.0.zip", "zip");
    bench::writeOrAbort(root + "/0Vizivo/templete/manifest1.0.mf", "MIDlet-Name: ~\r\nMIDlet-1: ~, /logo.png, Vizivo\r\n");
    bench::writeOrAbort(root + "/0Vizivo/templete/vizivo1.0.jad", "MIDlet-Name: *\r\n");
    NewBook book{"master", QString::fromUtf8("书名"), "a", "r", false, {}, {}, false};
    if (createBookProject(book)) std::abort();
    BookChapters chapters("master");
    // Each chapter body is a heading line followed by 1000 copies of one character.
    const QString body = QString::fromUtf8("第一章\r\n") + QString(1000, QChar(0x6587));
    for (int i = 1; i <= kChapters; ++i)
      if (!chapters.add(QString::fromUtf8("第%1章").arg(i), body)) std::abort();
    return QStringLiteral("master");
  }();
  return name;
}

// A fresh copy of the master book under `name`.
void copyBook(const QString& name) {
  // Calling master first makes sure the master folder exists. The copy is removed before `cp -a`,
  // because copying onto an existing folder would place master inside it.
  master();
  const QString root = bench::benchHome();
  if (!bench::runShell("rm -rf '" + root + "/" + name + "' && cp -a '" + root + "/master' '" + root + "/" + name + "'")
           .ok)
    std::abort();
}

void BM_ReopenBook(benchmark::State& state) {
  // Reading the title and entries leaves the master book unchanged, so every iteration sees the
  // same 5000 entries.
  const BookChapters book(master());
  qsizetype entries = 0;
  for (auto _ : state) {
    const std::optional<QString> title = book.title();
    const std::optional<QStringList> e = book.entries();
    if (!title || !e) state.SkipWithError("reopen failed");
    // The counter reports the last iteration's entry count; a failed read gives 0.
    entries = e ? e->size() : 0;
  }
  state.counters["entries"] = double(entries);
}

void BM_AddOneChapter(benchmark::State& state) {
  const BookChapters book(master());
  const QString body = QString(2000, QChar(0x6587));
  for (auto _ : state) {
    const ChapterResult r = book.add("new", body);
    if (!r) state.SkipWithError("add failed");
    state.PauseTiming();
    // The new chapter must be number 5001. Removing it outside the timer brings the book back to
    // 5000 chapters for the next add.
    if (r.number != kChapters + 1 || !book.remove(r.number)) state.SkipWithError("remove failed");
    state.ResumeTiming();
  }
}

void BM_DeleteFirstChapter(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // remove(1) renumbers the chapters, so each iteration needs a fresh, untimed copy.
    copyBook("ours");
    const BookChapters book("ours");
    state.ResumeTiming();
    if (!book.remove(1)) state.SkipWithError("delete failed");
  }
  // A fixed figure rather than a count: chapters 2 to 5000 each have a text and a title in two
  // folders, so 4 × 4999 = 19996 renames.
  state.counters["renames"] = 4.0 * (kChapters - 1);
}

void BM_DeleteFirstChapterShellMv(benchmark::State& state) {
  const QString root = bench::benchHome();
  for (auto _ : state) {
    // The copy happens inside the loop, but with manual time only run.seconds is recorded.
    copyBook("shell");
    const QString dir = root + "/shell";
    // The script removes chapter 1's four files, then shifts each k.txt and titlek.txt down to k-1
    // until no k.txt is left. `mv -n` never overwrites an existing file.
    const bench::ChildRun run = bench::runShell(
        "cd '" + dir + "' && rm -f gb2312/1.txt res/1.txt gb2312/title1.txt res/title1.txt && "
        "for g in res gb2312; do k=2; while [ -e $g/$k.txt ]; do j=$((k-1)); mv -n $g/$k.txt $g/$j.txt; "
        "[ -e $g/title$k.txt ] && mv -n $g/title$k.txt $g/title$j.txt; k=$((k+1)); done; done");
    if (!run.ok) state.SkipWithError("mv loop failed");
    state.SetIterationTime(run.seconds);
  }
  state.counters["renames"] = 4.0 * (kChapters - 1);
}

void BM_DeleteProject(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    copyBook("ours");
    state.ResumeTiming();
    // Only the Removed result counts as success.
    if (removeProjectFolder("ours") != RemoveResult::Removed) state.SkipWithError("delete failed");
  }
}

void BM_DeleteProjectRmRf(benchmark::State& state) {
  const QString root = bench::benchHome();
  for (auto _ : state) {
    copyBook("shell");
    const bench::ChildRun run = bench::runShell("rm -rf '" + root + "/shell'");
    if (!run.ok) state.SkipWithError("rm failed");
    state.SetIterationTime(run.seconds);
  }
}

void fillDatabase() {
  // The static initialiser appends book0 to book9999 once per process, so every benchmark that
  // calls this shares one filled database.
  static const bool done = [] {
    for (int i = 0; i < 10000; ++i)
      if (!bookdb::append(QStringLiteral("book%1").arg(i))) std::abort();
    return true;
  }();
  (void)done;
}

void BM_ListDatabase(benchmark::State& state) {
  fillDatabase();
  qsizetype rows = 0;
  for (auto _ : state) {
    const std::optional<QList<bookdb::Row>> r = bookdb::list();
    rows = r ? r->size() : 0;
  }
  state.counters["books"] = double(rows);
}

void BM_StoredBookWindow(benchmark::State& state) {
  fillDatabase();
  int rows = 0;
  for (auto _ : state) {
    // A new window is built each iteration, so the time includes loading the stored-book list into
    // the "Booklist" widget.
    OpenForm window;
    rows = window.findChild<QListWidget*>("Booklist")->count();
  }
  state.counters["books"] = rows;
}

BENCHMARK(BM_ReopenBook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddOneChapter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteFirstChapter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteFirstChapterShellMv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DeleteProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteProjectRmRf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ListDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredBookWindow)->Unit(benchmark::kMillisecond);

}  // namespace

// runWindowBenchmarks sets the offscreen platform and the program folder before creating the
// QApplication.
int main(int argc, char** argv) { return qelda::bench::runWindowBenchmarks(argc, argv); }
