// Test entry: one QApplication for every test, on the offscreen platform unless told otherwise.
#include "common/application.h"
#include "support/pressclock.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace qelda::test {

void useSlowPresses() {
  CommandGuard::setClock([] {
    static qint64 t = 0;
    return t += 60000;
  });
}

}  // namespace qelda::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qelda::Application app(argc, argv);
  qelda::test::useSlowPresses();
  return RUN_ALL_TESTS();
}
