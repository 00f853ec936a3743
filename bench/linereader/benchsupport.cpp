/*
 * Makes the deterministic code page 936 texts the benchmarks read, keeps one temporary folder for
 * the whole run, and runs child processes while measuring their wall time and peak resident set.
 * gbkTextOfSize caches one generated file per size and writes it again only when the file on disk
 * is too short. runShell and runSelf both fork and exec, then hand the child to finish, which
 * waits for it and reads its resource usage.
 */
#include "benchsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelda::bench {

namespace {

bool writeText(const QString& path, std::int64_t bytes, bool lineEnds) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // The fixed seed makes every run produce the same bytes, so a cached file can be reused between
  // runs.
  std::mt19937 rng(936);
  static const char* const words[] = {"Java", "MIDP", "2.0", "txt", "OK", "CPU", "abc", "x1"};
  static const char* const punct[] = {"\xA3\xAC", "\xA1\xA3", "\xA3\xA1", "\xA1\xB0", "\xA1\xB1"};  // ，。！“”
  QByteArray block;
  block.reserve(1 << 20);
  std::int64_t written = 0;
  int lineNo = 0;
  // Whole 1 MiB blocks are written, so the file usually ends a little past `bytes`; the loop stops
  // at the first block that reaches it.
  while (written < bytes) {
    block.clear();
    // A line holds at most 199 items of up to 4 bytes, plus CR LF, which is under 800 bytes.
    // Stopping 1024 bytes short of 1 MiB therefore keeps each block inside the reserved space.
    while (block.size() < (1 << 20) - 1024) {
      const int chars = 10 + static_cast<int>(rng() % 190);
      for (int i = 0; i < chars; ++i) {
        // Out of 100: 80 give a two-byte character with a first byte from 0xB0 to 0xD6 and a
        // second from 0xA1 to 0xFE; 8 give punctuation, 6 a word and 6 a space.
        const unsigned r = rng() % 100;
        if (r < 80) {  // a level-one character of GB2312
          block += static_cast<char>(0xB0 + rng() % 39);
          block += static_cast<char>(0xA1 + rng() % 94);
        } else if (r < 88) {
          block += punct[rng() % 5];
        } else if (r < 94) {
          block += words[rng() % 8];
        } else {
          block += ' ';
        }
      }
      // Without line ends, the lines run together into one line of the whole file.
      if (lineEnds) block += (++lineNo % 16 == 0) ? "\n" : "\r\n";
    }
    if (f.write(block) != block.size()) return false;
    written += block.size();
  }
  return f.flush();
}

}  // namespace

bool writeGbkText(const QString& path, std::int64_t bytes) { return writeText(path, bytes, true); }

bool writeGbkLine(const QString& path, std::int64_t bytes) { return writeText(path, bytes, false); }

QString benchHome() {
  // It is made on the first call and removed with its contents when the program exits; every call
  // returns the same path.
  static QTemporaryDir dir;
  return dir.path();
}

void writeOrAbort(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
}

QString gbkTextOfSize(std::int64_t megabytes) {
  const QString dir = QDir::tempPath() + "/qelda-bench";
  QDir().mkpath(dir);
  const QString path = dir + QString("/gbk-%1mb.txt").arg(megabytes);
  const std::int64_t want = megabytes << 20;
  // A file at least as long as wanted is reused as it is; an empty path tells the caller that
  // writing failed.
  if (QFileInfo(path).size() < want && !writeGbkText(path, want)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return {};
  }
  return path;
}

namespace {

ChildRun finish(pid_t pid, std::chrono::steady_clock::time_point start) {
  ChildRun run;
  int status = 0;
  rusage usage{};
  // A failed fork gives a negative pid, and the default ChildRun then reports ok false. wait4
  // reaps only this child and fills in its own usage.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  // The clock starts before the fork, so fork and exec time are included.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakRssKb = usage.ru_maxrss;
  return run;
}

}  // namespace

ChildRun runShell(const QString& command) {
  const QByteArray cmd = command.toLocal8Bit();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.constData(), static_cast<char*>(nullptr));
    // Reached only when exec fails; status 127 makes finish report ok false, and _exit skips the
    // parent's exit handlers.
    _exit(127);
  }
  return finish(pid, start);
}

ChildRun runSelf(const QStringList& arguments) {
  std::vector<QByteArray> bytes;
  // On Linux this path names the running program, and it is also passed as argv[0].
  bytes.push_back("/proc/self/exe");
  for (const QString& a : arguments) bytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  // These pointers point into `bytes`, which stays alive and unchanged until the exec.
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);
  // Flushing first makes the parent's buffered output appear before anything the child prints.
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  return finish(pid, start);
}

}  // namespace qelda::bench
