/*
 * Drives the compiler's main window through widgets found by object name, while a ScriptedDesktop
 * answers the folder picker and records messages, opened files and started programs. Each test
 * builds its own Fixture, so no entry, tick or message carries over from one test to the next. The
 * tests cover the defaults at start, listing a text folder by browsing or by refreshing, the
 * warnings of the list buttons, moving and removing entries, the boxes that enable each other, the
 * status animation and the tools menu.
 */
#include "compiler/mainwindow.h"
#include "support/scripteddesktop.h"
#include "support/testfolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace qelda;
using namespace qelda::test;

namespace {

// Members are built in declaration order, so the temporary folder and the scripted desktop exist
// before the window is constructed and are destroyed after it.
struct Fixture {
  TestFolder folder;
  ScriptedDesktop desk;
  MainWindow window;

  // Looks a child up by object name; when none matches it records a non-fatal failure naming the
  // widget and returns nullptr.
  template <typename W>
  W* find(const char* name) {
    W* w = window.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QListWidget* list() { return find<QListWidget>("List1"); }
  void click(const char* name) { find<QPushButton>(name)->click(); }
  QStringList entries() {
    QStringList out;
    for (int i = 0; i < list()->count(); ++i) out << list()->item(i)->text();
    return out;
  }
  // One flag per row in list order; only Qt::Checked counts, so a partly checked row reads as
  // false.
  QList<bool> ticks() {
    QList<bool> out;
    for (int i = 0; i < list()->count(); ++i) out << (list()->item(i)->checkState() == Qt::Checked);
    return out;
  }
};

}  // namespace

TEST(MainWindow, StartsWithTheListedDefaults) {
  Fixture f;
  EXPECT_EQ(f.window.windowTitle(), "Qelda 9.6");
  EXPECT_FALSE(f.find<QCheckBox>("JSR75Check")->isChecked());
  EXPECT_FALSE(f.find<QCheckBox>("CheckCut")->isEnabled());
  EXPECT_TRUE(f.find<QRadioButton>("Option2")->isChecked());
  auto* k = f.find<QComboBox>("KCombox");
  EXPECT_EQ(k->currentText(), "50k");
  EXPECT_EQ(k->count(), 4);
  auto* z = f.find<QComboBox>("zishu");
  EXPECT_EQ(z->currentText(), "10000");
  EXPECT_EQ(z->itemText(z->count() - 1), "1000000");
  EXPECT_EQ(f.find<QLineEdit>("TextFileName")->text(), "Qelda");
  EXPECT_EQ(f.find<QLineEdit>("ZuozheText")->text(), "QELDA");
  EXPECT_EQ(f.find<QLineEdit>("BeizhuText")->cursorPosition(), 0);  // the remark shows its beginning
  EXPECT_EQ(f.find<QLabel>("StateLabel")->text(), QString::fromUtf8("未转换"));
  // Every box is found by the caption of its label.
  EXPECT_EQ(f.find<QLabel>("Label10")->buddy(), f.find<QLineEdit>("BookNameText"));
  EXPECT_EQ(f.find<QLabel>("Label6")->buddy(), f.list());
}

// Browsing lists the .txt files in lower case with their byte counts. Refreshing lists them in
// their own case with half the byte count as characters, rounded down (A.TXT: 10 bytes, 5字; b.txt:
// 7 bytes, 3字), and drops every tick. notes.md is not listed either way.
TEST(MainWindow, BrowseAndRefreshListTheFolderInTheirForms) {
  Fixture f;
  f.folder.write("txt/A.TXT", QByteArray(10, 'a'));
  f.folder.write("txt/b.txt", QByteArray(7, 'b'));
  f.folder.write("txt/notes.md", "x");
  f.desk.folders.enqueue(f.folder.file("txt"));
  f.click("OpenDirCommand");
  EXPECT_EQ(f.desk.pickerTitles.value(0), QString::fromUtf8("选择txt文件所在目录"));
  EXPECT_EQ(f.find<QLineEdit>("TxtDirText")->text(), f.folder.file("txt"));
  EXPECT_EQ(f.entries(), (QStringList{QString::fromUtf8("a.txt(10字节)"), QString::fromUtf8("b.txt(7字节)")}));
  f.list()->item(0)->setCheckState(Qt::Checked);

  f.click("ReshowCommand");
  EXPECT_EQ(f.entries(), (QStringList{QString::fromUtf8("A.TXT(5字)"), QString::fromUtf8("b.txt(3字)")}));
  EXPECT_EQ(f.ticks(), (QList<bool>{false, false}));

  // The lower-cased entry still stands for the real file.
  f.desk.folders.enqueue(QString());  // cancelled: the same folder is listed again
  f.click("OpenDirCommand");
  // Opening the lower-cased entry reaches A.TXT by its real name, and compileInput keeps that raw
  // name.
  f.list()->setCurrentRow(0);
  f.click("OpenCommand");
  EXPECT_EQ(f.desk.opened, QStringList{f.folder.file("txt/A.TXT")});
  EXPECT_EQ(f.window.compileInput().entries.value(0).file.rawName(), "A.TXT");

  // A folder that does not exist empties the list and shows no warning.
  f.find<QLineEdit>("TxtDirText")->setText(f.folder.file("missing"));
  f.click("ReshowCommand");
  EXPECT_TRUE(f.entries().isEmpty());
  EXPECT_TRUE(f.desk.messages.isEmpty());
}

// Each row gets a fresh window with `entries` files and `current` as the current row (-1 for
// none). With an empty list, Up asks for a selection while Down says it cannot move; Up on the
// first row and Down on the last say they cannot move.
TEST(MainWindow, ListButtonsAnswerAsTheTableSays) {
  struct Case { int entries; int current; const char* button; const char* message; };
  const Case cases[] = {
      {0, -1, "delCommand", "请先选择，再删除"},  {2, 0, "UpCommand", "无法向上移动"},
      {0, -1, "UpCommand", "请先选择，再向上移动"}, {2, -1, "UpCommand", "请先选择，再向上移动"},
      {2, 1, "DownCommand", "无法向下移动"},      {0, -1, "DownCommand", "无法向下移动"},
      {2, -1, "DownCommand", "请先选择，再向下移动"}, {2, -1, "OpenCommand", "请先选择，再打开"},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (int i = 0; i < c.entries; ++i) f.folder.write(QString("txt/%1.txt").arg(i), "x");
    f.find<QLineEdit>("TxtDirText")->setText(f.folder.file("txt"));
    f.click("ReshowCommand");
    f.list()->setCurrentRow(c.current);
    f.click(c.button);
    ASSERT_EQ(f.desk.messages.size(), 1) << c.button;
    EXPECT_EQ(f.desk.messages[0].text, QString::fromUtf8(c.message)) << c.button;
    EXPECT_EQ(f.desk.messages[0].title, QString::fromUtf8("警告"));
    EXPECT_EQ(f.desk.messages[0].icon, Icon::Warning);
  }
  // With no folder typed in, both open buttons warn and open nothing.
  for (const char* b : {"OpenCommand", "DirCommand"}) {
    Fixture f;
    f.click(b);
    EXPECT_EQ(f.desk.texts(), QStringList{QString::fromUtf8("无法打开目录")});
    EXPECT_TRUE(f.desk.opened.isEmpty());
  }
}

TEST(MainWindow, MovingAnEntryMovesItsTickAndRemoveDropsIt) {
  Fixture f;
  // Two bytes each, so a refresh shows 1字 for every entry.
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) f.folder.write(QString("txt/") + n, "xx");
  f.find<QLineEdit>("TxtDirText")->setText(f.folder.file("txt"));
  f.click("ReshowCommand");
  f.list()->item(0)->setCheckState(Qt::Checked);
  f.list()->setCurrentRow(0);
  // Down moves the ticked first entry to row 1 along with its tick, and the current row follows
  // it.
  f.click("DownCommand");
  EXPECT_EQ(f.entries(), (QStringList{"b.txt(1" + QString::fromUtf8("字)"), "a.txt(1" + QString::fromUtf8("字)"),
                                      "c.txt(1" + QString::fromUtf8("字)")}));
  EXPECT_EQ(f.ticks(), (QList<bool>{false, true, false}));
  EXPECT_EQ(f.list()->currentRow(), 1);
  f.click("UpCommand");
  EXPECT_EQ(f.ticks(), (QList<bool>{true, false, false}));
  EXPECT_EQ(f.window.compileInput().entries[0].file.rawName(), "a.txt");
  f.click("SelectAll");
  EXPECT_EQ(f.ticks(), (QList<bool>{true, true, true}));
  f.list()->setCurrentRow(2);
  // Removing the current row asks nothing and warns nothing.
  f.click("delCommand");
  EXPECT_EQ(f.list()->count(), 2);
  EXPECT_TRUE(f.desk.messages.isEmpty());
}

