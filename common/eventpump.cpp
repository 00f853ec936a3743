#include "eventpump.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <utility>

namespace qelda {

namespace {
PumpHook& hookSlot() {
  static PumpHook hook;
  return hook;
}
}  // namespace

PumpHook setPumpHook(PumpHook hook) { return std::exchange(hookSlot(), std::move(hook)); }

void pumpEvents() {
  if (hookSlot()) {
    const PumpHook hook = hookSlot();  // a copy: the hook may replace itself
    hook();
  }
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
