// Reading a code page 936 text line by line, decoded, beside iconv converting the same file.
// Each benchmark's argument is the file size in MiB; peak_rss_kb is the peak resident set of a
// fresh process doing one pass (ours: this program started with --one-pass; iconv itself).
#include "benchsupport.h"

#include "common/linereader.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace qelda;

bool readAllLines(const QString& path, std::int64_t* units) {
  LineReader reader(path);
  if (!reader.isOpen()) return false;
  QString line;
  std::int64_t n = 0;
  while (reader.readLine(line)) n += line.size() + 2;
  *units = n;
  return reader.error().isEmpty();
}

void BM_LineReader(benchmark::State& state) {
  const QString path = bench::gbkTextOfSize(state.range(0));
  std::int64_t units = 0;
  for (auto _ : state) {
    if (!readAllLines(path, &units)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["utf16_units"] = static_cast<double>(units);
  state.counters["peak_rss_kb"] =
      static_cast<double>(bench::runSelf({"--one-pass", path}).peakRssKb);
}

void BM_Iconv(benchmark::State& state) {
  const QString path = bench::gbkTextOfSize(state.range(0));
  long rss = 0;
  for (auto _ : state) {
    const bench::ChildRun run = bench::runShell("iconv -f CP936 -t UTF-8 '" + path + "' >/dev/null");
    if (!run.ok) state.SkipWithError("iconv failed");
    state.SetIterationTime(run.seconds);
    rss = run.peakRssKb;
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["peak_rss_kb"] = static_cast<double>(rss);
}

}  // namespace

BENCHMARK(BM_LineReader)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Iconv)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--one-pass") == 0) {
    std::int64_t units = 0;
    return readAllLines(QString::fromLocal8Bit(argv[2]), &units) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
