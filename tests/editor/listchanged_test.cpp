// Two windows on one book: what one of them lists may no longer be what the files hold. A
// command on a numbered chapter or picture then writes nothing, says why and reads its list again.
#include "editor/pictureforms.h"
#include "editorfixture.h"

#include "common/paths.h"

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
  bool editWindowKeptItsText = false;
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
      {"修改 in the open edit window", "修改失败!",
       [&editWindowKeptItsText](TwoChapterWindows& f, const std::function<void()>& change) {
         f.select(*f.a, 1);
         setModalRunner([&](QDialog& d) {
           setModalRunner({});
           change();
           auto* text = child<QPlainTextEdit>(&d, "Text1");
           text->setPlainText(zh("新的正文"));
           click(&d, "Command1");
           editWindowKeptItsText = d.result() != QDialog::Accepted && text->toPlainText() == zh("新的正文");
           return int(QDialog::Rejected);  // the user gives up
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
      editWindowKeptItsText = false;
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
      if (QString(c.what).startsWith(zh("修改 in"))) {
        EXPECT_TRUE(editWindowKeptItsText);
      } else {
        EXPECT_EQ(shown.parent, f.a.get());
      }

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

// The story as a user met it: A edits the chapter it lists second after B deleted the first.
// The chapter library itself refuses, whoever asks.
TEST(ListChanged, AnEditOfAStaleNumberWritesNothing) {
  TwoChapterWindows f({zh("第一章"), zh("第二章"), zh("第三章")});
  const ListedItem secondAsListed = *BookChapters("b").listed(2);
  ASSERT_TRUE(BookChapters("b").remove(1));
  const QMap<QString, QByteArray> before = f.files();
  const ChapterResult r = BookChapters("b").edit(2, secondAsListed, "abcd");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.listChanged);
  EXPECT_EQ(r.error, zh("修改失败!\n") + zh(kChaptersChanged));
  EXPECT_EQ(f.files(), before);
  EXPECT_EQ(f.bytes("b", "gb2312/title2.txt"), gbk(zh("第三章 字数:6")));
  // Where the chapter is now, as the list read again shows it, the edit goes through.
  const ChapterResult ok = BookChapters("b").edit(1, *BookChapters("b").listed(1), "abcd");
  EXPECT_TRUE(ok.ok) << ok.error.toStdString();
  EXPECT_EQ(f.bytes("b", "gb2312/title1.txt"), gbk(zh("第二章 字数:4")));
  EXPECT_EQ(ok.file, BookChapters("b").titleFile(1));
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