TEST(MainWindow, OptionsAndChecksFollowEachOther) {
  Fixture f;
  auto* jsr = f.find<QCheckBox>("JSR75Check");
  jsr->setChecked(true);
  // Option1 clears and disables JSR75Check; Option2 enables it again but leaves it unticked.
  f.find<QRadioButton>("Option1")->click();
  EXPECT_FALSE(jsr->isChecked());
  EXPECT_FALSE(jsr->isEnabled());
  f.find<QRadioButton>("Option2")->click();
  EXPECT_TRUE(jsr->isEnabled());
  EXPECT_FALSE(jsr->isChecked());

  auto* text = f.find<QCheckBox>("TextCheck");
  auto* cut = f.find<QCheckBox>("CheckCut");
  // TextCheck enables CheckCut; unticking TextCheck disables CheckCut but keeps its tick.
  text->click();
  EXPECT_TRUE(cut->isEnabled());
  cut->click();
  text->click();
  EXPECT_FALSE(cut->isEnabled());
  EXPECT_TRUE(cut->isChecked());

  f.find<QLineEdit>("BookNameText")->setText("t");
  f.find<QLineEdit>("PhoneMenuText")->setText("m");
  // Command1 empties the file name and book name boxes and leaves the menu name as it is.
  f.click("Command1");
  EXPECT_TRUE(f.find<QLineEdit>("TextFileName")->text().isEmpty());
  EXPECT_TRUE(f.find<QLineEdit>("BookNameText")->text().isEmpty());
  EXPECT_EQ(f.find<QLineEdit>("PhoneMenuText")->text(), "m");
}

