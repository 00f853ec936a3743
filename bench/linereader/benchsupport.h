#pragma once
// Helpers shared by the text benchmarks: a generated code page 936 text, a child process run
// with its peak memory, and the peak memory of a function run in a forked child.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace qelda::bench {

// Writes `bytes` bytes (about) of Chinese text with ASCII words, punctuation and CR LF line
// ends (one line in 16 ends with a lone LF) in code page 936. Deterministic.
bool writeGbkText(const QString& path, std::int64_t bytes);
// The same text with no line end at all: one line of that many bytes.
bool writeGbkLine(const QString& path, std::int64_t bytes);

// Makes the text once per size in the temporary folder and returns its path.
QString gbkTextOfSize(std::int64_t megabytes);

// A temporary folder kept for the whole run of a benchmark program.
QString benchHome();

// Writes a file (making its folder); a benchmark whose set-up fails cannot go on, so a failure
// aborts.
void writeOrAbort(const QString& path, const QByteArray& bytes);

struct ChildRun {
  bool ok = false;         // started and exited with status 0
  double seconds = 0;      // wall time
  long peakRssKb = 0;      // the child's peak resident set
};

// Runs a command line through /bin/sh -c (so pipes may be used).
ChildRun runShell(const QString& command);

// Runs this benchmark program again as a fresh process with `arguments` and reports its wall
// time and peak resident set (a forked copy would count the parent's pages too).
ChildRun runSelf(const QStringList& arguments);

}  // namespace qelda::bench
