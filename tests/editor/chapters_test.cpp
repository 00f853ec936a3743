/*
 * Tests the chapter step window NewForm2 for book "b". Each chapter N lives in four files:
 * res/N.txt and res/titleN.txt in UTF-8 with a BOM, and gb2312/N.txt and gb2312/titleN.txt in the
 * code page. The list shows each chapter as its title followed by " 字数:" and a count. The Chapters
 * fixture creates the book, opens the window and adds chapters. Its edit helper, like the add
 * helper and the close gestures, answers the modal text windows through setModalRunner. Failed
 * adds, edits and deletes must leave the files and the list agreeing, with the system's reason
 * shown.
 */
#include "editorfixture.h"

#include "common/codepage.h"
#include "common/selection.h"
#include "support/smalldisk.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMap>
#include <QRegularExpression>

#include <cstring>
#include <functional>

using namespace qelda;
using namespace qelda::test;

namespace {

// Adds chapters t1..tN, each with the body "body N". The build callback only records the book name
// and entries in builds, so no build window opens.
struct Chapters : EditorFixture {
  std::unique_ptr<NewForm2> window;
  QStringList builds;  // name and entries handed to the build window

  // EXPECT rather than ASSERT, since a constructor cannot return early from the test.
  explicit Chapters(int chapters = 0) {
    EXPECT_TRUE(create("b", zh("书")));
    open();
    for (int i = 1; i <= chapters; ++i) add(*window, QString("t%1").arg(i), QString("body %1").arg(i));
  }
  // Replaces the window; passing entries lets a test open it on a list read back from the files.
  void open(const QStringList& entries = {}) {
    window = std::make_unique<NewForm2>(ChapterStart{"b", zh("书"), entries},
                                        [this](const QString& name, const QStringList& entries, QWidget*) {
                                          builds << name << entries;
                                        });
  }
  QListWidget* list() { return child<QListWidget>(window.get(), "List1"); }
  QString preview() { return child<QPlainTextEdit>(window.get(), "Text1")->toPlainText(); }
  // setCurrentRow alone emits no itemClicked, and the preview follows clicks, so the click is
  // emitted by hand. Row -1 only clears the current row.
  void select(int row) {
    list()->setCurrentRow(row);
    if (row >= 0) emit list()->itemClicked(list()->item(row));
  }
  // Besides the chapter files, res holds title.txt, zuozhe.txt and beizhu.txt.
  QStringList res() const { return QDir(book("b", "res")).entryList({"*.txt"}, QDir::Files, QDir::Name); }
  QStringList gb() const { return QDir(book("b", "gb2312")).entryList(QDir::Files, QDir::Name); }
  // Edits the selected chapter with `body` typed into the edit window; the window's fields.
  QStringList edit(const QString& body, bool typed = true) {
    // Collects the edit window's FileCap, numlabel and body before typing. If the window never
    // opens, the returned list stays empty.
    QStringList seen;
    setModalRunner([&](QDialog& d) {
      seen << child<QLabel>(&d, "FileCap")->text() << child<QLabel>(&d, "numlabel")->text()
           << child<QPlainTextEdit>(&d, "Text1")->toPlainText();
      if (typed) child<QPlainTextEdit>(&d, "Text1")->setPlainText(body);
      click(&d, "Command1");
      return d.result();
    });
    // ModiftCommand is the chapter window's edit button, and it opens the window the runner
    // answers.
    click(window.get(), "ModiftCommand");
    setModalRunner({});
    return seen;
  }
};

}  // namespace

