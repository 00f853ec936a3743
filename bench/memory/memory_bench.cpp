// Peak memory of the programs that stream texts, on a text of one line without any line end
// beside a text of the same size with line ends (both generated in the run, code page 936):
// the line reader's pieces, sorvik's cut into parts of 500 characters, zalmet's merge and
// fenlo's compile and save (exebook_bench --one-pass). Each is a fresh process; its peak
// resident set is printed in MiB beside the 64 MiB it must stay under.
//
//   memory_bench [--megabytes M] [--dir FOLDER]       (200 MiB on /dev/shm by default)
//   memory_bench --one read|cut|merge SOURCE FOLDER   one pass, exit status 0 on success
#include "benchsupport.h"

#include "common/linereader.h"
#include "common/listedfile.h"
#include "tools/cut/cut.h"
#include "tools/merge/merge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

using namespace qelda;

constexpr double kLimitMiB = 64;

bool onePass(const QString& work, const QString& source, const QString& folder) {
  if (work == "read") {
    LineReader reader(source);
    LineSpan piece;
    qint64 bytes = 0;
    while (reader.readLinePiece(piece)) bytes += piece.text.size() + piece.end.size();
    return reader.error().isEmpty() && bytes == QFileInfo(source).size();
  }
  if (work == "cut") return cut::cutFile({source, folder, "500", "part"}).outcome == cut::Outcome::Done;
  if (work == "merge") return merge::mergeFiles({ListedFile::fromPath(source)}, folder + "/merged.txt").ok;
  return false;
}

QString freshFolder(const QString& base) {
  const QString dir = base + "/out";
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

bench::ChildRun run(const QString& work, const QString& source, const QString& base) {
  const QString out = freshFolder(base);
  bench::ChildRun r;
  if (work == "fenlo compile and save")
    r = bench::runShell("TMPDIR='" + out + "' '" + QCoreApplication::applicationDirPath() + "/exebook_bench' --one-pass '" +
                        source + "'");
  else
    r = bench::runSelf({"--one", work, source, out});
  QDir(out).removeRecursively();
  return r;
}

QString cell(const bench::ChildRun& r) {
  if (!r.ok) return QStringLiteral("FAILED");
  return QString::asprintf("%7.1f MiB %6.2f s", r.peakRssKb / 1024.0, r.seconds);
}

int benchmark(qint64 megabytes, QString base) {
  if (base.isEmpty()) base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
  base += "/qelda-memory-bench";
  QDir().mkpath(base);
  const QString lines = base + QString("/lines-%1mb.txt").arg(megabytes);
  const QString oneLine = base + QString("/oneline-%1mb.txt").arg(megabytes);
  const qint64 bytes = megabytes << 20;
  if ((QFileInfo(lines).size() < bytes && !bench::writeGbkText(lines, bytes)) ||
      (QFileInfo(oneLine).size() < bytes && !bench::writeGbkLine(oneLine, bytes))) {
    std::fprintf(stderr, "cannot write the texts in %s\n", qPrintable(base));
    return 1;
  }
  std::printf("texts of %lld MiB in %s; peak resident set of one fresh process, limit %.0f MiB\n\n",
              static_cast<long long>(megabytes), qPrintable(base), kLimitMiB);
  std::printf("%-26s %-22s %-22s %s\n", "work", "with line ends", "without line ends", "under the limit");
  int over = 0;
  for (const char* work : {"read", "cut", "merge", "fenlo compile and save"}) {
    const bench::ChildRun a = run(work, lines, base);
    const bench::ChildRun b = run(work, oneLine, base);
    const bool under = a.ok && b.ok && a.peakRssKb < kLimitMiB * 1024 && b.peakRssKb < kLimitMiB * 1024;
    over += !under;
    std::printf("%-26s %-22s %-22s %s\n", work, qPrintable(cell(a)), qPrintable(cell(b)), under ? "yes" : "NO");
  }
  QDir(base).removeRecursively();
  return over == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 5 && std::strcmp(argv[1], "--one") == 0)
    return onePass(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])) ? 0 : 1;
  qint64 megabytes = 200;
  QString dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--dir") == 0) dir = QString::fromLocal8Bit(argv[i + 1]);
  }
  return benchmark(megabytes, dir);
}
