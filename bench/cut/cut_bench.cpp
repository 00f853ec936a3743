// Cutting a novel of about 41 MB (generated, code page 936, CR LF) beside the shell pipeline on
// the same file, in one run, on a memory file system (/dev/shm when there is one):
//   - sorvik's cut into parts of 500 characters   vs  iconv -f CP936 -t UTF-8 | split -C 1500
//   - the compile's chapter parts of 10000 characters (the single-book compile without the
//     archive)                                     vs  iconv -f CP936 -t UTF-8 | split -C 20000
// (1,500 bytes of UTF-8 are about 500 Chinese characters.) Each side runs as a fresh process
// into an empty folder; the runs alternate, and the medians are printed with their ratio and
// the peak resident set.
//
//   cut_bench [--runs N] [--megabytes M] [--dir FOLDER]
//   cut_bench --one-pass SOURCE FOLDER      one cut, exit status 0 on success
//   cut_bench --one-split SOURCE HOME       one compile of SOURCE in program folder HOME
#include "bench/compile/novelcompile.h"
#include "benchsupport.h"

#include "common/txtlistentry.h"
#include "compiler/compile.h"
#include "tools/cut/cut.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace qelda;

bool cutOnce(const QString& source, const QString& folder) {
  return cut::cutFile({source, folder, "500", "part"}).outcome == cut::Outcome::Done;
}

// The compile of one split text into <home>/0temp, as the main window runs it.
bool splitOnce(const QString& source, const QString& home) { return bench::compileNovel(source, home); }

QString freshFolder(const QString& base, const QString& name) {
  const QString dir = base + "/" + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

qsizetype filesBelow(const QString& folder) {
  qsizetype n = 0;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++n;
  }
  return n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Side {
  std::vector<double> seconds;
  long peakRssKb = 0;
  qsizetype files = 0;
  bool ok = true;
  void add(const bench::ChildRun& run, const QString& folder) {
    ok = ok && run.ok;
    seconds.push_back(run.seconds);
    peakRssKb = std::max(peakRssKb, run.peakRssKb);
    files = filesBelow(folder);
  }
};

void printRow(const char* work, const Side& ours, const Side& ref, const char* refName) {
  if (!ours.ok || !ref.ok) {
    std::printf("%-40s failed (ours %s, reference %s)\n", work, ours.ok ? "ok" : "FAILED", ref.ok ? "ok" : "FAILED");
    return;
  }
  const double a = median(ours.seconds), b = median(ref.seconds);
  std::printf("%-40s %8.3f s %8.3f s  %5.2f   %s\n", work, a, b, a / b, refName);
  std::printf("%-40s %8zd   %8zd     files written\n", "", size_t(ours.files), size_t(ref.files));
  std::printf("%-40s %8ld   %8ld     peak RSS (KiB)\n", "", ours.peakRssKb, ref.peakRssKb);
}

int benchmark(int runs, qint64 megabytes, const QString& dirArg) {
  QString base = dirArg;
  if (base.isEmpty()) base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
  base += "/qelda-cut-bench";
  QDir().mkpath(base);
  const QString novel = base + QString("/novel-%1mb.txt").arg(megabytes);
  if (QFileInfo(novel).size() < megabytes * 1'000'000 && !bench::writeGbkText(novel, megabytes * 1'000'000)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(novel));
    return 1;
  }
  std::printf("novel: %s, %lld bytes; %d runs each, alternating; medians\n\n", qPrintable(novel),
              static_cast<long long>(QFileInfo(novel).size()), runs);
  std::printf("%-40s %10s %10s  %5s\n", "work", "ours", "reference", "ratio");

  Side cutOurs, cutRef, splitOurs, splitRef;
  for (int i = 0; i < runs; ++i) {
    QString out = freshFolder(base, "ours");
    cutOurs.add(bench::runSelf({"--one-pass", novel, out}), out);
    out = freshFolder(base, "reference");
    cutRef.add(bench::runShell("iconv -f CP936 -t UTF-8 '" + novel + "' | split -C 1500 -a 6 - '" + out + "/part'"), out);
  }
  printRow("cut into 500-character parts", cutOurs, cutRef, "iconv | split -C 1500");
  for (int i = 0; i < runs; ++i) {
    QString out = freshFolder(base, "ours");
    splitOurs.add(bench::runSelf({"--one-split", novel, out}), out + "/0temp/res");
    out = freshFolder(base, "reference");
    splitRef.add(bench::runShell("iconv -f CP936 -t UTF-8 '" + novel + "' | split -C 20000 -a 6 - '" + out + "/part'"), out);
  }
  printRow("compile: chapter parts of 10000 chars", splitOurs, splitRef, "iconv | split -C 20000");
  std::printf("\n(the compile writes a title file beside each chapter part, so twice the files)\n");
  QDir(base + "/ours").removeRecursively();
  QDir(base + "/reference").removeRecursively();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--one-pass") == 0)
    return cutOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "--one-split") == 0)
    return splitOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  int runs = 5;
  qint64 megabytes = 41;
  QString dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--dir") == 0) dir = QString::fromLocal8Bit(argv[i + 1]);
  }
  return benchmark(runs, megabytes, dir);
}
