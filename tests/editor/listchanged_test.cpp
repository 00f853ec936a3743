// Two windows on one book: what one of them lists may no longer be what the files hold. A
// command on a numbered chapter or picture then writes nothing, says why and reads its list again.
#include "editor/pictureforms.h"
#include "editorfixture.h"

#include "common/paths.h"
#include "common/selection.h"

#include <QTreeWidget>

#include <functional>

using namespace qelda;
using namespace qelda::test;

namespace {

const char* const kChaptersChanged = "章节列表已在别处改变，已重新读取";
const char* const kPicturesChanged = "图片列表已在别处改变，已重新读取";

struct TwoChapterWindows : EditorFixture {
  std::unique_ptr<NewForm2> a, b;

  // Book b with chapters of the given titles (bodies "body 1", "body 2", …), listed in both.
  explicit TwoChapterWindows(const QStringList& titles) {
    EXPECT_TRUE(create("b", zh("书")));
    a = open();
    for (int i = 0; i < titles.size(); ++i) add(*a, titles[i], QString("body %1").arg(i + 1));
    list(*a)->clearSelection();  // (the chapter added last is selected)
    b = open();
  }
  std::unique_ptr<NewForm2> open() {
    return std::make_unique<NewForm2>(ChapterStart{"b", zh("书"), *BookChapters("b").entries()}, OpenProjectBuild{});
  }
  static QListWidget* list(NewForm2& w) { return child<QListWidget>(&w, "List1"); }
  static void select(NewForm2& w, int row) { list(w)->setCurrentRow(row); }
  static QString preview(NewForm2& w) { return child<QPlainTextEdit>(&w, "Text1")->toPlainText(); }
  QMap<QString, QByteArray> files() const { return treeBytes(book("b")); }
};

}  // namespace

// Window A lists 第一章, 第二章, 第三章; meanwhile the book changes in window B. Each command of
// A on what it lists as chapter 2 writes nothing, says why, and A lists the chapters again.
TEST(ListChanged, AChapterCommandActsOnlyOnTheChapterItsListShows) {
  struct Meanwhile {
    const char* what;
    QStringList titles;
    std::function<void(TwoChapterWindows&)> change;
    QStringList relisted;  // A's list afterwards
  };
  const QString one = zh("第一章"), two = zh("第二章"), three = zh("第三章");
  const Meanwhile changes[] = {
      {"B deletes chapter 1", {one, two, three},
       [](TwoChapterWindows& f) {
         f.select(*f.b, 0);
         click(f.b.get(), "DeleteCommand");
       },
       {two + zh(" 字数:6"), three + zh(" 字数:6")}},
      // The same label as before (the same title, a body as long): only the file tells.
      {"B edits chapter 2 keeping its length", {one, two, three},
       [](TwoChapterWindows& f) {
         f.select(*f.b, 1);
         setModalRunner([](QDialog& d) {
           child<QPlainTextEdit>(&d, "Text1")->setPlainText("BODY 2");
           click(&d, "Command1");
           return d.result();
         });
         click(f.b.get(), "ModiftCommand");
         setModalRunner({});
       },
       {one + zh(" 字数:6"), two + zh(" 字数:6"), three + zh(" 字数:6")}},
      // Chapter 2 deleted and one just like it added: the same label under the same number, in a
      // new file that may well have the deleted one's inode number.
      {"B deletes chapter 2 and adds one alike", {one, two},
       [two](TwoChapterWindows& f) {
         f.select(*f.b, 1);
         click(f.b.get(), "DeleteCommand");
         f.add(*f.b, two, "body 2");
       },
       {one + zh(" 字数:6"), two + zh(" 字数:6")}},
      // Two chapters of one label: chapter 2 now is what was chapter 3, labelled alike.
      {"B deletes chapter 1 of three alike", {"t", "t", "t"},
       [](TwoChapterWindows& f) {
         f.select(*f.b, 0);
         click(f.b.get(), "DeleteCommand");
       },
       {zh("t 字数:6"), zh("t 字数:6")}},
  };

  struct Command {
    const char* what;
    const char* failure;
    // Runs A's command with `change` happening where it can happen for a user.
    std::function<void(TwoChapterWindows&, const std::function<void()>& change)> run;
  };
  const Command commands[] = {
      {"preview", "打开失败!",
       [](TwoChapterWindows& f, const std::function<void()>& change) {
         change();
         f.select(*f.a, 1);
       }},
      {"修改章节", "修改失败!",
       [](TwoChapterWindows& f, const std::function<void()>& change) {
         f.select(*f.a, 1);
         change();
         setModalRunner([](QDialog& d) {
           ADD_FAILURE() << "the edit window opened";
           return d.result();
         });
         click(f.a.get(), "ModiftCommand");
         setModalRunner({});
       }},
      {"删除章节", "删除失败!",
       [](TwoChapterWindows& f, const std::function<void()>& change) {
         f.select(*f.a, 1);
         change();
         click(f.a.get(), "DeleteCommand");
       }},
  };

  for (const Meanwhile& m : changes) {
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(m.what) + " / " + c.what);
      TwoChapterWindows f(m.titles);
      QMap<QString, QByteArray> after;
      f.desk.messages.clear();
      c.run(f, [&] {
        m.change(f);
        after = f.files();
        f.desk.messages.clear();
      });
      ASSERT_FALSE(after.isEmpty());
      EXPECT_EQ(f.files(), after);  // byte for byte, nothing left aside
      QStringList texts = f.desk.texts();
      texts.removeAll(zh("是否删除?"));
      EXPECT_EQ(texts, QStringList{zh(c.failure) + "\n" + zh(kChaptersChanged)});
      const ShownMessage shown = f.desk.messages.value(f.desk.messages.size() - 1);
      EXPECT_EQ(shown.title, zh("警告"));
      EXPECT_EQ(shown.icon, Icon::None);
      EXPECT_EQ(EditorFixture::shown(f.list(*f.a)), m.relisted);
      EXPECT_TRUE(f.list(*f.a)->selectedItems().isEmpty());
      EXPECT_TRUE(f.preview(*f.a).isEmpty());
      EXPECT_EQ(shown.parent, f.a.get());

      // The list read again names the chapters as they are: its chapter 2 can be edited.
      f.desk.messages.clear();
      f.select(*f.a, 1);
      EXPECT_EQ(f.preview(*f.a), BookChapters("b").body(2).value());
      setModalRunner([](QDialog& d) {
        child<QPlainTextEdit>(&d, "Text1")->setPlainText("x");
        click(&d, "Command1");
        return d.result();
      });
      click(f.a.get(), "ModiftCommand");
      setModalRunner({});
      EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
      EXPECT_EQ(f.bytes("b", "gb2312/2.txt"), "x\r\n");
      EXPECT_EQ(f.bytes("b", "gb2312/title2.txt"), gbk(m.relisted[1].section(':', 0, 0) + ":1"));
    }
  }
}

