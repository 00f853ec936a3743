// fenlo's window offscreen: what it shows at start, browsing, clearing, and a compile through
// its buttons ending in the save dialog.
#include "bookfixture.h"

#include "common/txtlistpanel.h"
#include "common/worklock.h"
#include "ppcbook/form1.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace qelda::test {
namespace {

struct WindowFixture : BookFixture {
  ppc::Form1 window;

  template <typename W>
  W* find(const char* name) {
    W* w = window.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* edit(const char* name) { return find<QLineEdit>(name); }
  QListWidget* list() { return find<QListWidget>("List1"); }
  void click(const char* name) { find<QPushButton>(name)->click(); }
  QStringList entries() {
    QStringList e;
    for (int i = 0; i < list()->count(); ++i) e << list()->item(i)->text();
    return e;
  }
  bool idle() {
    return find<QPushButton>("makecommand")->isEnabled() && !window.status()->isRunning() &&
           find<QLabel>("StateLabel")->text() == QStringLiteral("未转换") && !window.isCompiling();
  }
};

TEST(Form1, AtStart) {
  WindowFixture f;
  EXPECT_EQ(f.window.windowTitle(), "Fenlo 1.5");
  EXPECT_EQ(f.edit("ZuozheText")->text(), "FENLO");
  EXPECT_EQ(f.edit("wordNumTextBox")->text(), "400");
  EXPECT_TRUE(f.edit("BookNameText")->text().isEmpty());
  EXPECT_TRUE(f.edit("TxtDirText")->text().isEmpty());
  EXPECT_FALSE(f.edit("BeizhuText")->text().isEmpty());
  EXPECT_FALSE(f.find<QCheckBox>("Check1")->isChecked());
  EXPECT_EQ(f.edit("PassText1")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(f.list()->count(), 0);
  EXPECT_TRUE(f.idle());
  EXPECT_TRUE(f.desk.started.isEmpty());
  QStringList menus;
  for (QAction* a : f.window.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{QStringLiteral("辅助工具"), QStringLiteral("帮助")}));
  const struct { const char* label; const char* caption; const char* box; } labels[] = {
      {"Label5", "txt文件所在目录：", "TxtDirText"}, {"Label6", "txt文件列表", "List1"},
      {"Label10", "书名(必填)", "BookNameText"},     {"Label9", "作者（可以填写任何内容）", "ZuozheText"},
      {"Label8", "备注（可以填写任何内容）", "BeizhuText"}, {"Label11", "输入密码：", "PassText1"},
      {"Label12", "确认密码：", "PassText2"},        {"Label14", "每页字数：", "wordNumTextBox"},
  };
  for (const auto& l : labels) {
    QLabel* label = f.find<QLabel>(l.label);
    EXPECT_EQ(label->text(), QString::fromUtf8(l.caption));
    EXPECT_EQ(label->buddy(), f.window.findChild<QWidget*>(l.box)) << l.label;
  }
  for (const char* name : {"OpenDirCommand", "OpenCommand", "SelectAll", "DirCommand", "ReshowCommand", "delCommand",
                           "UpCommand", "DownCommand", "makecommand", "Command1"})
    EXPECT_TRUE(f.window.findChild<QPushButton*>(name)) << name;
}

TEST(Form1, BrowseListsTheRefreshedForm) {
  WindowFixture f;
  f.folder.write("list/a.txt", "123456789");
  f.folder.write("list/B.TXT", "1234567890");
  f.desk.folders.enqueue(f.folder.file("list"));
  f.click("OpenDirCommand");
  EXPECT_EQ(f.desk.pickerTitles, QStringList{QStringLiteral("选择txt文件所在目录")});
  EXPECT_EQ(f.edit("TxtDirText")->text(), f.folder.file("list"));
  EXPECT_EQ(f.entries(), (QStringList{QStringLiteral("a.txt(4字)"), QStringLiteral("B.TXT(5字)")}));

  // A cancelled picker keeps the folder and lists it again, ticks gone.
  f.click("SelectAll");
  f.folder.write("list/c.txt", "");
  f.desk.folders.enqueue(QString());
  f.click("OpenDirCommand");
  EXPECT_EQ(f.edit("TxtDirText")->text(), f.folder.file("list"));
  EXPECT_EQ(f.entries(), (QStringList{QStringLiteral("a.txt(4字)"), QStringLiteral("B.TXT(5字)"), QStringLiteral("c.txt(0字)")}));
  EXPECT_EQ(f.list()->item(0)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(f.desk.messages.isEmpty());

  // The list buttons answer as qelda's do.
  f.list()->setCurrentRow(-1);
  f.click("delCommand");
  ASSERT_EQ(f.desk.messages.size(), 1);
  EXPECT_EQ(f.desk.messages[0].text, QStringLiteral("请先选择，再删除"));
  EXPECT_EQ(f.desk.messages[0].icon, Icon::Warning);
}

TEST(Form1, ClearEmptiesOnlyTheTitle) {
  WindowFixture f;
  f.desk.folders.enqueue(f.txt);
  f.click("OpenDirCommand");
  f.edit("BookNameText")->setText("T");
  f.edit("PassText1")->setText("p");
  f.edit("wordNumTextBox")->setText("500");
  f.click("Command1");
  EXPECT_TRUE(f.edit("BookNameText")->text().isEmpty());
  EXPECT_EQ(f.edit("ZuozheText")->text(), "FENLO");
  EXPECT_EQ(f.edit("PassText1")->text(), "p");
  EXPECT_EQ(f.edit("wordNumTextBox")->text(), "500");
  EXPECT_EQ(f.list()->count(), 3);
}

// Browse, tick, reorder, compile: the save dialog opens on the idle window and the saved file
// is the book, chapters in list order.
TEST(Form1, CompileAndSave) {
  WindowFixture f;
  f.desk.folders.enqueue(f.txt);
  f.click("OpenDirCommand");
  ASSERT_EQ(f.entries(), (QStringList{QStringLiteral("c.txt(4字)"), QStringLiteral("e.txt(0字)"), QStringLiteral("x.txt(5字)")}));
  f.list()->item(0)->setCheckState(Qt::Checked);
  f.list()->item(1)->setCheckState(Qt::Checked);
  f.list()->setCurrentRow(0);
  f.click("DownCommand");  // e.txt first; the ticks stay in place
  f.list()->setCurrentRow(1);
  f.click("UpCommand");    // and back: c.txt first again
  f.list()->setCurrentRow(0);
  f.click("DownCommand");
  f.edit("BookNameText")->setText(QStringLiteral("书"));
  f.edit("ZuozheText")->setText("A");
  f.edit("BeizhuText")->setText("R");
  const QString target = f.folder.file("book.exe");
  bool idleAtSave = false;
  f.desk.onSave = [&](const SaveRequest&) { idleAtSave = f.idle(); };
  f.desk.files.enqueue({target});
  f.click("makecommand");
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  ASSERT_EQ(f.desk.saveRequests.size(), 1);
  EXPECT_TRUE(idleAtSave);
  EXPECT_TRUE(f.idle());
  const QByteArray book = readBytes(target);
  EXPECT_EQ(book, f.book());
  EXPECT_EQ(book.mid(3), QByteArray("\xCA\xE9\r\nA\r\nR\r\nno\r\ne\r\nc\r\n*\r\n400\r\n0\r\n8\r\n*\r\n") +
                             ppc::endMarkLine() + "ab\r\n\xD6\xD0\xCE\xC4\r\n" + ppc::endMarkLine() + "*\r\n");
}

// A name made on Windows, in code page 936 bytes: listed decoded, its chapter titled by the
// shown name, the file read by its own bytes.
TEST(Form1, NameInCodePageBytes) {
  WindowFixture f;
  const QByteArray raw = gbk(QStringLiteral("第一章.txt"));
  const QByteArray folder = QFile::encodeName(f.folder.file("gbk"));
  QDir().mkpath(f.folder.file("gbk"));
  {
    const int fd = ::open((folder + '/' + raw).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abcd", 4), 4);
    ::close(fd);
  }
  f.desk.folders.enqueue(f.folder.file("gbk"));
  f.click("OpenDirCommand");
  ASSERT_EQ(f.entries(), QStringList{QStringLiteral("第一章.txt(2字)")});
  f.click("SelectAll");
  f.edit("BookNameText")->setText("T");
  f.desk.files.enqueue({QString()});  // the save dialog cancelled: qq.bup keeps the book
  f.click("makecommand");
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.desk.saveRequests.size(), 1);
  EXPECT_TRUE(f.book().contains("\r\n" + gbk(QStringLiteral("第一章")) + "\r\n*\r\n"));
  EXPECT_TRUE(f.book().contains("\r\n6\r\n*\r\nabcd\r\n" + ppc::endMarkLine()));
}

// A refusal's box opens while the window is busy; closing is refused meanwhile, the other
// controls stay usable, and the window is idle again afterwards.
TEST(Form1, RefusalWhileBusy) {
  WindowFixture f;
  f.desk.folders.enqueue(f.txt);
  f.click("OpenDirCommand");
  f.edit("BookNameText")->clear();
  bool busy = false, closed = true, usable = false;
  f.desk.onMessage = [&](const ShownMessage&) {
    busy = !f.find<QPushButton>("makecommand")->isEnabled() && f.window.status()->isRunning();
    closed = f.window.close();
    usable = f.find<QPushButton>("OpenDirCommand")->isEnabled() && f.edit("BookNameText")->isEnabled();
  };
  f.window.show();
  f.click("makecommand");
  ASSERT_EQ(f.desk.texts(), QStringList{QStringLiteral("内容未填写完整")});
  EXPECT_EQ(f.desk.messages[0].title, QStringLiteral("警告"));
  EXPECT_EQ(f.desk.messages[0].icon, Icon::None);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(usable);
  EXPECT_TRUE(f.window.isVisible());
  EXPECT_TRUE(f.idle());
  EXPECT_TRUE(f.desk.saveRequests.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(f.work()));
  EXPECT_TRUE(f.window.close());
}

// qq.bup belongs to one window from its compile until its save ends. While another window (a
// lock holder of the test's own) has it, a compile is refused and nothing changes; a refused
// compile and a finished save let it go.
TEST(Form1, ACompileWhileAnotherWindowHoldsTheWorkFileIsRefused) {
  WindowFixture f;
  f.folder.write("qq.bup", "an older book");
  f.desk.folders.enqueue(f.txt);
  f.click("OpenDirCommand");
  f.click("SelectAll");
  f.edit("BookNameText")->setText("T");
  {
    WorkFolderLock other;
    ASSERT_TRUE(other.acquire());
    const auto before = treeBytes(f.folder.path());
    f.click("makecommand");
    ASSERT_EQ(f.desk.texts(), QStringList{workFolderBusyMessage()});
    EXPECT_EQ(f.desk.messages[0].parent, &f.window);
    EXPECT_EQ(f.desk.messages[0].icon, Icon::Warning);  // as qelda's refusal
    EXPECT_TRUE(f.desk.saveRequests.isEmpty());
    EXPECT_EQ(treeBytes(f.folder.path()), before);
    EXPECT_TRUE(f.idle());
  }

  // Held through the save dialog, free again after it.
  bool heldAtSave = false;
  f.desk.onSave = [&](const SaveRequest&) { heldAtSave = !WorkFolderLock().acquire(); };
  f.desk.files.enqueue({f.folder.file("book.exe")});
  f.click("makecommand");
  EXPECT_EQ(f.desk.messages.size(), 1) << f.desk.texts().join('|').toStdString();
  EXPECT_TRUE(heldAtSave);
  EXPECT_EQ(readBytes(f.folder.file("book.exe")), f.book());
  EXPECT_TRUE(WorkFolderLock().acquire());

  f.edit("BookNameText")->clear();
  f.click("makecommand");
  EXPECT_EQ(f.desk.texts().last(), QStringLiteral("内容未填写完整"));
  EXPECT_TRUE(WorkFolderLock().acquire());
}

}  // namespace
}  // namespace qelda::test

namespace qelda::test {
namespace {

// An accessibility client names each titled frame by its own caption.
TEST(Form1, EachFrameIsNamedByItsOwnCaption) {
  WindowFixture f;
  f.window.show();
  for (QGroupBox* frame : f.window.findChildren<QGroupBox*>()) {
    if (frame->title().isEmpty()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(frame);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), frame->title()) << frame->objectName().toStdString();
  }
}

}  // namespace
}  // namespace qelda::test
