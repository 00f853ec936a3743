#pragma once
// The main function of the benchmarks that open windows: offscreen, with the run's temporary
// folder as the program folder.
#include "benchsupport.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

namespace qelda::bench {

inline int runWindowBenchmarks(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QELDA_HOME", QFile::encodeName(benchHome()));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qelda::bench