TEST(Chapters, AddingWritesBothCopiesAndAppendsTheLabel) {
  Chapters f;
  EXPECT_EQ(f.window->windowTitle(), zh("第2步"));
  EXPECT_EQ(child<QLabel>(f.window.get(), "FileCap")->text(), "b");
  EXPECT_EQ(child<QLabel>(f.window.get(), "Title")->text(), zh("书"));
  EXPECT_EQ(f.list()->count(), 0);
  EditorFixture::add(*f.window, "t", "ab\nc");  // the box gives LF
  // The count runs over the CR LF form: "ab\nc" becomes "ab\r\nc", which is 5 characters.
  EXPECT_EQ(EditorFixture::shown(f.list()), QStringList{zh("t 字数:5")});
  EXPECT_EQ(f.preview(), "ab\nc");
  // The res body carries a BOM and CR LF with no final line break, while the code page copy also
  // ends its last line with CR LF.
  EXPECT_EQ(f.bytes("b", "res/1.txt"), QByteArray("\xEF\xBB\xBF" "ab\r\nc"));
  EXPECT_EQ(f.bytes("b", "res/title1.txt"), QByteArray("\xEF\xBB\xBF") + zh("t 字数:5").toUtf8());
  EXPECT_EQ(f.bytes("b", "gb2312/1.txt"), QByteArray("\x61\x62\x0D\x0A\x63\x0D\x0A"));
  EXPECT_EQ(f.bytes("b", "gb2312/title1.txt"), gbk(zh("t 字数:5")));

  // An empty title still gives a label, " 字数:2".
  EditorFixture::add(*f.window, "", zh("中文"));
  EditorFixture::add(*f.window, "x", "y");
  // A repeated title is accepted, and the fourth chapter takes number 4.
  EditorFixture::add(*f.window, "x", "z");
  EXPECT_EQ(EditorFixture::shown(f.list()).value(1), zh(" 字数:2"));
  EXPECT_EQ(f.list()->count(), 4);
  EXPECT_EQ(f.bytes("b", "res/4.txt"), QByteArray("\xEF\xBB\xBF" "z"));
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
}

// Three refusals: an empty body, a body with a character the code page cannot encode, and a title
// with one. The message quotes the offending character.
TEST(Chapters, AddRefusesAnEmptyBodyAndTextTheCodePageCannotHold) {
  Chapters f;
  EditorFixture::add(*f.window, "t", "");
  EditorFixture::add(*f.window, "t", zh("a😀"));
  EditorFixture::add(*f.window, zh("ก"), "x");
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("你没有填写文字内容"), zh("文字中含有无法保存的字符“😀”"),
                                         zh("文字中含有无法保存的字符“ก”")}));
  EXPECT_EQ(f.desk.messages[0].icon, Icon::Warning);
  EXPECT_EQ(f.list()->count(), 0);
  EXPECT_FALSE(QFileInfo::exists(f.book("b", "res/1.txt")));
}

// A leftover res/title2.txt makes the add fail with EEXIST. The add removes the body files it
// created but keeps the file it found.
TEST(Chapters, AFailedAddRemovesOnlyWhatItMade) {
  Chapters f(1);
  f.folder.write("b/res/title2.txt", "leftover");
  EditorFixture::add(*f.window, "t", "new");
  EXPECT_EQ(f.desk.texts(), QStringList{zh("添加文字失败\n") + QString::fromLocal8Bit(strerror(EEXIST))});
  EXPECT_FALSE(QFileInfo::exists(f.book("b", "res/2.txt")));
  EXPECT_EQ(f.bytes("b", "res/title2.txt"), "leftover");
  EXPECT_FALSE(QFileInfo::exists(f.book("b", "gb2312/2.txt")));
  EXPECT_EQ(f.list()->count(), 1);
}

TEST(Chapters, EditingShowsTheBodyAndKeepsAnUnchangedChapterByteForByte) {
  Chapters f;
  // A ":" in the title survives into the label and the title files.
  EditorFixture::add(*f.window, "a:b", "ab\nc\n");
  const QByteArray before[] = {f.bytes("b", "res/1.txt"), f.bytes("b", "res/title1.txt"), f.bytes("b", "gb2312/1.txt"),
                               f.bytes("b", "gb2312/title1.txt")};
  f.select(0);
  EXPECT_EQ(f.preview(), "ab\nc\n");
  // Confirming with the body untouched rewrites none of the four files.
  const QStringList seen = f.edit({}, false);
  // The edit window shows the book name, the chapter's label and its body. The label counts 7 for
  // "ab\r\nc\r\n".
  EXPECT_EQ(seen, (QStringList{"b", zh("a:b 字数:7"), "ab\nc\n"}));
  const QByteArray after[] = {f.bytes("b", "res/1.txt"), f.bytes("b", "res/title1.txt"), f.bytes("b", "gb2312/1.txt"),
                              f.bytes("b", "gb2312/title1.txt")};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[i]) << i;

  f.edit("x\ny");
  // "x\ny" counts as "x\r\ny", which is 4.
  EXPECT_EQ(EditorFixture::shown(f.list()), QStringList{zh("a:b 字数:4")});  // the title keeps its ":"
  EXPECT_EQ(f.bytes("b", "gb2312/1.txt"), "x\r\ny\r\n");
  EXPECT_EQ(f.bytes("b", "res/title1.txt"), QByteArray("\xEF\xBB\xBF") + zh("a:b 字数:4").toUtf8());
  EXPECT_EQ(f.preview(), "x\ny");
  // The five files are 1.txt, title1.txt, title.txt, zuozhe.txt and beizhu.txt. Hidden files are
  // listed too, so a leftover temporary file would show.
  EXPECT_EQ(QDir(f.book("b", "res")).entryList(QDir::Files | QDir::Hidden).size(), 5);  // no leftovers aside
  EXPECT_TRUE(f.desk.messages.isEmpty());
}

