/*
 * Tests the book list dialog and the wizard sequence that BookFlow runs. Each test first builds an
 * EditorFixture, so bookdb::path() and every book folder point into a temporary folder, and f.desk
 * records each message shown and answers from a queue. Forms are driven by clicking buttons found
 * by object name. The tests then check the messages, the database rows (rowNames) and the files on
 * disk. Another window's changes are made through a separate sqlite3 connection, and the BookFlow
 * tests use setModalRunner so each modal dialog is filled and closed in place.
 */
#include "editorfixture.h"

#include "editor/bookdatabase.h"
#include "editor/bookflow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace qelda;
using namespace qelda::test;

namespace {

// Every test reads and selects book rows through the list widget named Booklist.
QListWidget* booklist(OpenForm& w) { return child<QListWidget>(&w, "Booklist"); }

// What another window does to the database through a connection of its own.
void otherConnection(const char* sql) {
  sqlite3* db = nullptr;
  // ASSERT_EQ in a void helper only leaves this function, so the calling test keeps running after
  // a failed open.
  ASSERT_EQ(sqlite3_open(QFile::encodeName(bookdb::path()).constData(), &db), SQLITE_OK);
  // No callback is given, so only the status and sqlite3_errmsg report what the statement did.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

}  // namespace

// With no rows, Open shows nothing and leaves the dialog unaccepted with result 0. Delete still
// asks its question before it warns that no name is chosen, and the database file stays.
TEST(OpenForm, AnEmptyDatabaseListsNothingAndOpenAndDeleteDoNoMore) {
  EditorFixture f;
  OpenForm w;
  EXPECT_EQ(w.windowTitle(), zh("打开"));
  EXPECT_EQ(booklist(w)->count(), 0);
  click(&w, "Open");
  EXPECT_TRUE(f.desk.messages.isEmpty());
  EXPECT_EQ(w.result(), 0);
  click(&w, "del");
  // The question comes first, so delete asks before it checks the selection.
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("是否删除?"), zh("请选择名称")}));
  EXPECT_EQ(f.desk.messages[1].title, zh("询问"));
  EXPECT_EQ(f.desk.messages[1].icon, Icon::Warning);
  EXPECT_TRUE(QFileInfo::exists(bookdb::path()));
}

TEST(OpenForm, ReopensABookWithItsTitleAndChapterEntries) {
  EditorFixture f;
  // The chapter form adds t1 to t3 with the one-character text x, so each entry counts 1. Its
  // scope ends before OpenForm reads the files.
  ASSERT_TRUE(f.create("b", zh("书名")));
  {
    NewForm2 chapters(ChapterStart{"b", zh("书名"), {}}, {});
    for (const char* t : {"t1", "t2", "t3"}) EditorFixture::add(chapters, t, "x");
  }
  // A book with no chapter files, listed second.
  ASSERT_TRUE(f.create("empty"));
  OpenForm w;
  EXPECT_EQ(EditorFixture::shown(booklist(w)), (QStringList{"b", "empty"}));
  booklist(w)->setCurrentRow(0);
  click(&w, "Open");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(w.chosen().name, "b");
  EXPECT_EQ(w.chosen().title, zh("书名"));
  // Entries keep the CR LF they were read with.
  EXPECT_EQ(w.chosen().entries, (QStringList{zh("t1 字数:1\r\n"), zh("t2 字数:1\r\n"), zh("t3 字数:1\r\n")}));

  // Shown without the CR LF; editing such an entry keeps the label whole.
  NewForm2 chapters(w.chosen(), {});
  auto* list = child<QListWidget>(&chapters, "List1");
  // value(2) yields an empty string when the row is missing, so a short list fails the comparison
  // instead of crashing.
  EXPECT_EQ(EditorFixture::shown(list).value(2), zh("t3 字数:1"));
  list->setCurrentRow(2);
  // This runner replaces the edit dialog's exec: it checks the label, sets a three-character text
  // and confirms, so the count in the entry becomes 3.
  setModalRunner([](QDialog& d) {
    EXPECT_EQ(child<QLabel>(&d, "numlabel")->text(), zh("t3 字数:1"));
    child<QPlainTextEdit>(&d, "Text1")->setPlainText("xyz");
    click(&d, "Command1");
    return d.result();
  });
  click(&chapters, "ModiftCommand");
  // Reset so that later dialogs are not driven by this lambda.
  setModalRunner({});
  EXPECT_EQ(EditorFixture::shown(list).value(2), zh("t3 字数:3"));
  // The title file holds the entry in GBK bytes without the CR LF.
  EXPECT_EQ(f.bytes("b", "gb2312/title3.txt"), gbk(zh("t3 字数:3")));

  // A gap in the title files ends the list.
  QFile::remove(f.book("b", "gb2312/title2.txt"));
  OpenForm again;
  booklist(again)->setCurrentRow(0);
  click(&again, "Open");
  EXPECT_EQ(again.chosen().entries, QStringList{zh("t1 字数:1\r\n")});
  // The book without chapter files opens with no entries and shows no message.
  OpenForm third;
  booklist(third)->setCurrentRow(1);
  click(&third, "Open");
  EXPECT_TRUE(third.chosen().entries.isEmpty());
  EXPECT_TRUE(f.desk.messages.isEmpty());
}

