// What the book windows do with a list that has the focus and nothing chosen, with clicks that
// arrive while a command runs or after the window accepted, and with a project that is not a
// real folder of the program's own.
#include "editor/pictureforms.h"
#include "editorfixture.h"
#include "support/pressclock.h"

#include "common/eventpump.h"
#include "common/paths.h"
#include "common/txtlistpanel.h"
#include "editor/bookdatabase.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>

using namespace qelda;
using namespace qelda::test;

namespace {

// Every file below the program folder with its bytes, and every link with its target.
std::map<QString, QByteArray> snapshot(const QString& root) {
  std::map<QString, QByteArray> out;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo fi(path);
    const QString rel = QDir(root).relativeFilePath(path);
    if (fi.isSymLink()) out[rel] = "link:" + fi.symLinkTarget().toUtf8();
    else if (fi.isFile()) out[rel] = readBytes(path);
    else out[rel] = "dir";
  }
  return out;
}

// The window as a user gets it: shown and active, the focus in the list, nothing clicked.
// Taking the focus makes the first row current, and that is no choice.
void focusWithNothingChosen(QWidget* window, QAbstractItemView* list) {
  window->show();
  window->activateWindow();
  list->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  if (!list->currentIndex().isValid())
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  ASSERT_TRUE(list->currentIndex().isValid());
  ASSERT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
}

// Book "b" with three chapters and two illustrations; the working folder with two chapters,
// an illustration and a background.
struct ListsFixture : EditorFixture {
  ListsFixture() {
    EXPECT_TRUE(create("a"));
    EXPECT_TRUE(create("b"));
    {
      NewForm2 chapters(ChapterStart{"b", "T", {}}, {});
      for (const char* t : {"t1", "t2", "t3"}) add(chapters, t, t);
    }
    for (const char* n : {"1", "2"}) {
      folder.write(QString("b/res/%1.png").arg(n), "png");
      folder.write(QString("b/res/pic%1.txt").arg(n), "\xef\xbb\xbf" "t1*x");
    }
    for (const char* n : {"1", "2"}) {
      folder.write(QString("0temp/res/%1.txt").arg(n), "text");
      EXPECT_TRUE(saveToMF(QStringLiteral("c%1 字节:4").arg(n), folder.file(QString("0temp/res/title%1.txt").arg(n))));
    }
    folder.write("0temp/res/1.png", "png");
    folder.write("0temp/res/pic1.txt", "\xef\xbb\xbf" "c1*x");
    folder.write("0temp/res/select1.png", "png");
    folder.write("0temp/res/select1.txt", "\xef\xbb\xbf" "x");
    folder.write("txt/a.txt", "a");
    folder.write("txt/b.txt", "b");
  }
  // The chapter window of book b, shown and active, as the user presses in it.
  static std::unique_ptr<NewForm2> chapterWindow() {
    auto w = std::make_unique<NewForm2>(ChapterStart{"b", "T", BookChapters("b").entries().value()},
                                        OpenProjectBuild{});
    w->show();
    w->activateWindow();
    return w;
  }
};

struct Case {
  const char* window;
  std::function<std::unique_ptr<QWidget>(ListsFixture&)> make;
  const char* list;
  const char* button;
  QStringList messages;
  Icon icon = Icon::Warning;  // of the last message; a question before it has none
};

}  // namespace

