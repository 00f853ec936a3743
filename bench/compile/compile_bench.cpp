// Compiling and packing a code page 936 novel split at 10000 characters, beside parallel
// deflate of the same file (pigz -6 on every core) and the pipeline iconv | split | zip (and
// the same with zip -1).
//
//   compile_bench                        Google Benchmark runs; the argument is the size in MiB,
//                                        peak_rss_kb the peak resident set of a fresh process
//                                        doing one compile and pack, jar_bytes the JAR's size.
//   compile_bench --one-pass NOVEL [--home DIR] [--size-to FILE] [--whole] [--phases]
//                                        one compile and pack of NOVEL in a fresh program folder
//                                        (DIR, left for the caller to remove, or a temporary one);
//                                        exit status 0 on success; FILE gets the JAR's size.
//                                        --whole: the novel as one chapter, not split;
//                                        --phases: the seconds of the compile and of the pack.
//   compile_bench --compile-only NOVEL --home DIR [--zishu N]
//                                        the compile alone (in parts of N characters).
//   compile_bench --table NOVEL [--rounds N] [--baseline PROGRAM]
//                                        the side-by-side table: every round runs ours (a fresh
//                                        process), PROGRAM --one-pass (another build of this
//                                        benchmark, e.g. from main), pigz and both pipelines in
//                                        turn, rotating the order; medians of the rounds. The
//                                        program folders are removed after the timing.
//   compile_bench --line-memory [--megabytes N]
//                                        peak memory of the split compile of an N MB text (200)
//                                        with line ends beside the same text without any.
//   compile_bench --per-file NOVEL [--rounds N]
//                                        one book per file, cut at 50k: the compile and the
//                                        build into an output folder, one book after another
//                                        beside ours on every core, in turn in fresh program
//                                        folders, and ours with its syncs skipped (the calls
//                                        return at once), beside cp + sync of the same JARs and
//                                        JADs; medians of the rounds.
#include "bench/compile/novelcompile.h"
#include "benchsupport.h"

#include "common/desktop.h"
#include "common/quietdesktop.h"
#include "common/paths.h"
#include "common/txtlistentry.h"
#include "compiler/bookarchive.h"
#include "compiler/bookbuild.h"
#include "compiler/orderedwork.h"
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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using namespace qelda;

// One compile and pack in the program folder `home` (a fresh temporary one when empty); the
// JAR's size, or -1 on any failure.
bool showPhases = false;  // --phases: the compile's and the pack's seconds on stderr

qint64 compileAndPack(const QString& novel, const QString& home = {}, bool split = true) {
  QTemporaryDir fresh;
  QElapsedTimer timer;
  timer.start();
  if (!bench::compileNovel(novel, home.isEmpty() ? fresh.path() : home, split)) return -1;
  const qint64 compiled = timer.nsecsElapsed();
  const ArchiveResult r = buildFreshBookJar(workFolder(), "book");
  if (showPhases)
    std::fprintf(stderr, "compile %.3f s, pack %.3f s\n", compiled / 1e9, (timer.nsecsElapsed() - compiled) / 1e9);
  return r.ok ? QFileInfo(r.jar).size() : -1;
}

const int kCores = int(std::max(1u, std::thread::hardware_concurrency()));