// An open edit window stores into the chapter it was opened on, found by its file wherever
// deletes in another window moved it. Only when that chapter is gone (deleted, or replaced by an
// edit elsewhere) does it refuse: nothing is written, the window keeps its text and refuses
// again, and the chapter window lists the chapters as they are.
TEST(ListChanged, TheEditWindowStoresIntoItsChapterWhereverItStands) {
  const QString one = zh("第一章"), two = zh("第二章"), three = zh("第三章"), typed = zh("新的正文");
  const QString gone = zh("修改失败!\n这个章节已不存在或已在别处修改，章节列表已重新读取");
  struct Case {
    const char* what;
    QStringList titles;
    int deleteInB;              // the row B deletes (-1: B edits row 1 instead)
    QStringList listed;         // A's list afterwards
    int storedAt;               // the number written (0: refused)
    QByteArray untouchedBody2;  // gb2312/2.txt afterwards, where chapter 2 is not the edited one
  };
  const Case cases[] = {
      {"B deletes chapter 1", {one, two, three}, 0, {two + zh(" 字数:4"), three + zh(" 字数:6")}, 1, "body 3\r\n"},
      {"B deletes chapter 1 of three alike", {"t", "t", "t"}, 0, {zh("t 字数:4"), zh("t 字数:6")}, 1, "body 3\r\n"},
      {"B deletes chapter 3", {one, two, three}, 2, {one + zh(" 字数:6"), two + zh(" 字数:4"), three + zh(" 字数:6")}, 2, {}},
      {"B deletes the chapter itself", {one, two, three}, 1, {one + zh(" 字数:6"), three + zh(" 字数:6")}, 0, "body 3\r\n"},
      {"B edits the chapter", {one, two, three}, -1, {one + zh(" 字数:6"), two + zh(" 字数:6"), three + zh(" 字数:6")}, 0,
       "BODY 2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoChapterWindows f(c.titles);
    f.select(*f.a, 1);
    QMap<QString, QByteArray> afterB;
    bool accepted = false;
    QStringList kept;  // the edit window's text after each 修改 that did not close it
    setModalRunner([&](QDialog& d) {
      setModalRunner([](QDialog& e) {  // B's own edit window
        child<QPlainTextEdit>(&e, "Text1")->setPlainText("BODY 2");
        click(&e, "Command1");
        return e.result();
      });
      f.select(*f.b, c.deleteInB < 0 ? 1 : c.deleteInB);
      click(f.b.get(), c.deleteInB < 0 ? "ModiftCommand" : "DeleteCommand");
      setModalRunner({});
      afterB = f.files();
      f.desk.messages.clear();
      auto* text = child<QPlainTextEdit>(&d, "Text1");
      text->setPlainText(typed);
      for (int attempt = 0; attempt < 2 && d.result() != QDialog::Accepted; ++attempt) {
        click(&d, "Command1");
        if (d.result() != QDialog::Accepted) kept << text->toPlainText();
      }
      accepted = d.result() == QDialog::Accepted;
      return d.result();
    });
    click(f.a.get(), "ModiftCommand");
    setModalRunner({});

    EXPECT_EQ(EditorFixture::shown(f.list(*f.a)), c.listed);
    if (c.storedAt > 0) {
      EXPECT_TRUE(accepted);
      EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
      const QString n = QString::number(c.storedAt);
      EXPECT_EQ(f.bytes("b", "gb2312/" + n + ".txt"), gbk(typed) + "\r\n");
      EXPECT_EQ(f.bytes("b", "res/" + n + ".txt"), "\xEF\xBB\xBF" + typed.toUtf8());
      EXPECT_EQ(f.bytes("b", "gb2312/title" + n + ".txt"), gbk(c.listed[c.storedAt - 1]));
      // The list selects the chapter stored, and the preview shows it.
      EXPECT_EQ(selectedRow(f.list(*f.a)), c.storedAt - 1);
      EXPECT_EQ(f.preview(*f.a), typed);
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_EQ(f.files(), afterB);  // byte for byte, nothing left aside
      EXPECT_EQ(f.desk.texts(), (QStringList{gone, gone}));
      EXPECT_EQ(f.desk.messages.value(0).title, zh("警告"));
      EXPECT_EQ(kept, (QStringList{typed, typed}));
      EXPECT_TRUE(f.list(*f.a)->selectedItems().isEmpty());
    }
    if (!c.untouchedBody2.isEmpty()) {
      EXPECT_EQ(f.bytes("b", "gb2312/2.txt"), c.untouchedBody2);
    }
  }
}

// The chapter library itself follows the chapter, whoever asks; a chapter that is gone is refused.
TEST(ListChanged, TheChapterLibraryFindsTheEditedChapterByItsFile) {
  TwoChapterWindows f({zh("第一章"), zh("第二章"), zh("第三章")});
  const ListedItem secondAsListed = *BookChapters("b").listed(2);
  ASSERT_TRUE(BookChapters("b").remove(1));
  const ChapterResult ok = BookChapters("b").edit(2, secondAsListed, "abcd");
  EXPECT_TRUE(ok.ok) << ok.error.toStdString();
  EXPECT_EQ(ok.number, 1);
  EXPECT_EQ(f.bytes("b", "gb2312/title1.txt"), gbk(zh("第二章 字数:4")));
  EXPECT_EQ(f.bytes("b", "gb2312/title2.txt"), gbk(zh("第三章 字数:6")));
  EXPECT_EQ(ok.file, BookChapters("b").titleFile(1));

  // The edit made new files: what was listed before it is gone, as is a deleted chapter.
  const ListedItem third = *BookChapters("b").listed(2);
  ASSERT_TRUE(BookChapters("b").remove(2));
  const QMap<QString, QByteArray> before = f.files();
  for (const ListedItem& shown : {secondAsListed, third}) {
    const ChapterResult r = BookChapters("b").edit(1, shown, "x");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.listChanged);
    EXPECT_EQ(r.error, zh("修改失败!\n这个章节已不存在或已在别处修改，章节列表已重新读取"));
  }
  EXPECT_EQ(f.files(), before);
}