TEST(OpenForm, DeletingRemovesTheFolderThenTheRowAndNeverFollowsLinks) {
  EditorFixture f;
  ASSERT_TRUE(f.create("a"));
  ASSERT_TRUE(f.create("b"));
  // A second row named b, so two rows share one folder.
  ASSERT_TRUE(bookdb::append("b"));
  QTemporaryDir outside;
  f.folder.write("keep.txt", "keep");
  // One link points to a folder outside the fixture and one to a file inside it; deletion must
  // remove the links and keep their targets.
  ASSERT_TRUE(QFile::link(outside.path(), f.book("b", "res/dir")));
  ASSERT_TRUE(QFile::link(f.folder.file("keep.txt"), f.book("b", "res/file")));
  OpenForm w;
  booklist(w)->setCurrentRow(1);
  // The first question is answered No and the folder stays. The second takes the desk's default
  // answer and deletes.
  f.desk.answers.enqueue(Answer::No);
  click(&w, "del");
  EXPECT_TRUE(QFileInfo::exists(f.book("b")));
  click(&w, "del");
  EXPECT_FALSE(QFileInfo::exists(f.book("b")));
  EXPECT_TRUE(QFileInfo(outside.path()).isDir());
  EXPECT_EQ(readBytes(f.folder.file("keep.txt")), "keep");
  // Rows were a, b, b; only the selected first b row goes.
  EXPECT_EQ(rowNames(), (QStringList{"a", "b"}));  // the entry's own row only
  EXPECT_EQ(EditorFixture::shown(booklist(w)), (QStringList{"a", "b"}));
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("是否删除?"), zh("是否删除?")}));

  // The other row's folder is gone already: a missing folder counts as removed.
  booklist(w)->setCurrentRow(1);
  // The remaining b row has no folder now, so Open fails with a message that starts a new line
  // after its first part.
  click(&w, "Open");
  EXPECT_TRUE(f.desk.texts().last().startsWith(zh("打开失败!\n"))) << f.desk.texts().last().toStdString();
  // Delete still removes the row, because a missing folder counts as removed, and a's files are
  // untouched.
  click(&w, "del");
  EXPECT_EQ(rowNames(), QStringList{"a"});
  EXPECT_EQ(EditorFixture::shown(booklist(w)), QStringList{"a"});
  EXPECT_TRUE(QFileInfo(f.book("a", "res/title.txt")).isFile());
}

// The list is shown; then another window deletes "b" (row and folder) and makes "c", which
// takes b's rowid, and perhaps makes "b" again under a new rowid. Deleting the shown "b" leaves
// every row and folder as the other window left them and shows the list as it now is; an entry
// read again then deletes its own row and folder.
TEST(OpenForm, ARowAnotherWindowChangedSinceTheListWasShownIsLeftAlone) {
  // Runs once without and once with a new b made after c.
  for (const bool bAgain : {false, true}) {
    EditorFixture f;
    ASSERT_TRUE(f.create("a"));
    ASSERT_TRUE(f.create("b"));
    OpenForm w;
    ASSERT_EQ(EditorFixture::shown(booklist(w)), (QStringList{"a", "b"}));
    // The rowid of the shown b, taken before the other window changes anything.
    const qint64 shownRowid = bookdb::list().value()[1].rowid;

    otherConnection("DELETE FROM book WHERE book = 'b'");
    ASSERT_EQ(removeProjectFolder("b"), RemoveResult::Removed);
    ASSERT_TRUE(f.create("c"));
    if (bAgain) {
      ASSERT_TRUE(f.create("b"));
    }
    const QStringList rowsAfter = bAgain ? QStringList{"a", "c", "b"} : QStringList{"a", "c"};
    ASSERT_EQ(rowNames(), rowsAfter);
    // SQLite hands out one more than the largest rowid, so once b (the last row) is deleted, c
    // gets b's rowid.
    ASSERT_EQ(bookdb::list().value()[1].rowid, shownRowid);  // c took b's rowid
    // Snapshot of every file's bytes, so the first delete can be shown to change nothing on disk.
    const auto before = treeBytes(f.folder.path());

    booklist(w)->setCurrentRow(1);
    click(&w, "del");
    EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")}) << bAgain;
    EXPECT_EQ(rowNames(), rowsAfter) << bAgain;
    EXPECT_EQ(treeBytes(f.folder.path()), before) << bAgain;
    EXPECT_EQ(EditorFixture::shown(booklist(w)), rowsAfter) << bAgain;

    // The last row is c, or the new b; read afresh, it deletes its own row and folder and leaves
    // the rows before it.
    const int last = booklist(w)->count() - 1;
    const QString name = booklist(w)->item(last)->text();
    booklist(w)->setCurrentRow(last);
    click(&w, "del");
    EXPECT_EQ(rowNames(), rowsAfter.mid(0, last)) << bAgain;
    EXPECT_FALSE(QFileInfo::exists(f.book(name))) << bAgain;
    EXPECT_TRUE(QFileInfo(f.book("a", "res/title.txt")).isFile()) << bAgain;
  }
}

