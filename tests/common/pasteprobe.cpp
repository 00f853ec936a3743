// Run under a real X server by textbox_test: pastes into the shared text box from an empty
// clipboard (nothing copied since the server started), then from one holding text, and prints
// what the box holds after each.
#include "common/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest/QTest>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qelda::TextBox box;
  box.show();
  QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
  std::printf("empty:%s\n", box.toPlainText().toUtf8().constData());
  QGuiApplication::clipboard()->setText(QString::fromUtf8("甲乙"));
  QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
  std::printf("text:%s\n", box.toPlainText().toUtf8().constData());
  return 0;
}
