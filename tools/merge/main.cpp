/*
 * Starts the merge tool: sets up the application, shows one merge window and runs its event loop.
 */
#include "mergewindow.h"

#include "common/application.h"

#include <QApplication>

int main(int argc, char** argv) {
  qelda::Application app(argc, argv);
  qelda::setUpApplication(app, QStringLiteral("zalmet"));
  qelda::merge::MergeWindow window;
  window.show();
  return app.exec();
}
