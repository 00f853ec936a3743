// Two windows of the set on one program folder: the working folder (0temp, books/) belongs to
// one of them from its compile until its build window closes. The other window here is a lock
// holder of the test's own, which the main window cannot tell from another process.
#include "compilefixture.h"

#include "common/worklock.h"
#include "support/pressclock.h"
#include "compiler/quickbuilddialog.h"

#include <QDir>
#include <QFile>
#include <QListWidget>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

using namespace qelda;
using namespace qelda::test;

namespace {

QString zh(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(WorkingFolder, ACompileWhileAnotherWindowHoldsTheWorkingFolderIsRefusedAndTouchesNothing) {
  for (const bool perFile : {false, true}) {
    CompileFixture f;
    f.check("TextCheck", perFile);
    f.list({{"a.txt", "first\r\n"}, {"b.txt", "more\r\n"}});
    f.compile();
    ASSERT_EQ(f.buildWindows, 1) << f.desk.texts().join('|').toStdString();
    const QStringList books = f.window.bookList();

    // The other window's compile is done and its build window open; ours compiles new texts.
    WorkFolderLock other;
    ASSERT_TRUE(other.acquire());
    f.folder.write("txt/a.txt", "second\r\n");
    f.set("TextFileName", "Other");
    const auto before = treeBytes(f.folder.path());
    f.compile();
    ASSERT_EQ(f.desk.texts(), QStringList{workFolderBusyMessage()}) << perFile;
    EXPECT_EQ(f.desk.messages[0].parent, &f.window);
    EXPECT_EQ(f.desk.messages[0].title, zh("警告"));
    EXPECT_EQ(f.desk.messages[0].icon, Icon::Warning);
    EXPECT_EQ(f.buildWindows, 1);
    EXPECT_EQ(treeBytes(f.folder.path()), before) << perFile;
    EXPECT_EQ(f.window.bookList(), books);
    EXPECT_TRUE(f.idle());

    // Once the other window has closed, the same compile goes through.
    other.release();
    f.compile();
    EXPECT_EQ(f.desk.messages.size(), 1) << f.desk.texts().join('|').toStdString();
    EXPECT_EQ(f.buildWindows, 2);
    EXPECT_NE(treeBytes(f.folder.path()), before);
  }
}

TEST(WorkingFolder, ARefusedOrFailedCompileLetsTheWorkingFolderGo) {
  const struct {
    const char* what;
    std::function<void(CompileFixture&)> spoil;
  } cases[] = {
      {"refused", [](CompileFixture& f) { f.set("BookNameText", {}); }},
      {"failed", [](CompileFixture& f) { QFile::remove(f.folder.file("0Vizivo/templete/manifest2.0.mf")); }},
  };
  for (const auto& c : cases) {
    CompileFixture f;
    f.list({{"a.txt", "x\r\n"}});
    c.spoil(f);
    f.compile();
    EXPECT_EQ(f.desk.messages.size(), 1) << c.what;
    EXPECT_EQ(f.buildWindows, 0) << c.what;
    WorkFolderLock other;
    EXPECT_TRUE(other.acquire()) << c.what;
  }
}

// The build window holds the working folder from the compile that opened it until it closes,
// whether by its cancel button or its close box, and also after a build.
TEST(WorkingFolder, TheBuildWindowHoldsTheWorkingFolderUntilItCloses) {
  for (const bool closeBox : {false, true}) {
    CompileFixture f(true);
    std::unique_ptr<QuickBuildDialog> dialog;
    f.window.openBuildWindow = [&](MainWindow& w) {
      ++f.buildWindows;
      dialog = std::make_unique<QuickBuildDialog>(w, [](const QString&, QWidget*) { return QSize(1, 1); }, &w);
      dialog->show();
    };
    f.list({{"a.txt", "x\r\n"}});
    f.compile();
    ASSERT_TRUE(dialog);
    WorkFolderLock other;
    QString why;
    EXPECT_FALSE(other.acquire(&why));
    EXPECT_EQ(why, workFolderBusyMessage());

    dialog->findChild<QLineEdit*>("Text1")->setText(f.folder.file("out"));
    dialog->findChild<QPushButton*>("Command1")->click();
    ASSERT_EQ(f.desk.texts(), QStringList{zh("你的电子书已经建立完成! 是否打开这个文件夹?")});
    EXPECT_FALSE(other.acquire());

    if (closeBox) dialog->close();
    else dialog->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(other.acquire()) << closeBox;
    other.release();
    f.compile();  // the next compile takes it again
    EXPECT_EQ(f.buildWindows, 2);
    EXPECT_FALSE(other.acquire());
  }
}

// A lock file that cannot be opened (a folder or a link in its place) refuses the compile with
// the lock file's own name and the system's reason, and nothing is touched.
TEST(WorkingFolder, ALockFileThatCannotBeOpenedIsNamedWithItsReason) {
  const struct {
    const char* what;
    std::function<void(const QString& lockFile)> spoil;
    int error;
  } cases[] = {
      {"a folder", [](const QString& lockFile) { QDir().mkpath(lockFile); }, EISDIR},
      {"a link", [](const QString& lockFile) { QFile::link(lockFile + "-elsewhere", lockFile); }, ELOOP},
  };
  for (const auto& c : cases) {
    for (const bool perFile : {false, true}) {
      CompileFixture f;
      f.check("TextCheck", perFile);
      f.list({{"a.txt", "x\r\n"}});
      const QString lockFile = f.folder.file(".worklock");
      c.spoil(lockFile);
      const auto before = treeBytes(f.folder.path());
      f.compile();
      EXPECT_EQ(f.desk.texts(), QStringList{zh("无法锁定工作目录：") + lockFile + "\n" +
                                            QString::fromLocal8Bit(strerror(c.error))})
          << c.what << perFile;
      EXPECT_EQ(f.buildWindows, 0);
      EXPECT_EQ(treeBytes(f.folder.path()), before) << c.what << perFile;
    }
  }
}

// A double click on 编译电子书: the second press arrives after the compile ended and compiles
// nothing; one a double-click interval later compiles again. Moving an entry is not held back:
// 上升 pressed three times as quickly moves it three places.
TEST(OnePress, ASecondQuickPressOnCompileCompilesNothingWhileMovesAllAct) {
  CompileFixture f;
  PressClock clock;
  f.list({{"a.txt", "a\r\n"}, {"b.txt", "b\r\n"}, {"c.txt", "c\r\n"}, {"d.txt", "d\r\n"}});
  f.clickCompile();
  ASSERT_EQ(f.buildWindows, 1) << f.desk.texts().join('|').toStdString();
  clock.passAlmostADoubleClick();
  f.clickCompile();
  EXPECT_EQ(f.buildWindows, 1);

  auto* list = f.find<QListWidget>("List1");
  QStringList before;
  for (int i = 0; i < list->count(); ++i) before << list->item(i)->text();
  list->setCurrentRow(3);
  for (int i = 0; i < 3; ++i) f.find<QPushButton>("UpCommand")->click();
  EXPECT_EQ(list->item(0)->text(), before[3]);
  EXPECT_EQ(list->item(1)->text(), before[0]);

  clock.passADoubleClick();
  f.clickCompile();
  EXPECT_EQ(f.buildWindows, 2);
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
}
