#include "common/widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <tuple>

// Pasting into a text box from an empty clipboard must insert nothing, not crash the window (the
// toolkit's own box does, on X11); a clipboard holding text still pastes.
TEST(TextBox, PasteFromAnEmptyClipboardUnderARealXServer) {
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  if (xvfb.isEmpty()) GTEST_SKIP() << "needs xvfb-run for a real X server";
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  probe.setProcessEnvironment(env);
  probe.start(xvfb, {"-a", QStringLiteral(QELDA_PASTE_PROBE)});
  ASSERT_TRUE(probe.waitForFinished(120000));
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()), QString::fromUtf8("empty:\ntext:甲乙\n"));
}

// Tab and Shift+Tab leave a multi-line box for the next and the previous control, as in every
// other box, and put no tab into the text; so a keyboard user reaches the window's buttons.
TEST(TextBox, TabAndShiftTabMoveTheFocusAndTypeNothing) {
  QWidget window;
  auto* line = new QLineEdit(&window);
  auto* box = new qelda::TextBox(&window);
  auto* ok = new QPushButton(QStringLiteral("确定"), &window);
  auto* layout = new QVBoxLayout(&window);
  for (QWidget* w : {static_cast<QWidget*>(line), static_cast<QWidget*>(box), static_cast<QWidget*>(ok)})
    layout->addWidget(w);
  window.show();
  window.activateWindow();
  QApplication::processEvents();
  for (const auto& [key, modifiers, to] : {std::tuple{Qt::Key_Tab, Qt::NoModifier, static_cast<QWidget*>(ok)},
                                            std::tuple{Qt::Key_Backtab, Qt::ShiftModifier, static_cast<QWidget*>(line)},
                                            std::tuple{Qt::Key_Tab, Qt::ShiftModifier, static_cast<QWidget*>(line)}}) {
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(box, QStringLiteral("a"));
    QTest::keyClick(box, key, modifiers);
    EXPECT_EQ(window.focusWidget(), to) << key << " " << modifiers;
  }
  EXPECT_EQ(box->toPlainText(), QStringLiteral("aaa"));
}