TEST(NothingSelected, EveryListCommandAnswersWithItsMessageAndChangesNothing) {
  const auto openForm = [](ListsFixture&) { return std::make_unique<OpenForm>(); };
  const auto chapters = [](ListsFixture&) {
    OpenForm list;
    list.findChild<QListWidget*>("Booklist")->setCurrentRow(1);
    list.findChild<QPushButton*>("Open")->click();
    return std::make_unique<NewForm2>(list.chosen(), OpenProjectBuild{});
  };
  const auto workPictures = [](ListsFixture&) { return std::make_unique<AddPicForm>(); };
  const auto bookPictures = [](ListsFixture&) {
    return std::make_unique<AddPicForm2>("b", QStringList{"t1", "t2", "t3"});
  };
  const auto delPictures = [](ListsFixture&) { return std::make_unique<DelPicForm2>("b"); };
  const auto txtList = [](ListsFixture& f) {
    auto panel = std::make_unique<TxtListPanel>(EntryForm::Browsed);
    panel->folderBox()->setText(f.folder.file("txt"));
    panel->refresh();
    return panel;
  };
  const Case cases[] = {
      {"OpenForm", openForm, "Booklist", "Open", {}},
      {"OpenForm", openForm, "Booklist", "del", {zh("是否删除?"), zh("请选择名称")}},
      {"NewForm2", chapters, "List1", "DeleteCommand", {zh("是否删除?"), zh("请选择1个名称")}},
      {"NewForm2", chapters, "List1", "ModiftCommand", {zh("请选择要修改的部分")}},
      {"AddPicForm", workPictures, "ListView1", "del", {zh("请先选择，再删除")}},
      {"AddPicForm", workPictures, "ListView1", "Command1", {zh("请先选择，再打开")}},
      {"AddPicForm", workPictures, "ListView2", "Command3", {zh("请先选择，再删除")}},
      {"AddPicForm", workPictures, "ListView2", "Command2", {zh("请先选择，再打开")}},
      {"AddPicForm", workPictures, "List1", "InsertPic", {zh("请选择要插入图片的章节")}},
      {"AddPicForm2", bookPictures, "List1", "InsertPic", {zh("请选择要插入图片的章节")}},
      {"DelPicForm2", delPictures, "ListView1", "del", {zh("请先选择，再删除")}},
      {"DelPicForm2", delPictures, "ListView1", "Command1", {zh("请先选择，再打开")}},
      {"TxtListPanel", txtList, "List1", "UpCommand", {zh("请先选择，再向上移动")}},
      {"TxtListPanel", txtList, "List1", "DownCommand", {zh("请先选择，再向下移动")}},
      {"TxtListPanel", txtList, "List1", "delCommand", {zh("请先选择，再删除")}},
      {"TxtListPanel", txtList, "List1", "OpenCommand", {zh("请先选择，再打开")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.button);
    ListsFixture f;
    bool modalShown = false;
    setModalRunner([&](QDialog&) {
      modalShown = true;
      return int(QDialog::Rejected);
    });
    if (QString(c.button) == "InsertPic") {  // everything but the chapter is filled in
      f.desk.files.enqueue({f.folder.write("in/a.png", "png")});
    }
    std::unique_ptr<QWidget> w = c.make(f);
    if (QString(c.button) == "InsertPic") {
      child<QLineEdit>(w.get(), "TextFileBox")->setText(f.folder.file("in/a.png"));
      child<QPlainTextEdit>(w.get(), "PicText")->setPlainText("x");
    }
    auto* list = child<QAbstractItemView>(w.get(), c.list);
    ASSERT_NE(list, nullptr);
    focusWithNothingChosen(w.get(), list);
    const auto before = snapshot(f.folder.path());
    const QStringList rows = rowNames();
    const QStringList entries = [&] {
      QStringList out;
      for (int i = 0; i < list->model()->rowCount(); ++i) out << list->model()->index(i, 0).data().toString();
      return out;
    }();
    f.desk.messages.clear();
    click(w.get(), c.button);

    EXPECT_EQ(f.desk.texts(), c.messages);
    for (const ShownMessage& m : f.desk.messages) {
      if (m.buttons == Buttons::YesNo) {
        EXPECT_EQ(m.icon, Icon::None) << m.text.toStdString();
        EXPECT_EQ(m.defaultButton, Answer::No) << m.text.toStdString();
      } else {
        EXPECT_EQ(m.icon, c.icon) << m.text.toStdString();
      }
    }
    EXPECT_TRUE(snapshot(f.folder.path()) == before);
    EXPECT_EQ(rowNames(), rows);
    EXPECT_TRUE(f.desk.opened.isEmpty());
    EXPECT_FALSE(modalShown);
    if (auto* dialog = qobject_cast<QDialog*>(w.get())) {
      EXPECT_NE(dialog->result(), QDialog::Accepted);
    }
    QStringList after;
    for (int i = 0; i < list->model()->rowCount(); ++i) after << list->model()->index(i, 0).data().toString();
    EXPECT_EQ(after, entries);
    setModalRunner({});
  }
}

TEST(NothingSelected, ThePreviewFollowsTheSelectionFromKeysToo) {
  ListsFixture f;
  OpenForm open;
  open.findChild<QListWidget*>("Booklist")->setCurrentRow(1);
  click(&open, "Open");
  NewForm2 w(open.chosen(), {});
  auto* list = child<QListWidget>(&w, "List1");
  auto* preview = child<QPlainTextEdit>(&w, "Text1");
  focusWithNothingChosen(&w, list);
  EXPECT_TRUE(preview->toPlainText().isEmpty());
  list->setCurrentRow(0);  // as a click
  EXPECT_EQ(preview->toPlainText(), "t1");
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(preview->toPlainText(), "t2");
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(preview->toPlainText(), "t3");

  // Deleting leaves nothing selected and the preview empty; the next delete wants a choice.
  click(&w, "DeleteCommand");
  EXPECT_TRUE(preview->toPlainText().isEmpty());
  EXPECT_EQ(EditorFixture::shown(list), (QStringList{zh("t1 字数:2"), zh("t2 字数:2")}));
  f.desk.messages.clear();
  click(&w, "DeleteCommand");
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("是否删除?"), zh("请选择1个名称")}));
  EXPECT_TRUE(pathExists(f.book("b", "gb2312/2.txt")));
}

