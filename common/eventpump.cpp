#include "eventpump.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace qelda {

void pumpEvents() {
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