// Order of refusals: no selection, an empty body, then an unencodable character. Through all of
// them the old chapter's bytes stay.
TEST(Chapters, EditRefusesAndKeepsTheOldChapter) {
  Chapters f(1);
  f.desk.messages.clear();
  f.list()->clearSelection();
  click(f.window.get(), "ModiftCommand");  // nothing selected
  f.select(0);
  f.edit("");
  f.edit(zh("😀"));
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("请选择要修改的部分"), zh("请输入要修改的内容"),
                                         zh("文字中含有无法保存的字符“😀”")}));
  EXPECT_EQ(f.bytes("b", "gb2312/1.txt"), "body 1\r\n");
}

// Each pass puts a folder where one of the four chapter files should be.
TEST(Chapters, AFailedEditKeepsTheOldChapterWhole) {
  const char* const files[] = {"res/1.txt", "res/title1.txt", "gb2312/1.txt", "gb2312/title1.txt"};
  // A folder where each of the four files should be in turn: the other three keep their bytes.
  for (const char* folder : files) {
    SCOPED_TRACE(folder);
    Chapters f(1);
    QMap<QString, QByteArray> before;
    for (const char* file : files) before[file] = f.bytes("b", file);
    f.select(0);
    QFile::remove(f.book("b", folder));
    QDir().mkpath(f.book("b", QString(folder) + "/x"));
    f.desk.messages.clear();
    f.edit("new");
    // (with no body to show, the edit window does not open)
    // The code page title file holds the chapter's label: with a folder there, the number no
    // longer holds the listed chapter.
    const QString expected = QString(folder) == "gb2312/1.txt"        ? zh("打开失败!")
                             : QString(folder) == "gb2312/title1.txt" ? zh("修改失败!\n章节列表已在别处改变，已重新读取")
                                                                      : zh("修改失败!\n") + QString::fromLocal8Bit(strerror(EISDIR));
    EXPECT_EQ(f.desk.texts(), QStringList{expected});
    for (const char* file : files) {
      if (QString(file) != folder) {
        EXPECT_EQ(f.bytes("b", file), before[file]) << file;
      }
    }
    EXPECT_TRUE(QFileInfo(f.book("b", folder)).isDir());
    // The re-read list may no longer label the chapter t1, so its label is not checked in that
    // case.
    if (QString(folder) != "gb2312/title1.txt") {
      EXPECT_EQ(EditorFixture::shown(f.list()), QStringList{zh("t1 字数:6")});
    }
    // No hidden temporary file may be left in either folder.
    for (const char* sub : {"res", "gb2312"})
      EXPECT_TRUE(QDir(f.book("b", sub)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\.")).isEmpty())
          << sub;
  }
}

// A full disk under the code page copies: the add and the edit windows say so with the system's
// reason, and nothing of the book changes.
TEST(Chapters, AFullDiskFailsAnAddOrAnEditWithTheReason) {
  const char* const files[] = {"res/1.txt", "res/title1.txt", "gb2312/1.txt", "gb2312/title1.txt"};
  Chapters f(1);
  QMap<QString, QByteArray> gbFiles;
  for (const char* name : {"1.txt", "title1.txt"}) gbFiles[name] = f.bytes("b", QString("gb2312/") + name);
  // Mounts a small filesystem on the book's gb2312 folder. The test is skipped where mounting is
  // not possible.
  test::SmallDisk disk(f.book("b", "gb2312"));  // the book's own folder fills up
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNotMounted().toStdString();
  // The two code page files saved before the mount are written back into the folder now that the
  // disk is in place.
  for (auto it = gbFiles.cbegin(); it != gbFiles.cend(); ++it) f.folder.write("b/gb2312/" + it.key(), it.value());
  f.open(*BookChapters("b").entries());
  const QMap<QString, QByteArray> before = treeBytes(f.book("b"));
  // 100K characters, big enough that the code page copy runs out of room (ENOSPC).
  const QString big(100 * 1024, QChar('x'));
  const QString full = QString::fromLocal8Bit(strerror(ENOSPC));

  QString stillTyped;
  // Types the big text into the add window, clicks AddText and records what the box holds
  // afterwards.
  setModalRunner([&](QDialog& d) {
    child<QPlainTextEdit>(&d, "Text")->setPlainText(big);
    click(&d, "AddText");
    stillTyped = child<QPlainTextEdit>(&d, "Text")->toPlainText();
    return d.result();
  });
  click(f.window.get(), "AddCommand");
  f.select(0);
  f.edit(big);
  setModalRunner({});
  ASSERT_EQ(f.desk.messages.size(), 2) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("添加文字失败\n") + full, zh("修改失败!\n") + full}));
  for (const ShownMessage& m : f.desk.messages) {
    EXPECT_EQ(m.title, zh("警告"));
    // These full-disk warnings carry no icon, unlike the refusals elsewhere, which use
    // Icon::Warning.
    EXPECT_EQ(m.icon, Icon::None);
  }
  EXPECT_EQ(stillTyped, big);  // the add window stays open with the text
  EXPECT_EQ(treeBytes(f.book("b")), before);
  for (const char* file : files) EXPECT_TRUE(before.contains(file)) << file;
  EXPECT_EQ(EditorFixture::shown(f.list()), QStringList{zh("t1 字数:6")});
}

