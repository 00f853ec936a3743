#include "cutwindow.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qelda::cut::CutWindow window;
  window.show();
  return app.exec();
}
