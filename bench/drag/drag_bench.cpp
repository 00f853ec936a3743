// Saving a dropped text of 50 MiB (code page 936 size) as drag does, beside
// `iconv -f UTF-8 -t CP936` writing the same text. Ours starts from the text in memory, as a
// drop hands it over, and includes making lone LFs CR LF; iconv reads the text from a UTF-8
// file (in the page cache after the first run).
#include "benchsupport.h"

#include "common/codepage.h"
#include "tools/drag/dragsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

using namespace qelda;

QString benchFolder() {
  const QString dir = QDir::tempPath() + "/qelda-bench/drag";
  QDir().mkpath(dir);
  return dir;
}

// The generated text as a drop would bring it, and the same text as a UTF-8 file for iconv.
const QString& droppedText(std::int64_t megabytes, QString* utf8Path = nullptr) {
  static QString text;
  static QString path;
  if (text.isEmpty()) {
    QFile in(bench::gbkTextOfSize(megabytes));
    if (in.open(QIODevice::ReadOnly)) text = cp936::decode(in.readAll());
    path = benchFolder() + "/dropped-utf8.txt";
    QFile out(path);
    if (out.open(QIODevice::WriteOnly)) out.write(text.toUtf8());
  }
  if (utf8Path) *utf8Path = path;
  return text;
}

// What a save does: the check for characters the code page lacks, then the file written.
void BM_DragSave(benchmark::State& state) {
  const QString& text = droppedText(state.range(0));
  const QString target = benchFolder() + "/book.txt";
  for (auto _ : state) {
    if (drag::checkText(text).unmappable != 0) state.SkipWithError("unexpected characters");
    if (!drag::replaceFile(target, text)) state.SkipWithError("save failed");
  }
  const qint64 size = QFileInfo(target).size();
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_mb"] = double(size) / (1 << 20);
}

void BM_DragAutoSave(benchmark::State& state) {
  const QString& text = droppedText(state.range(0));
  const QString folder = benchFolder() + "/auto";
  for (auto _ : state) {
    state.PauseTiming();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    state.ResumeTiming();
    if (drag::checkText(text).unmappable != 0) state.SkipWithError("unexpected characters");
    if (!drag::saveNumbered(folder, "book", text)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * QFileInfo(folder + "/book1.txt").size());
}

void BM_Iconv(benchmark::State& state) {
  QString utf8;
  droppedText(state.range(0), &utf8);
  const QString target = benchFolder() + "/iconv.txt";
  for (auto _ : state) {
    const bench::ChildRun run = bench::runShell("iconv -f UTF-8 -t CP936 '" + utf8 + "' > '" + target + "'");
    if (!run.ok) state.SkipWithError("iconv failed");
    state.SetIterationTime(run.seconds);
  }
  state.SetBytesProcessed(state.iterations() * QFileInfo(target).size());
  state.counters["file_mb"] = double(QFileInfo(target).size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_DragSave)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DragAutoSave)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Iconv)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();


BENCHMARK_MAIN();