// Selecting reports the missing body once for the preview, and the edit button reports it again.
TEST(Chapters, AMissingBodyOnPreviewOrEditIsReported) {
  Chapters f(1);
  QFile::remove(f.book("b", "gb2312/1.txt"));
  f.list()->clearSelection();  // (the chapter just added is selected)
  f.select(0);
  click(f.window.get(), "ModiftCommand");
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("打开失败!"), zh("打开失败!")}));
}

TEST(Chapters, DeletingRenumbersBothGroups) {
  // Deletes the first, second and last of four chapters, and the only one of one.
  struct Case { int chapters; int selected; QStringList left; } cases[] = {
      {4, 0, {"t2", "t3", "t4"}}, {4, 1, {"t1", "t3", "t4"}}, {4, 3, {"t1", "t2", "t3"}}, {1, 0, {}}};
  for (const Case& c : cases) {
    Chapters f(c.chapters);
    f.select(c.selected);
    click(f.window.get(), "DeleteCommand");
    EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
    EXPECT_EQ(f.desk.messages[0].title, zh("询问"));
    QStringList shown;
    // The text before the first space is the chapter's title.
    for (const QString& e : EditorFixture::shown(f.list())) shown << e.section(' ', 0, 0);
    EXPECT_EQ(shown, c.left) << c.selected;
    EXPECT_TRUE(f.preview().isEmpty());
    for (int n = 1; n <= c.left.size(); ++n) {
      // The title gives the body: "t3".mid(1) is "3", so the body is "body 3".
      const QByteArray body = "body " + c.left[n - 1].mid(1).toLatin1();
      EXPECT_EQ(f.bytes("b", QString("gb2312/%1.txt").arg(n)), body + "\r\n");
      EXPECT_EQ(f.bytes("b", QString("res/%1.txt").arg(n)), "\xEF\xBB\xBF" + body);
      EXPECT_EQ(f.bytes("b", QString("gb2312/title%1.txt").arg(n)), gbk(c.left[n - 1] + zh(" 字数:6")));
      EXPECT_EQ(f.bytes("b", QString("res/title%1.txt").arg(n)),
                "\xEF\xBB\xBF" + (c.left[n - 1] + zh(" 字数:6")).toUtf8());
    }
    // The gb2312 folder holds two files per chapter. res also holds its three book files.
    EXPECT_EQ(f.gb().size(), 2 * c.left.size());
    EXPECT_EQ(f.res().size(), 2 * c.left.size() + 3);  // and title, zuozhe, beizhu
  }
}

