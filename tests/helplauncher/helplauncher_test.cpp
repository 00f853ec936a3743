// The help entry as a Java program sees it: the class inputstr.jni.WinInputStr loads the
// library and calls the native method, with HOME in a temporary folder and xdg-open replaced
// on PATH by a script that records its argument.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class HelpLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir().mkpath(home());
    QDir().mkpath(fakeBin());
    QDir().mkpath(dir_.filePath("classes"));
    QProcess javac;
    javac.start(JAVAC, {"-d", dir_.filePath("classes"), WININPUTSTR_JAVA, HELPPROBE_JAVA});
    ASSERT_TRUE(javac.waitForFinished(120000));
    ASSERT_EQ(javac.exitCode(), 0) << javac.readAllStandardError().toStdString();
    writeOpener("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record() + "'\n");
  }

  QString home() const { return dir_.filePath("home"); }
  QString fakeBin() const { return dir_.filePath("bin"); }
  QString record() const { return dir_.filePath("opened.txt"); }
  QString helpFile() const { return home() + "/zeltrodocs/help.chm"; }

  void writeOpener(const QString& script) {
    QFile f(fakeBin() + "/xdg-open");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
  }

  void createHelpFile() {
    QDir().mkpath(home() + "/zeltrodocs");
    QFile f(helpFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  // Runs the Java probe with these arguments; returns the results it printed.
  QList<int> call(const QStringList& args, const QString& path = {}) {
    QProcess java;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home());
    env.insert("PATH", path.isEmpty() ? fakeBin() + ":/usr/bin:/bin" : path);
    java.setProcessEnvironment(env);
    java.start(JAVA, QStringList{"-Djava.library.path=" OSTREVEL_DIR, "-cp", dir_.filePath("classes"), "HelpProbe"} + args);
    EXPECT_TRUE(java.waitForFinished(120000));
    EXPECT_EQ(java.exitCode(), 0) << java.readAllStandardError().toStdString();
    EXPECT_TRUE(java.readAllStandardError().isEmpty());
    QList<int> results;
    for (const QByteArray& line : java.readAllStandardOutput().split('\n'))
      if (!line.trimmed().isEmpty()) results << line.trimmed().toInt();
    return results;
  }

  // The recorded opener calls, once `count` have arrived (the entry does not wait for them).
  QStringList recorded(int count) {
    QDeadlineTimer deadline(60000);
    QStringList lines;
    do {
      QFile f(record());
      if (f.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
      if (lines.size() >= count) break;
      QThread::msleep(20);
    } while (!deadline.hasExpired());
    return lines;
  }

  QTemporaryDir dir_;
};

TEST_F(HelpLauncher, MissingHelpFileGivesTwoAndOpensNothing) {
  EXPECT_EQ(call({"0", "-7"}), (QList<int>{2, 2}));
  // A later call with the file present is recorded alone.
  createHelpFile();
  EXPECT_GT(call({"1"}).value(0), 32);
  EXPECT_EQ(recorded(1), QStringList{helpFile()});
  QThread::msleep(200);
  EXPECT_EQ(recorded(1), QStringList{helpFile()});
}

TEST_F(HelpLauncher, EveryCallOpensTheHelpFileWhateverTheArgumentWithoutWaiting) {
  createHelpFile();
  // The opener records its argument, then stays until the test releases it (or its folder
  // is gone): a call that waited for it would never return.
  const QString release = dir_.filePath("release");
  writeOpener("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record() + "'\nwhile [ -d '" + dir_.path() +
              "' ] && [ ! -e '" + release + "' ]; do sleep 0.05; done\n");
  const QList<int> results = call({"0", "123456"});
  QFile(release).open(QIODevice::WriteOnly);
  ASSERT_EQ(results.size(), 2);
  EXPECT_GT(results[0], 32);
  EXPECT_GT(results[1], 32);
  EXPECT_EQ(recorded(2), (QStringList{helpFile(), helpFile()}));
}

TEST_F(HelpLauncher, OpenerThatCannotBeStartedGivesAnErrorValue) {
  createHelpFile();
  // No opener on PATH at all.
  const QString empty = dir_.filePath("empty");
  QDir().mkpath(empty);
  const QList<int> none = call({"0"}, empty);
  ASSERT_EQ(none.size(), 1);
  EXPECT_LE(none[0], 32);
  EXPECT_NE(none[0], 2);
  // An opener whose interpreter is missing: execve itself fails.
  writeOpener("#!/nonexistent/interpreter\n");
  const QList<int> broken = call({"0"});
  ASSERT_EQ(broken.size(), 1);
  EXPECT_LE(broken[0], 32);
  EXPECT_NE(broken[0], 2);
  EXPECT_FALSE(QFile::exists(record()));
}

}  // namespace
