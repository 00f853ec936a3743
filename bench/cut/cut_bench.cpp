// Cutting a 50 MiB code page 936 text into parts of 500 characters, beside
// `iconv -f CP936 -t UTF-8 | split -C 1500` (1,500 bytes of UTF-8 are about 500 Chinese
// characters) on the same file. peak_rss_kb is the peak resident set of a fresh process doing
// one cut (ours: this program started with --one-pass; the pipeline: its largest process).
#include "benchsupport.h"

#include "tools/cut/cut.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace qelda;

QString emptyFolder(const QString& name) {
  const QString dir = QDir::tempPath() + "/qelda-bench/" + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

bool cutOnce(const QString& source, const QString& folder, int* parts) {
  const cut::CutResult r = cut::cutFile({source, folder, "500", "part"});
  if (parts) *parts = r.parts;
  return r.outcome == cut::Outcome::Done;
}

void BM_Cut(benchmark::State& state) {
  const QString path = bench::gbkTextOfSize(state.range(0));
  int parts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString out = emptyFolder("cut-ours");
    state.ResumeTiming();
    if (!cutOnce(path, out, &parts)) state.SkipWithError("cut failed");
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["parts"] = parts;
  const QString out = emptyFolder("cut-ours");
  state.counters["peak_rss_kb"] = static_cast<double>(bench::runSelf({"--one-pass", path, out}).peakRssKb);
}

void BM_IconvSplit(benchmark::State& state) {
  const QString path = bench::gbkTextOfSize(state.range(0));
  long rss = 0;
  QString out;
  for (auto _ : state) {
    state.PauseTiming();
    out = emptyFolder("cut-split");
    state.ResumeTiming();
    const bench::ChildRun run = bench::runShell("iconv -f CP936 -t UTF-8 '" + path + "' | split -C 1500 -a 6 - '" +
                                                out + "/part'");
    if (!run.ok) state.SkipWithError("iconv | split failed");
    state.SetIterationTime(run.seconds);
    rss = run.peakRssKb;
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["parts"] = static_cast<double>(QDir(out).count() - 2);
  state.counters["peak_rss_kb"] = static_cast<double>(rss);
}

}  // namespace

BENCHMARK(BM_Cut)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IconvSplit)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--one-pass") == 0)
    return cutOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), nullptr) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