// A file made anew at a listed name is another file, also when the file system hands it the
// inode number of the file deleted just before (ext4 does so at once); a renamed file is the same.
TEST(ListChanged, AFileMadeAnewIsAnotherFileEvenWithTheSameInodeNumber) {
  TestFolder folder;
  const QString path = folder.file("title2.txt");
  bool reused = false;
  for (int attempt = 0; attempt < 50 && !reused; ++attempt) {
    folder.write("title2.txt", "t");
    const std::optional<FileIdentity> old = fileIdentity(path);
    ASSERT_TRUE(QFile::remove(path));
    folder.write("title2.txt", "t");
    const std::optional<FileIdentity> now = fileIdentity(path);
    ASSERT_TRUE(old && now);
    if (now->inode != old->inode) continue;
    reused = true;
    EXPECT_FALSE(stillListed({"t", old}, ListedItem{"t", now}));
  }
  if (!reused) GTEST_SKIP() << "this file system gave no inode number twice";
  const std::optional<FileIdentity> before = fileIdentity(path);
  ASSERT_TRUE(QFile::rename(path, folder.file("title1.txt")));
  EXPECT_EQ(fileIdentity(folder.file("title1.txt")), before);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Two picture windows over the same pictures: a stored book's 删除插图 window twice, or the
// working folder's 添加插图 window twice (illustrations and backgrounds).
struct PictureCase {
  const char* what;
  std::function<std::unique_ptr<QDialog>()> open;
  const char* list;
  const char* view;
  const char* del;
  QString res;
  QString prefix;  // the picture files' name before the number
  QString notePrefix;
};

QStringList column(QTreeWidget* list, int c) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(c);
  return out;
}