// ---------------------------------------------------------------------------------------------
// A second click while a command runs (delivered by the pump or from inside one of its boxes)
// or after the window accepted does nothing.

TEST(RunsOnce, TheWizardMakesOneBookWhateverIsClickedDuringOrAfterNext) {
  EditorFixture f;
  ASSERT_TRUE(f.create("b", "Old"));
  f.desk.messages.clear();
  NewForm1 w;
  auto* nextButton = child<QPushButton>(&w, "NextCommand");
  int reentered = 0;
  f.desk.onMessage = [&](const ShownMessage&) {
    EXPECT_FALSE(nextButton->isEnabled());
    nextButton->click();
    w.next();
    ++reentered;
  };
  // The old book goes entry by entry; a click delivered between two entries.
  setPumpHook([&] { w.next(); });
  EXPECT_TRUE(EditorFixture::next(w, "b", "New"));
  setPumpHook({});
  f.desk.onMessage = {};
  EXPECT_EQ(reentered, 1);
  EXPECT_EQ(f.desk.texts(), QStringList{zh("你要建立的电子书已经存在，是否删除后，重新建立?")});
  EXPECT_EQ(f.desk.messages[0].icon, Icon::None);
  EXPECT_EQ(f.bytes("b", "jardir/jartitle.txt"), "New\r\n");

  // After the window accepted: the book just made stays, nothing is asked.
  const auto made = snapshot(f.folder.path());
  EXPECT_FALSE(nextButton->isEnabled());
  w.next();
  EXPECT_EQ(f.desk.messages.size(), 1);
  EXPECT_TRUE(snapshot(f.folder.path()) == made);
  EXPECT_EQ(rowNames(), QStringList{"b"});

  // Shown again after "上一步", Next works again.
  w.reopen();
  EXPECT_TRUE(nextButton->isEnabled());
  f.desk.answers.enqueue(Answer::No);
  w.next();
  EXPECT_EQ(f.desk.messages.size(), 2);
}

TEST(RunsOnce, AddAndEditWriteTheChapterOnce) {
  EditorFixture f;
  ASSERT_TRUE(f.create("b"));
  AddTextForm add("b");
  child<QPlainTextEdit>(&add, "Text")->setPlainText("body");
  click(&add, "AddText");
  ASSERT_EQ(add.result(), QDialog::Accepted);
  click(&add, "AddText");
  add.addText();
  EXPECT_TRUE(pathExists(f.book("b", "gb2312/1.txt")));
  EXPECT_FALSE(pathExists(f.book("b", "gb2312/2.txt")));
  EXPECT_FALSE(pathExists(f.book("b", "res/2.txt")));

  ModiftForm edit("b", 1, *BookChapters("b").listed(1), "body");
  child<QPlainTextEdit>(&edit, "Text1")->setPlainText("new");
  click(&edit, "Command1");
  ASSERT_EQ(edit.result(), QDialog::Accepted);
  child<QPlainTextEdit>(&edit, "Text1")->setPlainText("later");
  click(&edit, "Command1");
  edit.store();
  EXPECT_EQ(f.bytes("b", "gb2312/1.txt"), "new\r\n");
  EXPECT_TRUE(f.desk.messages.isEmpty());
}

