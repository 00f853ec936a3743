// What writing a delivered book through to the disk costs: a JAR and its JAD delivered into an
// output folder as the build does (the JAR a second name of the archive where both share a file
// system, a copy otherwise; the pair replacing an older pair), cached and synced, beside `cp` of
// both files and `cp` followed by `sync` of both. Each run starts from an archive just written
// (its pages not on the disk yet, as right after the pack); medians of --runs (3).
//
//   deliver_bench [--typical MB] [--large MB] [--runs N] [--dir FOLDER] [--no-vfat]
//
// The output folder is FOLDER (the usual disk: the temporary folder) and, unless --no-vfat, a
// vfat image of 1 GiB on the same disk, made by mkfs.vfat (dosfstools) and mounted through a
// loop device; where it cannot be made or mounted, that half is skipped with the reason.
#include "benchsupport.h"

#include "common/replacefile.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace qelda;

namespace {

struct Options {
  int typicalMb = 2;
  int largeMb = 100;
  int runs = 3;
  QString dir = QDir::tempPath() + "/qelda-bench-deliver";
  bool vfat = true;
};

bool run(const QString& program, const QStringList& args, QString* output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted() || !p.waitForFinished(-1)) {
    if (output) *output = program + ": " + p.errorString();
    return false;
  }
  if (output) *output = QString::fromLocal8Bit(p.readAll()).trimmed();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A vfat image mounted for the run, unmounted and removed at its end.
class VfatImage {
 public:
  explicit VfatImage(const QString& dir) : image_(dir + "/card.img"), mountPoint_(dir + "/card") {
    QDir().mkpath(mountPoint_);
    QFile::remove(image_);
    QString out;
    if (!run("truncate", {"-s", "1G", image_}, &out)) {
      why_ = out;
      return;
    }
    if (!run("mkfs.vfat", {"-F", "32", image_}, &out)) {
      why_ = "mkfs.vfat (dosfstools) is needed: " + out;
      return;
    }
    if (!run("mount", {"-t", "vfat", "-o", "loop", image_, mountPoint_}, &out)) {
      why_ = "cannot mount a vfat image here: " + out;
      return;
    }
    mounted_ = true;
  }
  ~VfatImage() {
    if (mounted_) run("umount", {mountPoint_});
    QFile::remove(image_);
  }
  bool mounted() const { return mounted_; }
  QString why() const { return why_; }
  QString folder() const { return mountPoint_; }

 private:
  QString image_, mountPoint_, why_;
  bool mounted_ = false;
};

QByteArray noise(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator gen(7);
  gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
  return bytes;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times `deliver` over fresh archives: the archive is written anew (not timed) before each run.
double timeRuns(const Options& o, const QString& archive, const QByteArray& bytes, const std::function<bool()>& deliver) {
  std::vector<double> seconds;
  for (int i = 0; i < o.runs; ++i) {
    QFile::remove(archive);
    bench::writeOrAbort(archive, bytes);
    QElapsedTimer t;
    t.start();
    if (!deliver()) {
      std::printf("  delivery failed\n");
      return -1;
    }
    seconds.push_back(double(t.nsecsElapsed()) / 1e9);
  }
  return median(seconds);
}

void table(const Options& o, const QString& label, const QString& out, const QString& work) {
  std::printf("\n%s: %s\n", qPrintable(label), qPrintable(out));
  std::printf("  %-8s %8s | %10s %10s %8s | %10s %12s\n", "book", "MB", "ours", "ours+sync", "cost", "cp", "cp+sync");
  QDir().mkpath(out);
  const QString archive = work + "/vizivo.zip";
  const QByteArray jad = QByteArray("MIDlet-Jar-Size: 0\r\nMIDlet-Name: book\r\n").repeated(8);
  for (const auto& [name, mb] : {std::pair<const char*, int>{"typical", o.typicalMb}, {"large", o.largeMb}}) {
    const QByteArray bytes = noise(qint64(mb) << 20);
    const QString jar = out + "/book.jar", jadPath = out + "/book.jad";
    bench::writeOrAbort(jar, "older jar");
    bench::writeOrAbort(jadPath, "older jad");
    const auto ours = [&](Durability d) {
      return [&, d] {
        FileReplacement jarCopy(jar, d), jadCopy(jadPath, d);
        WriteResult r = jarCopy.takeFrom(archive);
        if (r) r = jadCopy.open();
        if (r) r = jadCopy.write(jad);
        if (r) r = replacePair(jarCopy, jadCopy);
        if (!r) std::printf("  %s\n", qPrintable(r.error));
        return r.ok;
      };
    };
    const QString jadSource = work + "/book.jad";
    bench::writeOrAbort(jadSource, jad);
    const auto cp = [&](bool sync) {
      return [&, sync] {
        QString command = QString("cp '%1' '%2' && cp '%3' '%4'").arg(archive, jar, jadSource, jadPath);
        if (sync) command += QString(" && sync '%1' '%2'").arg(jar, jadPath);
        return bench::runShell(command).ok;
      };
    };
    const double cached = timeRuns(o, archive, bytes, ours(Durability::Cached));
    const double synced = timeRuns(o, archive, bytes, ours(Durability::Synced));
    const double cpCached = timeRuns(o, archive, bytes, cp(false));
    const double cpSynced = timeRuns(o, archive, bytes, cp(true));
    std::printf("  %-8s %8d | %9.3fs %9.3fs %7.3fs | %9.3fs %11.3fs\n", name, mb, cached, synced, synced - cached,
                cpCached, cpSynced);
    QFile::remove(jar);
    QFile::remove(jadPath);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--typical" && more) o.typicalMb = atoi(argv[++i]);
    else if (a == "--large" && more) o.largeMb = atoi(argv[++i]);
    else if (a == "--runs" && more) o.runs = std::max(1, atoi(argv[++i]));
    else if (a == "--dir" && more) o.dir = QString::fromLocal8Bit(argv[++i]);
    else if (a == "--no-vfat") o.vfat = false;
    else {
      std::fprintf(stderr, "usage: deliver_bench [--typical MB] [--large MB] [--runs N] [--dir FOLDER] [--no-vfat]\n");
      return 2;
    }
  }
  const QString work = o.dir + "/work";
  QDir().mkpath(work);
  std::printf("JAR + JAD delivery, medians of %d runs; the archive is written anew before each run\n", o.runs);
  table(o, "usual disk (JAR a second name of the archive)", o.dir + "/out", work);
  if (o.vfat) {
    VfatImage card(o.dir);
    if (card.mounted())
      table(o, "vfat image on a loop device (JAR copied)", card.folder() + "/out", work);
    else
      std::printf("\nvfat image skipped: %s\n", qPrintable(card.why()));
  }
  QDir(o.dir).removeRecursively();
  return 0;
}
