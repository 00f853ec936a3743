#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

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