TEST(RunsOnce, DeletingABookChapterOrPictureTwiceAtOnceDeletesOne) {
  ListsFixture f;
  // The stored-book list: clicks delivered while the folder is removed.
  {
    OpenForm w;
    auto* list = child<QListWidget>(&w, "Booklist");
    list->setCurrentRow(0);
    int pumped = 0;
    setPumpHook([&] {
      ++pumped;
      w.deleteBook();
      w.open();
      w.reject();
    });
    click(&w, "del");
    setPumpHook({});
    EXPECT_GT(pumped, 0);
    EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
    EXPECT_EQ(rowNames(), QStringList{"b"});
    EXPECT_EQ(EditorFixture::shown(list), QStringList{"b"});
    EXPECT_TRUE(pathExists(f.book("b", "gb2312/3.txt")));
    EXPECT_NE(w.result(), QDialog::Accepted);
  }
  // The chapter window: a click while the question is open.
  {
    f.desk.messages.clear();
    OpenForm open;
    child<QListWidget>(&open, "Booklist")->setCurrentRow(0);
    click(&open, "Open");
    NewForm2 w(open.chosen(), {});
    child<QListWidget>(&w, "List1")->setCurrentRow(0);
    f.desk.onMessage = [&](const ShownMessage&) { w.deleteChapter(); };
    click(&w, "DeleteCommand");
    f.desk.onMessage = {};
    EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
    EXPECT_TRUE(pathExists(f.book("b", "gb2312/2.txt")));
    EXPECT_FALSE(pathExists(f.book("b", "gb2312/3.txt")));
  }
  // A stored book's pictures.
  {
    f.desk.messages.clear();
    DelPicForm2 w("b");
    auto* list = child<QTreeWidget>(&w, "ListView1");
    list->setCurrentItem(list->topLevelItem(0));
    f.desk.onMessage = [&](const ShownMessage&) { w.remove(); };
    click(&w, "del");
    f.desk.onMessage = {};
    EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
    EXPECT_EQ(f.desk.messages[0].icon, Icon::None);
    EXPECT_TRUE(pathExists(f.book("b", "res/1.png")));
    EXPECT_FALSE(pathExists(f.book("b", "res/2.png")));
  }
}

// ---------------------------------------------------------------------------------------------
// A book project, its res, its gb2312 or its jardir that is a link: every window refuses and nothing is
// touched, on either side of the link.

TEST(ProjectFolder, ALinkedProjectOrSubFolderIsRefusedByEveryWindow) {
  for (const char* linked : {"", "res", "gb2312", "jardir"}) {
    SCOPED_TRACE(linked);
    ListsFixture f;
    QTemporaryDir outside;
    const QString real = f.book("b", linked);
    const QString moved = outside.path() + "/moved";
    ASSERT_TRUE(QDir().rename(real, moved));
    ASSERT_TRUE(QFile::link(moved, real));
    const auto inside = snapshot(f.folder.path());
    const auto there = snapshot(outside.path());
    const auto unchanged = [&] {
      EXPECT_TRUE(snapshot(f.folder.path()) == inside);
      EXPECT_TRUE(snapshot(outside.path()) == there);
    };
    const auto refusedWith = [&](const QString& failure) {
      ASSERT_FALSE(f.desk.messages.isEmpty());
      const ShownMessage& m = f.desk.messages.last();
      EXPECT_TRUE(m.text.startsWith(failure + "\n")) << m.text.toStdString();
      EXPECT_TRUE(m.text.endsWith(zh("：是符号链接"))) << m.text.toStdString();
      EXPECT_EQ(m.icon, Icon::None);
    };

    OpenForm open;
    child<QListWidget>(&open, "Booklist")->setCurrentRow(1);
    click(&open, "Open");
    EXPECT_NE(open.result(), QDialog::Accepted);
    refusedWith(zh("打开失败!"));

    NewForm2 chapters(ChapterStart{"b", "T", {"t1", "t2", "t3"}}, {});
    auto* list = child<QListWidget>(&chapters, "List1");
    f.desk.messages.clear();
    list->setCurrentRow(1);  // the preview
    refusedWith(zh("打开失败!"));
    EXPECT_TRUE(child<QPlainTextEdit>(&chapters, "Text1")->toPlainText().isEmpty());
    bool modalShown = false;
    setModalRunner([&](QDialog&) {
      modalShown = true;
      return int(QDialog::Rejected);
    });
    for (const char* command : {"DeleteCommand", "ModiftCommand", "AddCommand", "makejar"}) {
      f.desk.messages.clear();
      click(&chapters, command);
      refusedWith(zh("打开失败!"));
    }
    setModalRunner({});
    EXPECT_FALSE(modalShown);
    AddTextForm add("b");
    child<QPlainTextEdit>(&add, "Text")->setPlainText("body");
    click(&add, "AddText");
    refusedWith(zh("打开失败!"));
    ModiftForm edit("b", 1, BookChapters::shown("t1", std::nullopt), "t1");
    click(&edit, "Command1");
    refusedWith(zh("打开失败!"));

    DelPicForm2 pictures("b");
    auto* shown = child<QTreeWidget>(&pictures, "ListView1");
    EXPECT_EQ(shown->topLevelItemCount(), 0);
    // Had the list been filled before the link appeared, a chosen row is still refused.
    shown->addTopLevelItem(new QTreeWidgetItem(QStringList{"1.png"}));
    shown->setCurrentItem(shown->topLevelItem(0));
    click(&pictures, "Command1");
    refusedWith(zh("打开失败!"));
    click(&pictures, "del");
    refusedWith(zh("删除失败!"));
    EXPECT_TRUE(f.desk.opened.isEmpty());
    unchanged();
  }
}

