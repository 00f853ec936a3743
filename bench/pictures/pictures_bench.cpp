// The picture windows on a working folder of 2000 illustrations: opening the insertion window,
// deleting picture 1 (about 4000 renames) beside a shell loop of `mv` doing the same renames,
// and the position picker on a 5 MB chapter (load, caret at the end).
// Targets: open and delete < 1 s, picker < 2 s.
#include "benchsupport.h"
#include "windowbenchmain.h"

#include "common/codepage.h"
#include "common/paths.h"
#include "common/textfiles.h"
#include "editor/pictureforms.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace qelda;

constexpr int kPictures = 2000;

// A master copy of res: one chapter of 5 MB and 2000 illustrations, made once.
QString master() {
  // The lambda builds the master once per process. It saves the chapter title, writes the 5 MiB
  // chapter, then writes 2000 PNG files of 4096 bytes, each with its caption file.
  static const QString dir = [] {
    const QString res = bench::benchHome() + "/master";
    QDir().mkpath(res);
    if (!saveToMF(QString::fromUtf8("第一章 字节:5000000"), res + "/title1.txt")) std::abort();
    QByteArray body;
    const QByteArray line = cp936::encode(QString(78, QChar(0x6587))) + "\r\n";
    while (body.size() < 5 * 1024 * 1024) body += line;
    bench::writeOrAbort(res + "/1.txt", body);
    const QByteArray png(4096, 'p');
    for (int n = 1; n <= kPictures; ++n) {
      bench::writeOrAbort(res + QStringLiteral("/%1.png").arg(n), png);
      if (!saveToUTF(QString::fromUtf8("第一章 字节:5000000*插图%1").arg(n), res + QStringLiteral("/pic%1.txt").arg(n)))
        std::abort();
    }
    return res;
  }();
  return dir;
}

QString workRes() { return joinPath(workFolder(), "res"); }

void freshWorkFolder() {
  const QString res = workRes();
  // Removing res first keeps `cp -a` from nesting master inside an old copy; `mkdir -p` creates
  // the parent folder if it is missing.
  if (!bench::runShell("rm -rf '" + res + "' && mkdir -p '" + QFileInfo(res).path() + "' && cp -a '" + master() +
                       "' '" + res + "'")
           .ok)
    std::abort();
}

void BM_OpenAddPicForm(benchmark::State& state) {
  // The copy is made once; each iteration opens a new window on the same folder.
  freshWorkFolder();
  int rows = 0;
  for (auto _ : state) {
    AddPicForm window;
    rows = window.findChild<QTreeWidget*>("ListView1")->topLevelItemCount();
  }
  // Only the last iteration's row count is checked against the 2000 pictures.
  if (rows != kPictures) state.SkipWithError("wrong row count");
  state.counters["rows"] = rows;
}

void BM_DeletePicture1(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Deleting picture 1 renumbers the rest, so every iteration starts from a fresh, untimed copy.
    freshWorkFolder();
    state.ResumeTiming();
    if (!deletePicture(workRes(), PictureKind::Illustration, 1)) state.SkipWithError("delete failed");
  }
  // Pictures 2 to 2000 each have a PNG and a caption file: 2 × 1999 = 3998 renames.
  state.counters["renames"] = 2.0 * (kPictures - 1);
}

void BM_DeletePicture1ShellMv(benchmark::State& state) {
  for (auto _ : state) {
    // The copy runs inside the loop, but only the shell's run.seconds is recorded as the iteration
    // time.
    freshWorkFolder();
    // The script removes picture 1's two files, then shifts each k.png and pick.txt down to k-1
    // until no k.png remains.
    const bench::ChildRun run = bench::runShell(
        "cd '" + workRes() + "' && rm -f 1.png pic1.txt && k=2; while [ -e $k.png ]; do j=$((k-1)); "
        "mv -n $k.png $j.png; [ -e pic$k.txt ] && mv -n pic$k.txt pic$j.txt; k=$((k+1)); done");
    if (!run.ok) state.SkipWithError("mv loop failed");
    state.SetIterationTime(run.seconds);
  }
  state.counters["renames"] = 2.0 * (kPictures - 1);
}

void BM_PickerOn5MB(benchmark::State& state) {
  freshWorkFolder();
  qint64 position = 0;
  for (auto _ : state) {
    // Each iteration loads chapter 1 into a new picker; moving the caret to the end makes
    // position() report the offset at the end of the 5 MB text.
    SelectWordNumForm picker(workRes(), 1);
    auto* box = picker.findChild<QPlainTextEdit*>("SelectWordNumTextBox");
    box->moveCursor(QTextCursor::End);
    position = picker.position();
  }
  state.counters["position"] = double(position);
}

BENCHMARK(BM_OpenAddPicForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeletePicture1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeletePicture1ShellMv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PickerOn5MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// This is the same offscreen main as the editor benchmarks, so QELDA_HOME points at the run's
// temporary folder.
int main(int argc, char** argv) { return qelda::bench::runWindowBenchmarks(argc, argv); }
