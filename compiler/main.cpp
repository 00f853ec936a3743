#include "common/paths.h"
#include "compiler/mainwindow.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("qelda");
  qelda::ensureWorkFolders();
  qelda::MainWindow window;
  window.show();
  return app.exec();
}
