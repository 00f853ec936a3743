// fenlo's compile and save of one chapter, beside what it must at least do on the same file:
// decode it to count the characters (`iconv -f CP936 -t UTF-16LE | wc -c`) and write the
// template and the text into one file (`cat fenlo.bup novel.txt > out`), both in one shell.
// Arguments: the size in MiB, and 0 for a novel with line ends or 1 for a file without any.
// peak_rss_kb is the peak resident set of a fresh process doing one compile and save (ours:
// this program started with --one-pass), or of the shell pipeline.
#include "benchsupport.h"

#include "common/desktop.h"
#include "ppcbook/exebook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace qelda;

// The save dialog answers with a fixed file; messages are printed.
class BenchDesktop final : public Desktop {
 public:
  QString target;
  Answer message(QWidget*, const QString& text, const QString&, Buttons, Icon, Default) override {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return Answer::Ok;
  }
  QString pickFolder(QWidget*, const QString&, const QString&) override { return {}; }
  QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QStringList openFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return target; }
  bool openPath(const QString&) override { return true; }
  bool startProgram(const QString&, const QStringList&, const QString&) override { return true; }
};

// A code page 936 text of the size without a single line end.
QString textWithoutLineEnds(std::int64_t megabytes) {
  const QString path = QDir::tempPath() + QString("/qelda-bench/gbk-%1mb-oneline.txt").arg(megabytes);
  const std::int64_t want = megabytes << 20;
  if (QFileInfo(path).size() >= want) return path;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  const QByteArray block = QByteArray("\xCC\xEC\xB5\xD8\xD0\xFE\xBB\xC6\xA3\xAC\xD3\xEE\xD6\xE6\xBA\xE9\xBB\xC4\xA1\xA3 word ").repeated(1 << 14);
  for (std::int64_t n = 0; n < want; n += block.size())
    if (f.write(block) != block.size()) return {};
  return path;
}

QString input(std::int64_t megabytes, bool oneLine) {
  return oneLine ? textWithoutLineEnds(megabytes) : bench::gbkTextOfSize(megabytes);
}

// One compile and save in a fresh program folder; false on any failure.
bool compileAndSave(const QString& novel) {
  QTemporaryDir home;
  qputenv("QELDA_HOME", QFile::encodeName(home.path()));
  QFile::copy(QStringLiteral(QELDA_BIN_DIR "/fenlo.bup"), home.path() + "/fenlo.bup");
  BenchDesktop desk;
  desk.target = home.path() + "/book.exe";
  setDesktop(&desk);
  const QFileInfo fi(novel);
  ppc::ExeBookInput in;
  in.txtDir = fi.absolutePath();
  in.entries = {{fi.fileName() + QStringLiteral("(1字)"), QFile::encodeName(fi.fileName()), true}};
  in.title = QStringLiteral("小说");
  in.author = "author";
  in.remark = "remark";
  const bool ok = ppc::ExeBookCompiler().compile(in);
  if (ok) ppc::saveBookAs(nullptr);
  setDesktop(nullptr);
  return ok && QFileInfo(desk.target).size() > fi.size();
}

void BM_CompileAndSave(benchmark::State& state) {
  const QString novel = input(state.range(0), state.range(1) != 0);
  for (auto _ : state)
    if (!compileAndSave(novel)) state.SkipWithError("compile failed");
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["peak_rss_kb"] = static_cast<double>(bench::runSelf({"--one-pass", novel}).peakRssKb);
}

void BM_IconvAndCat(benchmark::State& state) {
  const QString novel = input(state.range(0), state.range(1) != 0);
  long rss = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    const bench::ChildRun run = bench::runShell("iconv -f CP936 -t UTF-16LE '" + novel + "' | wc -c >/dev/null && cat '" QELDA_BIN_DIR
                                                "/fenlo.bup' '" + novel + "' > '" + dir.path() + "/out'");
    if (!run.ok) state.SkipWithError("pipeline failed");
    state.SetIterationTime(run.seconds);
    rss = run.peakRssKb;
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["peak_rss_kb"] = static_cast<double>(rss);
}

}  // namespace

BENCHMARK(BM_CompileAndSave)->ArgsProduct({{50, 200}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IconvAndCat)->ArgsProduct({{50, 200}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--one-pass") == 0)
    return compileAndSave(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
