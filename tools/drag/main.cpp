/*
 * Runs the drag tool: its drop window, shown until the application quits.
 */
#include "dropwindow.h"

#include "common/application.h"

#include <QApplication>

int main(int argc, char** argv) {
  qelda::Application app(argc, argv);
  qelda::setUpApplication(app, QStringLiteral("drag"));
  qelda::drag::DropWindow window;
  window.show();
  return app.exec();
}
