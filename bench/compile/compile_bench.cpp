// Compiling and packing a code page 936 novel split at 10000 characters, beside the pipeline
// iconv | split | zip on the same file. The argument is the novel's size in MiB; peak_rss_kb
// is the peak resident set of a fresh process doing one compile and pack.
#include "benchsupport.h"

#include "common/paths.h"
#include "common/txtlistentry.h"
#include "compiler/bookarchive.h"
#include "compiler/compile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace qelda;

void copyTree(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    const QString target = to + '/' + QDir(from).relativeFilePath(p);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(p, target);
  }
}

// One compile and pack in a fresh program folder; false on any failure.
bool compileAndPack(const QString& novel) {
  QTemporaryDir home;
  qputenv("QELDA_HOME", QFile::encodeName(home.path()));
  copyTree(QStringLiteral(QELDA_BIN_DIR "/0Vizivo"), home.path() + "/0Vizivo");
  CompileInput in;
  const QFileInfo fi(novel);
  in.txtDir = fi.absolutePath();
  in.entries = {{browsedEntry(fi.fileName(), fi.size()), ListedFile::fromPath(fi.absoluteFilePath()), true}};
  in.fileName = "book";
  in.menuName = "Book";
  in.title = QStringLiteral("小说");
  in.author = "author";
  in.remark = "remark";
  in.split = true;
  in.zishu = "10000";
  Compiler compiler;
  if (!compiler.compileSingleBook(in)) return false;
  return buildFreshBookJar(workFolder(), "book").ok;
}

void BM_CompileAndPack(benchmark::State& state) {
  const QString novel = bench::gbkTextOfSize(state.range(0));
  for (auto _ : state)
    if (!compileAndPack(novel)) state.SkipWithError("compile failed");
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["peak_rss_kb"] = static_cast<double>(bench::runSelf({"--one-pass", novel}).peakRssKb);
}

void BM_IconvSplitZip(benchmark::State& state) {
  const QString novel = bench::gbkTextOfSize(state.range(0));
  long rss = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    const bench::ChildRun run = bench::runShell("cd '" + dir.path() + "' && iconv -f CP936 -t UTF-8 '" + novel +
                                                "' | split -C 20000 - part && zip -q book.zip part*");
    if (!run.ok) state.SkipWithError("pipeline failed");
    state.SetIterationTime(run.seconds);
    rss = run.peakRssKb;
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["peak_rss_kb"] = static_cast<double>(rss);
}

}  // namespace

BENCHMARK(BM_CompileAndPack)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_IconvSplitZip)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--one-pass") == 0)
    return compileAndPack(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
