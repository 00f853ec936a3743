/*
 * Sets up the application under its name and runs the cut window until it closes.
 */
#include "cutwindow.h"

#include "common/application.h"

#include <QApplication>

int main(int argc, char** argv) {
  qelda::Application app(argc, argv);
  qelda::setUpApplication(app, QStringLiteral("sorvik"));
  qelda::cut::CutWindow window;
  window.show();
  return app.exec();
}