void selectRow(QTreeWidget* list, int row) {
  list->clearSelection();
  if (!list->topLevelItem(row)) {
    ADD_FAILURE() << "no row " << row;
    return;
  }
  list->setCurrentItem(list->topLevelItem(row));
  list->topLevelItem(row)->setSelected(true);
}

}  // namespace

TEST(ListChanged, APictureCommandActsOnlyOnThePictureItsListShows) {
  EditorFixture f;
  ASSERT_TRUE(f.create("b"));
  const QString bookRes = f.book("b", "res");
  const QString workRes = joinPath(workFolder(), "res");
  const PictureCase cases[] = {
      {"stored book", [] { return std::make_unique<DelPicForm2>("b"); }, "ListView1", "Command1", "del", bookRes, "",
       "pic"},
      {"working folder", [] { return std::make_unique<AddPicForm>(); }, "ListView1", "Command1", "del", workRes, "",
       "pic"},
      {"working folder backgrounds", [] { return std::make_unique<AddPicForm>(); }, "ListView2", "Command2",
       "Command3", workRes, "select", "select"},
  };
  // Pictures 1 to 3; 2 and 3 with one note, as a picture inserted twice has (the files differ).
  const auto fill = [](const PictureCase& c) {
    QDir(c.res).removeRecursively();
    QDir().mkpath(c.res);
    const QByteArray notes[] = {"a*one", "a*same", "a*same"};
    for (int n = 1; n <= 3; ++n) {
      const QString number = QString::number(n);
      writeFile(joinPath(c.res, c.prefix + number + ".png"), "png " + number.toLatin1());
      writeFile(joinPath(c.res, c.notePrefix + number + ".txt"), notes[n - 1]);
    }
  };
  struct Command {
    const char* what;
    int row;
    bool view;
  };
  const Command commands[] = {
      {"view the second (no picture 3 any more)", 2, true},
      {"view the first (picture 1 is the former 2)", 0, true},
      {"delete the second (picture 2 is the former 3, noted alike)", 1, false},
  };
  for (const PictureCase& c : cases) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(c.what) + " / " + command.what);
      fill(c);
      const std::unique_ptr<QDialog> a = c.open(), b = c.open();
      auto* listA = child<QTreeWidget>(a.get(), c.list);
      auto* listB = child<QTreeWidget>(b.get(), c.list);
      ASSERT_EQ(listA->topLevelItemCount(), 3);
      selectRow(listB, 0);
      click(b.get(), c.del);  // B deletes picture 1
      ASSERT_EQ(listB->topLevelItemCount(), 2);
      const QMap<QString, QByteArray> before = treeBytes(c.res);
      f.desk.messages.clear();
      f.desk.opened.clear();

      selectRow(listA, command.row);
      click(a.get(), command.view ? c.view : c.del);
      EXPECT_EQ(treeBytes(c.res), before);
      EXPECT_TRUE(f.desk.opened.isEmpty());
      QStringList texts = f.desk.texts();
      texts.removeAll(zh("是否删除?"));
      const char* failure = command.view ? "打开失败!" : "删除失败!";
      EXPECT_EQ(texts, QStringList{zh(failure) + "\n" + zh(kPicturesChanged)});
      const ShownMessage shown = f.desk.messages.value(f.desk.messages.size() - 1);
      EXPECT_EQ(shown.title, zh("警告"));
      EXPECT_EQ(shown.icon, Icon::None);
      EXPECT_EQ(shown.parent, a.get());
      EXPECT_EQ(column(listA, 0), (QStringList{"1.png", "2.png"}));  // read again

      // The list read again opens what it shows.
      f.desk.messages.clear();
      selectRow(listA, 1);
      click(a.get(), c.view);
      EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
      EXPECT_EQ(f.desk.opened, QStringList{joinPath(c.res, c.prefix + "2.png")});
      EXPECT_EQ(readBytes(joinPath(c.res, c.prefix + "2.png")), "png 3");
    }
  }

  // A picture inserted in the window is listed as what it is: the window's own commands on it
  // go through.
  fill(cases[1]);
  f.folder.write("0temp/res/title1.txt", "c 1");
  const QString png = f.folder.write("in/x.png", "\x89PNG x");
  AddPicForm a;
  a.findChild<QListWidget*>("List1")->setCurrentRow(0);
  child<QLineEdit>(&a, "TextFileBox")->setText(png);
  child<QPlainTextEdit>(&a, "PicText")->setPlainText("new");
  click(&a, "InsertPic");
  auto* list = child<QTreeWidget>(&a, "ListView1");
  ASSERT_EQ(list->topLevelItemCount(), 4);
  f.desk.messages.clear();
  f.desk.opened.clear();
  selectRow(list, 3);
  click(&a, "Command1");
  EXPECT_EQ(f.desk.opened.value(0), joinPath(workRes, "4.png"));
  selectRow(list, 3);
  click(&a, "del");
  EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
  EXPECT_FALSE(pathExists(joinPath(workRes, "4.png")));
}