TEST(ProjectFolder, PictureWindowsSayWhyAResFolderCannotBeUsed) {
  ListsFixture f;
  // The working folder's res is a file: the lists stay empty and every command says why.
  ASSERT_TRUE(QDir(f.folder.file("0temp/res")).removeRecursively());
  f.folder.write("0temp/res", "a file");
  AddPicForm w;
  auto* ill = child<QTreeWidget>(&w, "ListView1");
  EXPECT_EQ(ill->topLevelItemCount(), 0);
  ill->addTopLevelItem(new QTreeWidgetItem(QStringList{"1.png"}));
  ill->setCurrentItem(ill->topLevelItem(0));
  click(&w, "Command1");
  EXPECT_TRUE(f.desk.texts().value(0).startsWith(zh("打开失败!\n"))) << f.desk.texts().value(0).toStdString();
  EXPECT_TRUE(f.desk.texts().value(0).endsWith(zh("：不是文件夹")));
  click(&w, "del");
  EXPECT_EQ(f.desk.texts().mid(1), (QStringList{zh("是否删除?"), f.desk.texts().value(2)}));
  EXPECT_TRUE(f.desk.texts().value(2).startsWith(zh("删除失败!\n")));
  EXPECT_TRUE(f.desk.opened.isEmpty());
  EXPECT_EQ(readBytes(f.folder.file("0temp/res")), "a file");
}

TEST(MessageStyles, TheFirstStepRefusesAnUnusableNameWithoutAnIconOnEitherPath) {
  EditorFixture f;
  f.folder.write("mine", "x");
  EXPECT_FALSE(f.create("mine"));  // a file of that name (a folder without a row is asked about)
  EXPECT_FALSE(f.create("books"));  // a name the program uses
  ASSERT_EQ(f.desk.texts(), (QStringList{zh("这个电子书名称不能使用"), zh("这个电子书名称不能使用")}));
  for (const ShownMessage& m : f.desk.messages) {
    EXPECT_EQ(m.icon, Icon::None);
    EXPECT_EQ(m.buttons, Buttons::Ok);
  }
}

TEST(RunsOnce, AnInsertionAnsweredByAnotherClickInsertsOnePicture) {
  ListsFixture f;
  const QString png = f.folder.write("in/a.png", "\x89PNG a");
  for (int stored = 0; stored < 2; ++stored) {
    SCOPED_TRACE(stored);
    f.desk.messages.clear();
    std::unique_ptr<QDialog> w;
    if (stored) w = std::make_unique<AddPicForm2>("b", QStringList{"t1", "t2", "t3"});
    else w = std::make_unique<AddPicForm>();
    child<QListWidget>(w.get(), "List1")->setCurrentRow(0);
    child<QLineEdit>(w.get(), "TextFileBox")->setText(png);
    child<QPlainTextEdit>(w.get(), "PicText")->setPlainText("x");
    f.desk.onMessage = [&](const ShownMessage&) { click(w.get(), "InsertPic"); };
    click(w.get(), "InsertPic");
    f.desk.onMessage = {};
    EXPECT_EQ(f.desk.texts(), QStringList{zh("插入图片成功")});
    const QString res = stored ? f.book("b", "res") : f.folder.file("0temp/res");
    EXPECT_EQ(readBytes(res + "/" + (stored ? "3.png" : "2.png")), "\x89PNG a");
    EXPECT_FALSE(pathExists(res + "/" + (stored ? "4.png" : "3.png")));
  }
}

