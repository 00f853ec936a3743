#include "mergewindow.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qelda::merge::MergeWindow window;
  window.show();
  return app.exec();
}