// The book picture window lists the chapters the book's files hold when it opens, whatever the
// chapter window handed it, and 插入 writes only while the chosen entry's number still holds
// that chapter.
TEST(ListChanged, TheBookPictureWindowReadsTheBookAsItIs) {
  const QString one = zh("第一章"), two = zh("第二章"), three = zh("第三章");
  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // after the window opened
    int row;
    QStringList listed;  // the window's list afterwards
    QByteArray note;     // pic1.txt after its UTF-8 mark; empty: refused
  };
  const Case cases[] = {
      {"unchanged", [] {}, 1, {one + zh(" 字数:6"), two + zh(" 字数:6"), three + zh(" 字数:6")},
       (two + zh(" 字数:6\r\n*x")).toUtf8()},  // the entry as read back from the files
      {"the chosen chapter deleted", [] { ASSERT_TRUE(BookChapters("b").remove(3)); }, 2,
       {one + zh(" 字数:6"), two + zh(" 字数:6")}, {}},
      {"an earlier chapter deleted", [] { ASSERT_TRUE(BookChapters("b").remove(1)); }, 1,
       {two + zh(" 字数:6"), three + zh(" 字数:6")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoChapterWindows f({one, two, three});
    const QString png = f.folder.write("in/p.png", "\x89PNG p");
    // The chapter window's entries: a book deleted and made anew since had seven other chapters.
    QStringList stale;
    for (int i = 1; i <= 7; ++i) stale << QString("old%1 ").arg(i) + zh("字数:1");
    AddPicForm2 w("b", stale);
    auto* list = child<QListWidget>(&w, "List1");
    EXPECT_EQ(EditorFixture::shown(list), (QStringList{one + zh(" 字数:6"), two + zh(" 字数:6"), three + zh(" 字数:6")}));
    c.meanwhile();
    const QMap<QString, QByteArray> before = f.files();
    f.desk.messages.clear();
    list->setCurrentRow(c.row);
    child<QLineEdit>(&w, "TextFileBox")->setText(png);
    child<QPlainTextEdit>(&w, "PicText")->setPlainText("x");
    click(&w, "InsertPic");
    EXPECT_EQ(EditorFixture::shown(list), c.listed);
    if (c.note.isEmpty()) {
      EXPECT_EQ(f.desk.texts(), QStringList{zh("插入图片失败\n") + zh(kChaptersChanged)});
      EXPECT_EQ(f.files(), before);
    } else {
      EXPECT_EQ(f.desk.texts(), QStringList{zh("插入图片成功")});
      EXPECT_EQ(f.bytes("b", "res/pic1.txt"), "\xEF\xBB\xBF" + c.note);
      EXPECT_EQ(f.bytes("b", "res/1.png"), "\x89PNG p");
    }
  }
}