// ---------------------------------------------------------------------------------------------
// Return on a question whose Yes deletes answers No: nothing is deleted.

TEST(ReturnNeverDeletes, EveryDeleteQuestionDefaultsToNo) {
  struct DeleteCase {
    const char* window;
    std::function<std::unique_ptr<QWidget>()> make;
    const char* list;
    const char* button;
  };
  const auto chapters = [] { return std::make_unique<NewForm2>(ChapterStart{"b", "T", BookChapters("b").entries().value()}, OpenProjectBuild{}); };
  const DeleteCase cases[] = {
      {"OpenForm", [] { return std::make_unique<OpenForm>(); }, "Booklist", "del"},
      {"NewForm2", chapters, "List1", "DeleteCommand"},
      {"AddPicForm", [] { return std::make_unique<AddPicForm>(); }, "ListView1", "del"},
      {"AddPicForm", [] { return std::make_unique<AddPicForm>(); }, "ListView2", "Command3"},
      {"DelPicForm2", [] { return std::make_unique<DelPicForm2>("b"); }, "ListView1", "del"},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.button);
    ListsFixture f;
    f.desk.pressReturn = true;
    std::unique_ptr<QWidget> w = c.make();
    auto* list = child<QAbstractItemView>(w.get(), c.list);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->model()->rowCount(), 0);
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const auto before = snapshot(f.folder.path());
    const QStringList rows = rowNames();
    f.desk.messages.clear();
    click(w.get(), c.button);
    ASSERT_EQ(f.desk.messages.size(), 1) << f.desk.texts().join('|').toStdString();
    EXPECT_EQ(f.desk.messages[0].text, zh("是否删除?"));
    EXPECT_EQ(f.desk.messages[0].title, zh("询问"));
    EXPECT_EQ(f.desk.messages[0].buttons, Buttons::YesNo);
    EXPECT_EQ(f.desk.messages[0].defaultButton, Answer::No);
    EXPECT_TRUE(snapshot(f.folder.path()) == before);
    EXPECT_EQ(rowNames(), rows);
    EXPECT_EQ(list->model()->rowCount() > 0, true);
  }
}

// The wizard's question about an existing book, shown in the toolkit's own box: Return and
// Escape both keep the book.
TEST(ReturnNeverDeletes, TheRealQuestionOfTheWizardKeepsTheBookOnReturnAndEscape) {
  EditorFixture f;
  ASSERT_TRUE(f.create("b"));
  f.folder.write("b/gb2312/1.txt", "old chapter");
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    NewForm1 w;
    w.show();
    w.activateWindow();
    QString shown, title, defaultText, pressed;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shown = box->text();
      title = box->windowTitle();
      if (box->defaultButton()) defaultText = box->defaultButton()->text();
      QWidget* target = box->focusWidget() ? box->focusWidget() : box;
      QTest::keyClick(target, key);
      if (box->clickedButton()) pressed = box->clickedButton()->text();
      // A box still open after the key would hang the test: close it as the user could.
      QTimer::singleShot(0, [box = QPointer<QMessageBox>(box)] {
        if (box) box->done(QMessageBox::Cancel);
      });
    });
    setDesktop(nullptr);  // the toolkit's own message box
    const bool made = EditorFixture::next(w, "b", "T2");
    setDesktop(&f.desk);
    EXPECT_FALSE(made);
    EXPECT_EQ(shown, zh("你要建立的电子书已经存在，是否删除后，重新建立?"));
    EXPECT_EQ(title, zh("询问"));
    const QString no = QMessageBox(QMessageBox::NoIcon, {}, {}, QMessageBox::No).button(QMessageBox::No)->text();
    EXPECT_EQ(defaultText, no);
    EXPECT_EQ(pressed, no);
    EXPECT_EQ(f.bytes("b", "gb2312/1.txt"), "old chapter");
    EXPECT_EQ(rowNames(), QStringList{"b"});
  }
}

// ---------------------------------------------------------------------------------------------
// Enter pressed twice quickly on a button presses that button once, and nothing else.