QString pigz(const QString& novel, const QString& dir) {
  return QString("pigz -6 -p %1 -c '%2' > '%3/novel.gz'").arg(kCores).arg(novel, dir);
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

// Runs `program --one-pass novel --home <folder> --size-to <file>` as a fresh process; the
// folder is removed afterwards, outside the time.
void timeOnePass(Column& c, const QString& program, const QString& novel, bool split = true) {
  QTemporaryDir dir;
  const QString sizeFile = dir.filePath("size");
  const QString home = dir.filePath("home");
  QDir().mkpath(home);
  QStringList arguments{"--one-pass", novel, "--home", home, "--size-to", sizeFile};
  if (!split) arguments << "--whole";
  QString command = "'" + program + "'";
  for (const QString& a : arguments) command += " '" + a + "'";
  const bench::ChildRun run = program.isEmpty() ? bench::runSelf(arguments) : bench::runShell(command);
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

void timePigz(Column& c, const QString& novel) {
  QTemporaryDir dir;
  const bench::ChildRun run = bench::runShell(pigz(novel, dir.path()));
  if (!run.ok) c.failed = true;
  c.seconds.push_back(run.seconds);
  c.peakRssKb = std::max(c.peakRssKb, run.peakRssKb);
  c.bytes = QFileInfo(dir.filePath("novel.gz")).size();
}

int table(const QString& novel, int rounds, const QString& baseline) {
  if (!QFileInfo(novel).isFile()) {
    std::fprintf(stderr, "no such file: %s\n", qPrintable(novel));
    return 1;
  }
  const QByteArray pigzLabel = QByteArray("pigz -6 -p ") + QByteArray::number(kCores) + " (deflate only)";
  Column ours{"ours (compile + pack)"}, base{"baseline --one-pass"}, gz{pigzLabel.constData()},
      zipQ{"iconv | split -C 20000 | zip -q"}, zip1{"same with zip -1"}, whole{"ours, whole book (no split)"},
      baseWhole{"baseline, whole book"};
  std::vector<Column*> order{&ours, &gz, &whole, &zipQ, &zip1};
  if (!baseline.isEmpty()) {
    order.insert(order.begin() + 1, &base);
    order.insert(order.begin() + 4, &baseWhole);
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < order.size(); ++k) {
      Column* c = order[(k + size_t(round)) % order.size()];
      if (c == &ours) timeOnePass(ours, {}, novel);
      else if (c == &base) timeOnePass(base, baseline, novel);
      else if (c == &whole) timeOnePass(whole, {}, novel, false);
      else if (c == &baseWhole) timeOnePass(baseWhole, baseline, novel, false);
      else if (c == &gz) timePigz(gz, novel);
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
  const bool failed = std::any_of(order.begin(), order.end(), [](const Column* c) { return c->failed; });
  return failed ? 1 : 0;
}

// The same text with every CR and LF left out: one line (neither is ever part of a character).
QString withoutLineEnds(const QString& novel) {
  const QString path = QFileInfo(novel).absolutePath() + "/" + QFileInfo(novel).completeBaseName() + "-oneline.txt";
  if (QFileInfo(path).size() > 0) return path;
  QFile in(novel), out(path);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return {};
  while (!in.atEnd()) {
    QByteArray block = in.read(1 << 20);
    block.removeIf([](char c) { return c == '\r' || c == '\n'; });
    if (out.write(block) != block.size()) return {};
  }
  return path;
}

int lineMemory(qint64 megabytes) {
  const QString lines = bench::gbkTextOfSize(megabytes);
  const QString oneLine = lines.isEmpty() ? QString() : withoutLineEnds(lines);
  if (oneLine.isEmpty()) {
    std::fprintf(stderr, "cannot write the texts\n");
    return 1;
  }
  std::printf("split compile at 10000 characters, peak memory (fresh process each)\n");
  std::printf("%-34s %11s %9s %12s\n", "text", "bytes", "seconds", "peak RSS MB");
  bool failed = false;
  for (const QString& text : {lines, oneLine}) {
    QTemporaryDir dir;
    const bench::ChildRun run = bench::runSelf({"--compile-only", text, "--home", dir.path()});
    failed |= !run.ok;
    std::printf("%-34s %11lld %9.3f %12.1f%s\n", text == lines ? "with line ends" : "without line ends (one line)",
                static_cast<long long>(QFileInfo(text).size()), run.seconds, run.peakRssKb / 1024.0,
                run.ok ? "" : "  FAILED");
  }
  return failed ? 1 : 0;
}

// --- one book per file ------------------------------------------------------------------

// The build "without syncs": while set, the calls that write files through to the disk return at
// once, as the build before it synced anything did. The wrappers are part of this program, so
// they stand in front of libc for our libraries.
std::atomic<bool> skipSyncs{false};

}  // namespace

#define QELDA_BENCH_SYNC(name, params, args)                                        \
  extern "C" int name params {                                                      \
    static auto real = reinterpret_cast<int(*) params>(::dlsym(RTLD_NEXT, #name)); \
    return skipSyncs.load() ? 0 : real args;                                        \
  }
QELDA_BENCH_SYNC(fsync, (int fd), (fd))
QELDA_BENCH_SYNC(fdatasync, (int fd), (fd))
QELDA_BENCH_SYNC(syncfs, (int fd), (fd))
#undef QELDA_BENCH_SYNC

namespace {

struct PerFileRun {
  double compile = 0, build = 0;
  qsizetype books = 0;
  bool ok = false;
  double cpSync = 0;  // cp of the same JARs and JADs into a fresh folder, then sync
};

PerFileRun perFileOnce(const QString& novel, unsigned workers, bool syncs, bool withCp) {
  QTemporaryDir home;
  PerFileRun run;
  // The templates come in through the single-book set-up; its working folder is not used.
  bench::compileNovel(novel, home.path());
  // The set-up's files (and an earlier round's) reach the disk outside the time: a syncfs in the
  // build would otherwise write them too, which a user's own per-file build never finds waiting.
  ::sync();
  CompileInput in;
  const QFileInfo fi(novel);
  in.txtDir = fi.absolutePath();
  in.entries = {{browsedEntry(fi.fileName(), fi.size()), ListedFile::fromPath(fi.absoluteFilePath()), true}};
  in.author = "author";
  in.remark = "remark";
  in.cut = true;
  in.cutSize = "50k";
  QuietDesktop quiet;
  setDesktop(&quiet);
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  Compiler compiler;
  compiler.setWorkers(workers);
  QStringList books;
  const bool compiled = compiler.compilePerFile(in, &books);
  const auto t1 = Clock::now();
  BookBuilder builder(nullptr, {});
  builder.setWorkers(workers);
  skipSyncs = !syncs;
  const bool built = compiled && builder.buildPerFile(books, home.path() + "/out");
  skipSyncs = false;
  const auto t2 = Clock::now();
  setDesktop(nullptr);
  run.compile = std::chrono::duration<double>(t1 - t0).count();
  run.build = std::chrono::duration<double>(t2 - t1).count();
  run.books = books.size();
  run.ok = built && quiet.messages.size() == 1;
  if (!run.ok) std::fprintf(stderr, "%s\n", qPrintable(quiet.messages.join(" | ")));
  if (withCp && run.ok) {
    // The same pairs, made by the build in the books' folders, copied by one cp and synced.
    QFile list(home.path() + "/pairs");
    if (list.open(QIODevice::WriteOnly)) {
      for (const QString& b : books)
        for (const char* ext : {".jar", ".jad"})
          list.write(QFile::encodeName(home.path() + "/books/" + b + "/templete/" + b + ext) + '\0');
      list.close();
    }
    QDir().mkpath(home.path() + "/cp");
    const bench::ChildRun cp = bench::runShell("cd '" + home.path() + "' && xargs -0 cp -t cp < pairs && sync");
    run.cpSync = cp.seconds;
    run.ok = cp.ok && QDir(home.path() + "/cp").count() == uint(2 * books.size() + 2);
  }
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int perFileTable(const QString& novel, int rounds) {
  if (!QFileInfo(novel).isFile()) {
    std::fprintf(stderr, "no such file: %s\n", qPrintable(novel));
    return 1;
  }
  const unsigned cores = defaultBookWorkers();
  // One book after another; ours on every core; ours with the syncs skipped; cp + sync.
  constexpr int kRows = 3;
  std::vector<double> compile[kRows], build[kRows], total[kRows], cpSync;
  qsizetype books[kRows] = {0, 0, 0};
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kRows; ++k) {
      const int which = (k + round) % kRows;  // rotating the order
      const PerFileRun r = perFileOnce(novel, which == 0 ? 1 : cores, which != 2, which == 1);
      failed = failed || !r.ok;
      compile[which].push_back(r.compile);
      build[which].push_back(r.build);
      total[which].push_back(r.compile + r.build);
      books[which] = r.books;
      if (which == 1) cpSync.push_back(r.cpSync);
    }
  }
  std::printf("%s, %.1f MiB, one book per file cut at 50k, %d rounds, medians\n", qPrintable(QFileInfo(novel).fileName()),
              double(QFileInfo(novel).size()) / (1 << 20), rounds);
  std::printf("%-40s %8s %9s %9s %9s\n", "work", "books", "compile", "build", "total");
  const char* labels[kRows] = {"one book after another (1 worker)", "ours (%u workers)", "ours without syncs (%u workers)"};
  for (int w = 0; w < kRows; ++w) {
    char label[64];
    std::snprintf(label, sizeof label, labels[w], cores);
    std::printf("%-40s %8lld %9.3f %9.3f %9.3f\n", label, static_cast<long long>(books[w]), median(compile[w]),
                median(build[w]), median(total[w]));
  }
  std::printf("%-40s %8lld %9s %9.3f\n", "cp + sync of the same JARs and JADs", static_cast<long long>(books[1]), "",
              median(cpSync));
  std::printf("ours / one after another: %.2f; build with syncs / without: %.2f\n", median(total[1]) / median(total[0]),
              median(build[1]) / median(build[2]));
  return failed ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_CompileAndPack)->Arg(41)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_IconvSplitZip)->Arg(41)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_IconvSplitZip1)->Arg(41)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--one-pass") == 0) {
    QString home, sizeTo;
    bool split = true;
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--whole") == 0) split = false;
      else if (std::strcmp(argv[i], "--phases") == 0) showPhases = true;
      else if (i + 1 < argc && std::strcmp(argv[i], "--home") == 0) home = QString::fromLocal8Bit(argv[++i]);
      else if (i + 1 < argc && std::strcmp(argv[i], "--size-to") == 0) sizeTo = QString::fromLocal8Bit(argv[++i]);
    }
    const qint64 size = compileAndPack(QString::fromLocal8Bit(argv[2]), home, split);
    if (!sizeTo.isEmpty()) {
      QFile out(sizeTo);
      if (out.open(QIODevice::WriteOnly)) out.write(QByteArray::number(size));
    }
    return size >= 0 ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--per-file") == 0) {
    int rounds = 3;
    if (argc >= 5 && std::strcmp(argv[3], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[4]));
    return perFileTable(QString::fromLocal8Bit(argv[2]), rounds);
  }
  if ((argc == 5 || argc == 7) && std::strcmp(argv[1], "--compile-only") == 0 && std::strcmp(argv[3], "--home") == 0) {
    const QString zishu = argc == 7 && std::strcmp(argv[5], "--zishu") == 0 ? QString::fromLocal8Bit(argv[6])
                                                                            : QStringLiteral("10000");
    return bench::compileNovel(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[4]), true, zishu) ? 0 : 1;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--line-memory") == 0) {
    const qint64 megabytes = argc >= 4 && std::strcmp(argv[2], "--megabytes") == 0 ? std::max(1, std::atoi(argv[3])) : 200;
    return lineMemory(megabytes);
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