TEST(Chapters, DeleteAsksFirstThenWantsASelection) {
  Chapters f(2);
  // The first delete is answered No, so both chapters stay.
  f.desk.answers.enqueue(Answer::No);
  f.select(0);
  click(f.window.get(), "DeleteCommand");
  EXPECT_EQ(f.list()->count(), 2);
  f.list()->setCurrentRow(-1);
  click(f.window.get(), "DeleteCommand");
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("是否删除?"), zh("是否删除?"), zh("请选择1个名称")}));
  EXPECT_EQ(f.desk.messages[2].title, "Alert");
  EXPECT_EQ(f.desk.messages[2].icon, Icon::Warning);
  // Four code page files means both chapters remain.
  EXPECT_EQ(f.gb().size(), 4);
}

// Removing res/title2.txt and deleting chapter 1 moves 3 to 2 but puts no file into title1.txt,
// since the missing title is passed over.
TEST(Chapters, AMissingTitleFileMidRenumberIsPassedOverAndAFailedDeleteStops) {
  Chapters f(3);
  QFile::remove(f.book("b", "res/title2.txt"));
  f.select(0);
  click(f.window.get(), "DeleteCommand");
  EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
  EXPECT_EQ(f.res(), (QStringList{"1.txt", "2.txt", "beizhu.txt", "title.txt", "title2.txt", "zuozhe.txt"}));
  EXPECT_EQ(f.bytes("b", "res/2.txt"), "\xEF\xBB\xBF" "body 3");

  // A folder in place of one of the chapter's files refuses the delete before any file goes,
  // with its name and cause; the list and the files stay in step.
  Chapters g(3);
  QFile::remove(g.book("b", "res/title1.txt"));
  g.folder.write("b/res/title1.txt/x", "");
  // The whole book tree is snapshotted to prove the refused delete removes nothing.
  const QMap<QString, QByteArray> before = treeBytes(g.book("b"));
  g.select(0);
  g.desk.messages.clear();
  click(g.window.get(), "DeleteCommand");
  EXPECT_EQ(g.desk.texts(), (QStringList{zh("是否删除?"), zh("删除失败!\n") + g.book("b", "res/title1.txt") + '\n' +
                                                          QString::fromLocal8Bit(strerror(EISDIR))}));
  EXPECT_EQ(g.list()->count(), 3);
  EXPECT_EQ(treeBytes(g.book("b")), before);
}

