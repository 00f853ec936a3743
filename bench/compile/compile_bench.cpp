// Compiling and packing a code page 936 novel split at 10000 characters, beside the pipeline
// iconv | split | zip (and the same with zip -1) on the same file.
//
//   compile_bench                        Google Benchmark runs; the argument is the size in MiB,
//                                        peak_rss_kb the peak resident set of a fresh process
//                                        doing one compile and pack, jar_bytes the JAR's size.
//   compile_bench --one-pass NOVEL [--size-to FILE]
//                                        one compile and pack of NOVEL in a fresh program folder;
//                                        exit status 0 on success; FILE gets the JAR's size.
//   compile_bench --table NOVEL [--rounds N] [--baseline PROGRAM]
//                                        the side-by-side table: every round runs ours (a fresh
//                                        process), PROGRAM --one-pass (another build of this
//                                        benchmark, e.g. from main) and both pipelines in turn,
//                                        rotating the order; medians of the rounds.
#include "bench/compile/novelcompile.h"
#include "benchsupport.h"

#include "common/paths.h"
#include "common/txtlistentry.h"
#include "compiler/bookarchive.h"
#include "compiler/compile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace qelda;

// One compile and pack in a fresh program folder; the JAR's size, or -1 on any failure.
qint64 compileAndPack(const QString& novel) {
  QTemporaryDir home;
  QElapsedTimer t; t.start();
  if (!bench::compileNovel(novel, home.path())) return -1;
  const qint64 a = t.nsecsElapsed();
  const ArchiveResult r = buildFreshBookJar(workFolder(), "book");
  if (qEnvironmentVariableIsSet("SPEED_DEBUG")) std::fprintf(stderr, "compile %.3f pack %.3f\n", a/1e9, (t.nsecsElapsed()-a)/1e9);
  return r.ok ? QFileInfo(r.jar).size() : -1;
}

QString pipeline(const QString& novel, const QString& dir, const char* zip) {
  return "cd '" + dir + "' && iconv -f CP936 -t UTF-8 '" + novel + "' | split -C 20000 - part && " + zip +
         " book.zip part*";
}

void BM_CompileAndPack(benchmark::State& state) {
  const QString novel = bench::gbkTextOfSize(state.range(0));
  qint64 jar = 0;
  for (auto _ : state)
    if ((jar = compileAndPack(novel)) < 0) state.SkipWithError("compile failed");
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["jar_bytes"] = static_cast<double>(jar);
  state.counters["peak_rss_kb"] = static_cast<double>(bench::runSelf({"--one-pass", novel}).peakRssKb);
}

void runPipeline(benchmark::State& state, const char* zip) {
  const QString novel = bench::gbkTextOfSize(state.range(0));
  long rss = 0;
  qint64 size = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    const bench::ChildRun run = bench::runShell(pipeline(novel, dir.path(), zip));
    if (!run.ok) state.SkipWithError("pipeline failed");
    state.SetIterationTime(run.seconds);
    rss = run.peakRssKb;
    size = QFileInfo(dir.filePath("book.zip")).size();
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["jar_bytes"] = static_cast<double>(size);
  state.counters["peak_rss_kb"] = static_cast<double>(rss);
}

void BM_IconvSplitZip(benchmark::State& state) { runPipeline(state, "zip -q"); }
void BM_IconvSplitZip1(benchmark::State& state) { runPipeline(state, "zip -q -1"); }

// --- the side-by-side table ---------------------------------------------------------------

struct Column {
  explicit Column(const char* name) : label(name) {}
  const char* label;
  std::vector<double> seconds;
  long peakRssKb = 0;
  qint64 bytes = 0;
  bool failed = false;
  double median() const {
    if (seconds.empty()) return 0;
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
};

qint64 readSize(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
}

// Runs `program --one-pass novel --size-to <file>` as a fresh process.
void timeOnePass(Column& c, const QString& program, const QString& novel) {
  QTemporaryDir dir;
  const QString sizeFile = dir.filePath("size");
  const bench::ChildRun run =
      program.isEmpty() ? bench::runSelf({"--one-pass", novel, "--size-to", sizeFile})
                        : bench::runShell("'" + program + "' --one-pass '" + novel + "' --size-to '" + sizeFile + "'");
  if (!run.ok) c.failed = true;
  c.seconds.push_back(run.seconds);
  c.peakRssKb = std::max(c.peakRssKb, run.peakRssKb);
  c.bytes = readSize(sizeFile);
}

void timePipeline(Column& c, const QString& novel, const char* zip) {
  QTemporaryDir dir;
  const bench::ChildRun run = bench::runShell(pipeline(novel, dir.path(), zip));
  if (!run.ok) c.failed = true;
  c.seconds.push_back(run.seconds);
  c.peakRssKb = std::max(c.peakRssKb, run.peakRssKb);
  c.bytes = QFileInfo(dir.filePath("book.zip")).size();
}

int table(const QString& novel, int rounds, const QString& baseline) {
  if (!QFileInfo(novel).isFile()) {
    std::fprintf(stderr, "no such file: %s\n", qPrintable(novel));
    return 1;
  }
  Column ours{"ours (compile + pack)"}, base{"baseline --one-pass"}, zipQ{"iconv | split -C 20000 | zip -q"},
      zip1{"same with zip -1"};
  std::vector<Column*> order{&ours, &zipQ, &zip1};
  if (!baseline.isEmpty()) order.insert(order.begin() + 1, &base);
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < order.size(); ++k) {
      Column* c = order[(k + size_t(round)) % order.size()];
      if (c == &ours) timeOnePass(ours, {}, novel);
      else if (c == &base) timeOnePass(base, baseline, novel);
      else if (c == &zipQ) timePipeline(zipQ, novel, "zip -q");
      else timePipeline(zip1, novel, "zip -q -1");
    }
  }
  std::printf("%s, %.1f MiB, %d rounds, medians\n", qPrintable(QFileInfo(novel).fileName()),
              double(QFileInfo(novel).size()) / (1 << 20), rounds);
  std::printf("%-34s %9s %12s %11s %14s %14s\n", "work", "seconds", "peak RSS MB", "bytes", "ours / this",
              "ours JAR / this");
  for (const Column* c : order) {
    std::printf("%-34s %9.3f %12.1f %11lld %14.2f %14.4f%s\n", c->label, c->median(), c->peakRssKb / 1024.0,
                static_cast<long long>(c->bytes), ours.median() / c->median(),
                c->bytes > 0 ? double(ours.bytes) / double(c->bytes) : 0.0, c->failed ? "  FAILED" : "");
  }
  return (ours.failed || base.failed || zipQ.failed || zip1.failed) ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_CompileAndPack)->Arg(41)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_IconvSplitZip)->Arg(41)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_IconvSplitZip1)->Arg(41)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--one-pass") == 0) {
    const qint64 size = compileAndPack(QString::fromLocal8Bit(argv[2]));
    if (argc == 5 && std::strcmp(argv[3], "--size-to") == 0) {
      QFile out(QString::fromLocal8Bit(argv[4]));
      if (out.open(QIODevice::WriteOnly)) out.write(QByteArray::number(size));
    }
    return size >= 0 ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--table") == 0) {
    int rounds = 5;
    QString baseline;
    for (int i = 3; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
      else if (std::strcmp(argv[i], "--baseline") == 0) baseline = QString::fromLocal8Bit(argv[i + 1]);
    }
    return table(QString::fromLocal8Bit(argv[2]), rounds, baseline);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