TEST(OnePress, EnterTwiceOnDeleteChapterDeletesOneAndTheFocusStaysOnTheButton) {
  ListsFixture f;
  PressClock clock;
  const std::unique_ptr<NewForm2> window = f.chapterWindow();
  NewForm2& w = *window;
  auto* list = child<QListWidget>(&w, "List1");
  auto* del = child<QPushButton>(&w, "DeleteCommand");
  list->setCurrentRow(0);
  del->setFocus();
  QWidget* focusWhileAsked = del;
  f.desk.messages.clear();
  f.desk.onMessage = [&](const ShownMessage&) { focusWhileAsked = w.focusWidget(); };
  f.desk.answers << Answer::Yes << Answer::Yes;
  QTest::keyClick(del, Qt::Key_Return);
  clock.passAlmostADoubleClick();
  QTest::keyClick(w.focusWidget(), Qt::Key_Return);
  f.desk.onMessage = {};
  EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
  EXPECT_TRUE(focusWhileAsked == &w || focusWhileAsked == del)
      << (focusWhileAsked ? focusWhileAsked->objectName().toStdString() : "none");
  EXPECT_EQ(w.focusWidget(), del);
  EXPECT_TRUE(pathExists(f.book("b", "gb2312/2.txt")));
  EXPECT_FALSE(pathExists(f.book("b", "gb2312/3.txt")));
  EXPECT_EQ(w.result(), 0);  // no other button (上一步, 取消) was pressed
  EXPECT_TRUE(w.isVisible());
}

// The second Enter of a quick pair, after 确定 closed the add window, lands on 增加章节 behind
// it: it opens nothing. A press a double-click interval later opens the add window again.
TEST(OnePress, TheSecondEnterAfterTheAddWindowClosedOpensNothingBehindIt) {
  ListsFixture f;
  PressClock clock;
  const std::unique_ptr<NewForm2> window = f.chapterWindow();
  NewForm2& w = *window;
  auto* add = child<QPushButton>(&w, "AddCommand");
  add->setFocus();
  int opened = 0;
  setModalRunner([&](QDialog& d) {
    ++opened;
    child<QLineEdit>(&d, "BookNameText")->setText("t4");
    child<QPlainTextEdit>(&d, "Text")->setPlainText("t4");
    clock.pass(5000);  // the user types
    QTest::keyClick(child<QPushButton>(&d, "AddText"), Qt::Key_Return);
    return d.result();
  });
  QTest::keyClick(add, Qt::Key_Return);
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(w.focusWidget(), add);
  clock.passAlmostADoubleClick();
  QTest::keyClick(w.focusWidget(), Qt::Key_Return);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(child<QListWidget>(&w, "List1")->count(), 4);

  clock.passADoubleClick();
  QTest::keyClick(w.focusWidget(), Qt::Key_Return);
  EXPECT_EQ(opened, 2);
  setModalRunner({});
}

// Presses the button through the accessibility interface, as a screen reader or a test driver
// does (no key or mouse event behind it), and waits until the press has acted.
static void pressAccessibly(QPushButton* button, const std::function<bool()>& acted) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
  ASSERT_TRUE(face && face->actionInterface());
  face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(QTest::qWaitFor(acted, 5000));
}

// Presses a user meant act at once: 确定 clicked with the mouse, or pressed through the
// accessibility interface, the moment the add window opened by Return; 增加章节 pressed through
// the accessibility interface 50 ms after that window closed.
TEST(OnePress, PressesRightAfterAWindowOpenedOrClosedAct) {
  for (const bool accessible : {false, true}) {
    SCOPED_TRACE(accessible);
    ListsFixture f;
    PressClock clock;
    const std::unique_ptr<NewForm2> window = f.chapterWindow();
    NewForm2& w = *window;
    auto* add = child<QPushButton>(&w, "AddCommand");
    auto* list = child<QListWidget>(&w, "List1");
    int opened = 0;
    setModalRunner([&](QDialog& d) {
      if (++opened > 1) return int(QDialog::Rejected);
      child<QLineEdit>(&d, "BookNameText")->setText("t4");
      child<QPlainTextEdit>(&d, "Text")->setPlainText("t4");
      auto* ok = child<QPushButton>(&d, "AddText");
      d.show();
      if (accessible)
        pressAccessibly(ok, [&] { return d.result() == QDialog::Accepted; });
      else
        QTest::mouseClick(ok, Qt::LeftButton);
      return d.result();
    });
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(list->count(), 4);
    clock.pass(50);
    pressAccessibly(add, [&] { return opened == 2; });
    EXPECT_EQ(list->count(), 4);
    setModalRunner({});
  }
}