// The list's chapter is gone from the files: its number now holds another chapter (deleted
// meanwhile in another window) or nothing (removed outside). Nothing is deleted, the failure
// is reported, and the list shows what the files hold.
TEST(Chapters, DeletingAChapterWhoseFilesAreGoneDeletesNoOtherChapter) {
  // Each case changes the files after the chapter is selected. The list then names a chapter the
  // files no longer hold at that number.
  struct Case { const char* what; std::function<void(Chapters&)> meanwhile; int selected; QStringList left; } cases[] = {
      {"deleted in another window", [](Chapters&) { ASSERT_TRUE(BookChapters("b").remove(2)); }, 1, {"t1", "t3"}},
      {"the last one removed outside",
       [](Chapters& f) {
         for (const char* file : {"res/3.txt", "res/title3.txt", "gb2312/3.txt", "gb2312/title3.txt"})
           ASSERT_TRUE(QFile::remove(f.book("b", file)));
       },
       2, {"t1", "t2"}},
  };
  for (const Case& c : cases) {
    Chapters f(3);
    f.select(c.selected);
    c.meanwhile(f);
    // Chapter 2's bytes as they stand after the change, to show the failed delete leaves them.
    const QByteArray gbBefore = f.bytes("b", "gb2312/2.txt"), resBefore = f.bytes("b", "res/title2.txt");
    f.desk.messages.clear();
    click(f.window.get(), "DeleteCommand");
    EXPECT_EQ(f.desk.texts(), (QStringList{zh("是否删除?"), zh("删除失败!\n章节列表已在别处改变，已重新读取")})) << c.what;
    QStringList shown;
    for (const QString& e : EditorFixture::shown(f.list())) shown << e.section(' ', 0, 0);
    EXPECT_EQ(shown, c.left) << c.what;
    // Four code page files: two chapters, none deleted by the failed attempt.
    EXPECT_EQ(f.gb().size(), 4) << c.what;
    EXPECT_EQ(f.bytes("b", "gb2312/2.txt"), gbBefore) << c.what;
    EXPECT_EQ(f.bytes("b", "res/title2.txt"), resBefore) << c.what;
  }

  // Entries read back from the files (ending in CR LF) name their chapters as well.
  Chapters f(2);
  f.open(*BookChapters("b").entries());
  f.select(0);
  click(f.window.get(), "DeleteCommand");
  EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
  // After deleting t1, chapter t2 is renumbered to 1 in the code page title file.
  EXPECT_EQ(f.bytes("b", "gb2312/title1.txt"), gbk(zh("t2 字数:6")));
  EXPECT_EQ(f.gb().size(), 2);
}

// With PicCheck on, the build copies the stock pictures into res but keeps a picture the book
// already has. It then hands the name and labels to the build callback.
TEST(Chapters, BuildCopiesTheStockPicturesOnceAndOpensTheBuildWindow) {
  Chapters f(2);
  f.folder.write("b/res/meinv.png", "mine");
  child<QCheckBox>(f.window.get(), "PicCheck")->setChecked(true);
  click(f.window.get(), "makejar");
  EXPECT_EQ(f.bytes("b", "res/diqiu.png"), "png:diqiu.png");
  EXPECT_EQ(f.bytes("b", "res/meinv.png"), "mine");
  EXPECT_EQ(f.bytes("b", "res/wenxin.png"), "png:wenxin.png");
  EXPECT_EQ(f.builds, (QStringList{"b", zh("t1 字数:6"), zh("t2 字数:6")}));

  // When a stock picture is missing from both places, the build names it in a message and never
  // reaches the callback.
  QFile::remove(f.folder.file("0Vizivo/res/tianlan.png"));
  QFile::remove(f.book("b", "res/tianlan.png"));
  f.builds.clear();
  click(f.window.get(), "makejar");
  ASSERT_EQ(f.desk.messages.size(), 1);
  EXPECT_TRUE(f.desk.messages[0].text.contains("tianlan.png"));
  EXPECT_TRUE(f.builds.isEmpty());
}