// The first tick shows the bare text. The next six add 8, 10, … 18 dots, the eighth repeats 18
// dots, and afterwards the state reads 0.
TEST(MainWindow, StatusTextCyclesEveryEightTicks) {
  Fixture f;
  auto* label = f.find<QLabel>("StateLabel");
  QStringList seen;
  for (int i = 0; i < 8; ++i) {
    f.window.tickStatus();
    seen << label->text();
  }
  const QString base = QString::fromUtf8("正在转换");
  EXPECT_EQ(seen, (QStringList{base, base + QString(8, '.'), base + QString(10, '.'), base + QString(12, '.'),
                               base + QString(14, '.'), base + QString(16, '.'), base + QString(18, '.'),
                               base + QString(18, '.')}));
  EXPECT_EQ(f.window.statusState(), 0);
}

// Only sorvik is written and made executable in the program folder. Zalmet and drag have no files
// there, so their actions start nothing, and the one recorded start has sorvik's path first.
TEST(MainWindow, ToolsMenuStartsProgramsThatExist) {
  Fixture f;
  const QString sorvik = f.folder.write("sorvik", "#!/bin/sh\n");
  QFile::setPermissions(sorvik, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  for (const char* name : {"sorvik", "Zalmet", "drag"})
    f.window.findChild<QAction*>(QString::fromLatin1(name))->trigger();
  ASSERT_EQ(f.desk.started.size(), 1);
  EXPECT_EQ(f.desk.started[0].value(0), sorvik);
}
