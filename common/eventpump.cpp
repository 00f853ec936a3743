/*
 * Lets pending events run during long work, but at most once every 30 ms. The test hook runs on
 * every call, while the first call only starts the timer.
 */
#include "eventpump.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace qelda {

namespace {
std::function<void()>& hook() {
  static std::function<void()> h;
  return h;
}
}  // namespace

void setPumpHook(std::function<void()> h) { hook() = std::move(h); }

void pumpEvents() {
  if (hook()) hook()();
  static QElapsedTimer since;
  if (!since.isValid()) {
    since.start();
    return;
  }
  if (since.elapsed() < 30) return;
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
  since.restart();
}

}  // namespace qelda