// Escape, 取消 and the title bar's close in the add and edit windows: typed text is never thrown
// away without a question whose default, 否, keeps the window and its text; an unchanged
// window closes at once.
TEST(Chapters, ClosingAWindowWithTypedTextAsksFirst) {
  // What each case types into the add or edit window, and whether closing should ask first.
  struct Typing {
    const char* what;
    const char* window;  // the chapter window's button that opens it
    QString title, text;  // typed (a null title: the box is left as it opened)
    bool asks;
  };
  const Typing typings[] = {
      {"add: a title", "AddCommand", "t", "", true},
      {"add: a body", "AddCommand", "", zh("正文"), true},
      {"add: nothing", "AddCommand", "", "", false},
      {"edit: a new body", "ModiftCommand", {}, "x", true},
      {"edit: the body as it opened", "ModiftCommand", {}, "body 1", false},
  };
  struct Gesture {
    const char* what;
    std::function<void(QDialog&)> close;
  };
  const Gesture gestures[] = {
      {"Escape",
       [](QDialog& d) {
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&d, &key);
       }},
      {"取消", [](QDialog& d) { click(&d, d.objectName() == "AddTextForm" ? "cancel" : "cancelcommand"); }},
      {"the title bar's close", [](QDialog& d) { d.close(); }},
  };
  for (const Typing& t : typings) {
    for (const Gesture& g : gestures) {
      SCOPED_TRACE(std::string(t.what) + " / " + g.what);
      Chapters f(1);
      f.select(0);
      const QMap<QString, QByteArray> before = treeBytes(f.book("b"));
      f.desk.messages.clear();
      f.desk.answers.clear();
      // The first question is answered No and the second Yes.
      f.desk.answers << Answer::No << Answer::Yes;
      QStringList afterNo;  // what the window holds after 否
      bool closedAfterNo = false, closedAfterYes = false;
      // Types into the window and closes it once; if it stays open, closes it again. The runner
      // records whether the window was still open after each answer.
      setModalRunner([&](QDialog& d) {
        d.show();
        auto* text = d.findChild<QPlainTextEdit*>();
        // A null title leaves the title box as it opened.
        if (auto* title = d.findChild<QLineEdit*>("BookNameText"); title && !t.title.isNull()) title->setText(t.title);
        text->setPlainText(t.text);
        g.close(d);
        closedAfterNo = !d.isVisible();
        afterNo << text->toPlainText();
        if (auto* title = d.findChild<QLineEdit*>("BookNameText")) afterNo << title->text();
        if (!closedAfterNo) g.close(d);
        closedAfterYes = !d.isVisible();
        return d.result();
      });
      click(f.window.get(), t.window);
      setModalRunner({});
      EXPECT_EQ(treeBytes(f.book("b")), before);
      EXPECT_EQ(f.list()->count(), 1);
      if (!t.asks) {
        EXPECT_TRUE(closedAfterNo);
        EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
        continue;
      }
      EXPECT_FALSE(closedAfterNo);
      EXPECT_EQ(afterNo.value(0), t.text);
      if (!t.title.isNull()) {
        EXPECT_EQ(afterNo.value(1), t.title);
      }
      EXPECT_TRUE(closedAfterYes);
      ASSERT_EQ(f.desk.texts(), (QStringList(2, zh("文字已经修改，是否放弃？"))));
      for (const ShownMessage& m : f.desk.messages) {
        EXPECT_EQ(m.title, zh("询问"));
        EXPECT_EQ(m.buttons, Buttons::YesNo);
        EXPECT_EQ(m.defaultButton, Answer::No);
        // The question belongs to the text window, not the chapter window.
        EXPECT_NE(m.parent, f.window.get());  // over the text window
      }
    }
  }
}

// After a command that changes the preview, the list selects the chapter the preview shows, so
// that 删除章节 deletes the text the user sees.
TEST(Chapters, TheListSelectsWhatThePreviewShows) {
  // What the preview shows after a command, and which titles remain once the selected chapter is
  // deleted.
  struct Case {
    const char* what;
    int selected;  // before the command
    std::function<void(Chapters&)> command;
    int shownRow;
    QString preview;
    QStringList leftAfterDelete;  // titles
  };
  const Case cases[] = {
      {"add with dbl selected", 0, [](Chapters& f) { EditorFixture::add(*f.window, "second", "second text"); }, 1,
       "second text", {"dbl"}},
      {"add with nothing selected", -1, [](Chapters& f) { EditorFixture::add(*f.window, "second", "second text"); }, 1,
       "second text", {"dbl"}},
      {"edit", 0, [](Chapters& f) { f.edit("changed"); }, 0, "changed", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chapters f;
    EditorFixture::add(*f.window, "dbl", "dbl text");
    // Clears the selection left by the add, so -1 really means nothing is selected.
    f.list()->clearSelection();
    f.select(c.selected);
    c.command(f);
    EXPECT_EQ(selectedRow(f.list()), c.shownRow);
    EXPECT_EQ(f.preview(), c.preview);
    // The delete must remove the chapter the preview showed, which the remaining titles reveal.
    click(f.window.get(), "DeleteCommand");
    QStringList left;
    for (const QString& e : EditorFixture::shown(f.list())) left << e.section(' ', 0, 0);
    EXPECT_EQ(left, c.leftAfterDelete);
    // The files agree with the list after the delete.
    EXPECT_EQ(BookChapters("b").entries()->size(), c.leftAfterDelete.size());
    if (!c.leftAfterDelete.isEmpty()) {
      EXPECT_EQ(f.bytes("b", "gb2312/1.txt"), "dbl text\r\n");
    }
  }
}
