#pragma once
// The clock command guards time presses by. The test main gives every test a clock on which each
// press comes a long while after the one before, as a slow user's; a test of quick presses holds
// time still with PressClock and moves it on by hand.
#include "common/commandguard.h"

#include <QApplication>

namespace qelda::test {

// Each reading a minute after the one before.
void useSlowPresses();

class PressClock {
 public:
  PressClock() {
    CommandGuard::setClock([this] { return now_; });
  }
  ~PressClock() { useSlowPresses(); }
  PressClock(const PressClock&) = delete;
  PressClock& operator=(const PressClock&) = delete;

  void pass(qint64 ms) { now_ += ms; }
  // Just inside, or just past, the desktop's double-click interval of now.
  void passAlmostADoubleClick() { pass(QApplication::doubleClickInterval() - 1); }
  void passADoubleClick() { pass(QApplication::doubleClickInterval()); }

 private:
  qint64 now_ = 1000000;
};

}  // namespace qelda::test