TEST(OpenForm, RowsThatCannotNameABookTouchNothingOutside) {
  EditorFixture f;
  QTemporaryDir outside;
  const QString keep = outside.path() + "/keep";
  // An empty file outside the fixture that must survive.
  QFile(keep).open(QIODevice::WriteOnly);
  f.folder.write("notes", "a file, not a book");
  for (const QString& name : {QString(".."), outside.path(), QString("notes"), QString("0Vizivo"), QString()})
    ASSERT_TRUE(bookdb::append(name));
  OpenForm w;
  ASSERT_EQ(booklist(w)->count(), 5);
  for (int i = 0; i < 5; ++i) {
    // Always row 0, because each delete removes the first row.
    booklist(w)->setCurrentRow(0);
    f.desk.messages.clear();
    click(&w, "Open");
    ASSERT_EQ(f.desk.texts().size(), 1) << i;
    EXPECT_TRUE(f.desk.texts()[0].startsWith(zh("打开失败!"))) << i;
    click(&w, "del");
    // Delete adds only its question, and every row is gone at the end.
    EXPECT_EQ(f.desk.texts().size(), 2) << i;  // the question, and nothing more
  }
  EXPECT_TRUE(rowNames().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(keep));
  EXPECT_EQ(readBytes(f.folder.file("notes")), "a file, not a book");
  EXPECT_TRUE(QFileInfo(f.folder.file("0Vizivo/templete/manifest1.0.mf")).isFile());
}

TEST(OpenForm, ADatabaseThatDoesNotOpenIsReported) {
  EditorFixture f;
  // A folder in the database's place makes opening fail; the form reports it once when built and
  // lists nothing.
  QDir().mkpath(f.folder.file("book.db"));
  OpenForm w;
  EXPECT_EQ(f.desk.texts(), QStringList{zh("打开失败!")});
  EXPECT_EQ(booklist(w)->count(), 0);
}

TEST(BookFlow, BackShowsTheSameWizardOrAfterTheListAFreshOne) {
  EditorFixture f;
  QStringList seen;  // window, and what its name box or chapter list held
  int step = 0;
  // Dialogs are matched by object name and counted with step: step 1 fills name b and title T and
  // goes Next, step 2 on NewForm2 returns Back, and any later step rejects.
  setModalRunner([&](QDialog& d) {
    ++step;
    seen << d.objectName();
    if (d.objectName() == "NewForm1") {
      auto* name = child<QLineEdit>(&d, "FileNameText");
      seen << name->text();
      if (step == 1) {
        name->setText("b");
        child<QLineEdit>(&d, "TitleNameText")->setText("T");
        click(&d, "NextCommand");
        return d.result();
      }
      // Rejecting a later first step ends the flow.
      return int(QDialog::Rejected);
    }
    if (d.objectName() == "NewForm2") {
      seen << child<QLabel>(&d, "FileCap")->text();
      return step == 2 ? NewForm2::Back : int(QDialog::Rejected);
    }
    if (d.objectName() == "OpenForm") {
      child<QListWidget>(&d, "Booklist")->setCurrentRow(0);
      click(&d, "Open");
      return d.result();
    }
    return int(QDialog::Rejected);
  });
  BookFlow flow(nullptr, {});
  flow.newBook();
  // Back from the chapters shows the same first step, with b still in the name box.
  EXPECT_EQ(seen, (QStringList{"NewForm1", "", "NewForm2", "b", "NewForm1", "b"}));
  seen.clear();
  // Reset so that NewForm2 is step 2 again and returns Back.
  step = 0;
  flow.editBooks();
  // Reached through the list, Back shows a fresh first step with an empty name.
  EXPECT_EQ(seen, (QStringList{"OpenForm", "NewForm2", "b", "NewForm1", ""}));
}

TEST(BookFlow, TheFirstStepFocusesTheNameEachTimeItIsActivated) {
  EditorFixture f;
  NewForm1 w;
  auto* name = child<QLineEdit>(&w, "FileNameText");
  child<QLineEdit>(&w, "TitleNameText")->setFocus();
  QEvent activate(QEvent::WindowActivate);
  // The activate event must move focus to the name box even though the title box held it.
  QCoreApplication::sendEvent(&w, &activate);
  EXPECT_EQ(w.focusWidget(), name);
}
