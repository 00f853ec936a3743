/*
 * Starts the application under the name fenlo, shows its only window and runs the event loop.
 */
#include "common/application.h"
#include "ppcbook/form1.h"

#include <QApplication>

int main(int argc, char** argv) {
  qelda::Application app(argc, argv);
  qelda::setUpApplication(app, "fenlo");
  qelda::ppc::Form1 window;
  window.show();
  return app.exec();
}
