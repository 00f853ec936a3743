/*
 * These tests drive the new-book wizard NewForm1 and the book database through EditorFixture. The
 * fixture gives each test a fresh folder, a desk that records every message box and answers from a
 * queue, and helpers to make a book and read its files back as bytes. Most tests press the wizard
 * on with a name, then check four things: the desk's recorded warnings, the rows that rowNames
 * reads from the database, the folder tree, and the exact bytes of the written files. The last
 * test uses bookdb alone and checks row order and deletion by rowid and name.
 */
#include "editorfixture.h"

#include "common/codepage.h"
#include "editor/bookdatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace qelda;
using namespace qelda::test;

// A fresh wizard must already hold usable values. Each label buddy ties a caption to the field it
// focuses, so a test can reach a box through its caption.
TEST(Wizard, StartsWithItsDefaultsAndFindsBoxesByTheirCaptions) {
  EditorFixture f;
  NewForm1 w;
  EXPECT_EQ(w.windowTitle(), zh("第一步"));
  EXPECT_TRUE(child<QRadioButton>(&w, "Option1")->isChecked());
  EXPECT_EQ(child<QLineEdit>(&w, "TextZuoZhe")->text(), "QELDA");
  EXPECT_FALSE(child<QLineEdit>(&w, "TextBeiZhu")->text().isEmpty());
  EXPECT_EQ(child<QLineEdit>(&w, "PassText1")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(child<QLabel>(&w, "Label1")->buddy(), child<QLineEdit>(&w, "FileNameText"));
  EXPECT_EQ(child<QLabel>(&w, "Label8")->buddy(), child<QLineEdit>(&w, "PassText2"));
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(Wizard, NamesAreRefusedWithTheirMessageOrBecomeABook) {
  // A null message means the name must be accepted. The full-width "１a" passes while "1a", "0a"
  // and "9" are refused, so only ASCII digits at the start are refused.
  struct Case { const char* name; const char* message; } cases[] = {
      {"", "内容未填写完整"},        {"1a", "电子书名称必须以英文开头"},
      {"１a", nullptr},               {"中文", nullptr},
      {"..", "这个电子书名称不能使用"}, {"books", "这个电子书名称不能使用"},
      {"logo", "这个电子书名称不能使用"}, {".x", "这个电子书名称不能使用"},
      {"qelda", "这个电子书名称不能使用"}, {"O'Brien", nullptr},
      {"a~b", nullptr},               {"a/b", "这个电子书名称不能使用"},
      {"0a", "电子书名称必须以英文开头"}, {"9", "电子书名称必须以英文开头"},
      {"z9", nullptr},
  };
  for (const Case& c : cases) {
    // Each case gets a new fixture so that a book made by an earlier case is not an existing book
    // for the next one.
    EditorFixture f;
    NewForm1 w;
    // next returns whether a book was made, so a refused name must leave it false.
    const bool made = EditorFixture::next(w, zh(c.name));
    const QString name = zh(c.name);
    if (c.message) {
      EXPECT_FALSE(made) << c.name;
      EXPECT_EQ(f.desk.texts(), QStringList{zh(c.message)}) << c.name;
      EXPECT_EQ(f.desk.messages.value(0).title, zh("警告"));
      // A refused name must add no database row.
      EXPECT_TRUE(rowNames().isEmpty()) << c.name;
      continue;
    }
    EXPECT_TRUE(made) << c.name << " " << f.desk.texts().join('|').toStdString();
    EXPECT_TRUE(f.desk.messages.isEmpty()) << c.name;
    EXPECT_EQ(rowNames(), QStringList{name}) << c.name;
    EXPECT_EQ(w.created().name, name);
    // When next is given no title, the created book's title comes out as "T".
    EXPECT_EQ(w.created().title, "T");
    EXPECT_TRUE(w.created().entries.isEmpty());
    // Every subfolder must exist even though the new book has no entries yet.
    for (const char* sub : {"bin", "classes", "res", "templete", "tmpclasses", "gb2312", "jardir"})
      EXPECT_TRUE(QFileInfo(f.book(name, sub)).isDir()) << c.name << sub;
  }
}

TEST(Wizard, ANameFillsBothManifestMarkersInTheFormJavaReads) {
  EditorFixture f;
  ASSERT_TRUE(f.create("a~b"));
  // An ASCII name fills both the Name and MIDlet-1 lines, each ending in CR LF, followed by one
  // more CR LF.
  EXPECT_EQ(f.bytes("a~b", "bin/manifest.mf"),
            QByteArray("Name: a~b\r\nFrom: manifest1.0.mf\r\nMIDlet-1: a~b, /i.png, R\r\n\r\n"));
  // A name beyond ASCII: UTF-8, which Java's manifest reader takes, and no extra line end.
  ASSERT_TRUE(f.create(zh("中文")));
  EXPECT_EQ(f.bytes(zh("中文"), "bin/manifest.mf"),
            zh("Name: 中文\r\nFrom: manifest1.0.mf\r\nMIDlet-1: 中文, /i.png, R\r\n").toUtf8());
}

TEST(Wizard, WritesTheBookFilesByteForByteForEitherPhoneVersion) {
  // Option1 and Option2 pick the version 1.0 or 2.0 templates, which shows in the template file
  // names compared below.
  for (bool midp2 : {false, true}) {
    EditorFixture f;
    NewForm1 w;
    child<QRadioButton>(&w, midp2 ? "Option2" : "Option1")->setChecked(true);
    child<QLineEdit>(&w, "TextZuoZhe")->setText(zh("作者"));
    child<QLineEdit>(&w, "TextBeiZhu")->setText("r");
    ASSERT_TRUE(EditorFixture::next(w, "b", zh("三个字")));
    const QByteArray title = f.bytes("b", "res/title.txt");
    // The size is 12 because the 3-byte prefix is followed by three characters of 3 UTF-8 bytes
    // each.
    EXPECT_EQ(title.size(), 12);
    EXPECT_EQ(title, QByteArray("\xEF\xBB\xBF") + zh("三个字").toUtf8());
    EXPECT_EQ(f.bytes("b", "res/zuozhe.txt"), QByteArray("\xEF\xBB\xBF") + zh("作者").toUtf8());
    EXPECT_EQ(f.bytes("b", "res/beizhu.txt"), QByteArray("\xEF\xBB\xBF" "r"));
    // jartitle.txt is written in the code page through gbk, ends in CR LF and has no prefix.
    EXPECT_EQ(f.bytes("b", "jardir/jartitle.txt"), gbk(zh("三个字")) + "\r\n");
    // Check1 is unticked by default, so no password file may appear.
    EXPECT_FALSE(QFileInfo::exists(f.book("b", "res/pass.txt")));
    const QString v = midp2 ? "2.0" : "1.0";
    // The copied zip's bytes name the template of the chosen version.
    EXPECT_EQ(f.bytes("b", "templete/vizivo.zip"), ("zip:vizivo" + v + ".zip").toLatin1());
    // The JAD takes the book's name as its file name but keeps its template's "~" markers
    // unfilled, unlike the manifest.
    EXPECT_EQ(f.bytes("b", "templete/b.jad"), ("Name: ~\r\nFrom: vizivo" + v + ".jad\r\nMIDlet-1: ~, /i.png, R\r\n").toLatin1());
    // k template lines give k lines, each ending in CR LF, and one more CR LF.
    EXPECT_EQ(f.bytes("b", "bin/manifest.mf"),
              ("Name: b\r\nFrom: manifest" + v + ".mf\r\nMIDlet-1: b, /i.png, R\r\n\r\n").toLatin1());
  }
}

TEST(Wizard, PasswordsAreCheckedOnlyWhenTickedAndWrittenInTheCodePage) {
  // Unticked, even mismatched passwords pass. Ticked, a match is written in the code page, and a
  // character the code page cannot hold is refused.
  struct Case { bool ticked; const char* p1; const char* p2; const char* message; QByteArray file; } cases[] = {
      {false, "a", "b", nullptr, {}},
      {true, "a", "b", "密码输入错误", {}},
      {true, "", "b", "密码输入错误", {}},
      {true, "", "", "密码输入不完整", {}},
      {true, "密码", "密码", nullptr, QByteArray("\xC3\xDC\xC2\xEB")},
      {true, "😀", "😀", "密码中含有无法保存的字符，请换一个密码", {}},
  };
  for (const Case& c : cases) {
    EditorFixture f;
    NewForm1 w;
    child<QCheckBox>(&w, "Check1")->setChecked(c.ticked);
    child<QLineEdit>(&w, "PassText1")->setText(zh(c.p1));
    child<QLineEdit>(&w, "PassText2")->setText(zh(c.p2));
    const bool made = EditorFixture::next(w, "b");
    EXPECT_EQ(made, c.message == nullptr) << c.p1;
    EXPECT_EQ(f.desk.texts(), c.message ? QStringList{zh(c.message)} : QStringList{}) << c.p1;
    // pass.txt must exist exactly when bytes are expected.
    EXPECT_EQ(QFileInfo::exists(f.book("b", "res/pass.txt")), !c.file.isEmpty()) << c.p1;
    if (!c.file.isEmpty()) {
      EXPECT_EQ(f.bytes("b", "res/pass.txt"), c.file);
    }
  }
}

TEST(Wizard, ATitleTheCodePageCannotHoldIsRefusedBeforeAnythingIsWritten) {
  EditorFixture f;
  // The refusal quotes the character the code page cannot hold, and no book folder may exist
  // afterwards.
  EXPECT_FALSE(f.create("b", zh("书😀")));
  EXPECT_EQ(f.desk.texts(), QStringList{zh("文字中含有无法保存的字符“😀”")});
  EXPECT_FALSE(QFileInfo::exists(f.book("b")));
}

TEST(Wizard, AnExistingBookIsAskedAboutOnceAndRecreatedOnlyOnYes) {
  EditorFixture f;
  ASSERT_TRUE(f.create("b"));
  // This chapter file shows whether the old book survived.
  f.folder.write("b/res/1.txt", "old chapter");
  // The duplicate row means Yes must remove both rows of the name.
  ASSERT_TRUE(bookdb::append("b"));  // a second row of the same name
  QTemporaryDir outside;
  f.folder.write("outside-target", "keep");
  // These links point outside the book, so removing the folder must delete the links themselves
  // and leave their targets alone.
  ASSERT_TRUE(QFile::link(outside.path(), f.book("b", "res/link")));
  ASSERT_TRUE(QFile::link(f.folder.file("outside-target"), f.book("b", "res/filelink")));

  // No: nothing changes.
  f.desk.answers.enqueue(Answer::No);
  // The queued No is taken by the existing-book question.
  EXPECT_FALSE(f.create("b", "T2"));
  EXPECT_EQ(f.desk.texts(), QStringList{zh("你要建立的电子书已经存在，是否删除后，重新建立?")});
  EXPECT_EQ(f.desk.messages[0].title, zh("询问"));
  EXPECT_EQ(f.desk.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(f.desk.messages[0].defaultButton, Answer::No);  // Return keeps the book
  EXPECT_EQ(f.bytes("b", "res/1.txt"), "old chapter");
  // After No, both rows must still be there.
  EXPECT_EQ(rowNames(), (QStringList{"b", "b"}));

  // A refusal asks nothing and keeps the old book.
  f.desk.messages.clear();
  // Ticked with empty passwords, the form is refused before the existing-book question is asked.
  NewForm1 w;
  child<QCheckBox>(&w, "Check1")->setChecked(true);
  EXPECT_FALSE(EditorFixture::next(w, "b"));
  EXPECT_EQ(f.desk.texts(), QStringList{zh("密码输入不完整")});
  EXPECT_TRUE(QFileInfo::exists(f.book("b", "res/1.txt")));

  // Yes: the old folder goes (links as links), then both rows; one new book stands.
  f.desk.messages.clear();
  EXPECT_TRUE(f.create("b", "T2"));
  // Only one question may be shown for the whole recreation.
  EXPECT_EQ(f.desk.messages.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(f.book("b", "res/1.txt")));
  EXPECT_EQ(f.bytes("b", "jardir/jartitle.txt"), "T2\r\n");
  EXPECT_EQ(rowNames(), QStringList{"b"});
  // The link targets must outlive the removal of the old folder.
  EXPECT_TRUE(QFileInfo(outside.path()).isDir());
  EXPECT_EQ(readBytes(f.folder.file("outside-target")), "keep");
}

namespace {
// Every entry below `folder` (links as links) with its bytes: equal when nothing changed.
QMap<QString, QByteArray> entriesBelow(const QString& folder) {
  // Keys are paths relative to the folder. Values are "link:" plus the target, "<dir>" or the file
  // bytes, so a changed file, added entry or retargeted link makes two maps differ.
  QMap<QString, QByteArray> out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    const QFileInfo i = it.fileInfo();
    out.insert(QDir(folder).relativeFilePath(p), i.isSymLink() ? "link:" + i.symLinkTarget().toUtf8()
                                                 : i.isDir()   ? QByteArray("<dir>")
                                                               : readBytes(p));
  }
  return out;
}
}  // namespace

// A plain file or a link that has the book's name but no row must be refused with the
// unusable-name message, never asked about or deleted.
TEST(Wizard, AFileOrLinkOfThatNameWithoutARowIsNeverTakenOver) {
  EditorFixture f;
  QTemporaryDir outside;
  f.folder.write("afile", "x");
  ASSERT_TRUE(QFile::link(outside.path(), f.folder.file("alink")));
  for (const char* name : {"afile", "alink"}) {
    f.desk.messages.clear();
    EXPECT_FALSE(f.create(name)) << name;
    EXPECT_EQ(f.desk.texts(), QStringList{zh("这个电子书名称不能使用")}) << name;
  }
  EXPECT_EQ(readBytes(f.folder.file("afile")), "x");
  // alink must still be a link and must not have been replaced by a folder.
  EXPECT_TRUE(QFileInfo(f.folder.file("alink")).isSymLink());
  EXPECT_TRUE(rowNames().isEmpty());
  // Names differing only in letter case are different books.
  EXPECT_TRUE(f.create("Afile"));
}

// A wizard stopped between making the folder and adding its row leaves a folder that the
// database does not list: the name is asked about as an existing book, never refused for good.
TEST(Wizard, AnUnlistedFolderOfThatNameIsAskedAboutAndBecomesTheBookOnYes) {
  EditorFixture f;
  // These entries build a half-made book folder with no database row.
  f.folder.write("b/bin/manifest.mf", "half");
  f.folder.write("b/res/title.txt", "old title");
  ASSERT_TRUE(QDir().mkpath(f.book("b", "gb2312")));
  QTemporaryDir outside;
  f.folder.write("outside-target", "keep");
  ASSERT_TRUE(QFile::link(outside.path(), f.book("b", "res/link")));
  // This snapshot lets No be checked byte for byte.
  const QMap<QString, QByteArray> before = entriesBelow(f.book("b"));

  // No (and Return): the folder stays byte for byte and no row is added.
  f.desk.answers.enqueue(Answer::No);
  EXPECT_FALSE(f.create("b", "T2"));
  EXPECT_EQ(f.desk.texts(), QStringList{zh("你要建立的电子书已经存在，是否删除后，重新建立?")});
  EXPECT_EQ(f.desk.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(f.desk.messages[0].defaultButton, Answer::No);
  EXPECT_EQ(entriesBelow(f.book("b")), before);
  EXPECT_TRUE(rowNames().isEmpty());

  // Yes: the folder goes (its link as a link) and the book is made, folder and row.
  f.desk.messages.clear();
  EXPECT_TRUE(f.create("b", "T2"));
  EXPECT_EQ(f.desk.messages.size(), 1);
  EXPECT_EQ(rowNames(), QStringList{"b"});
  EXPECT_FALSE(QFileInfo::exists(f.book("b", "res/link")));
  EXPECT_EQ(f.bytes("b", "jardir/jartitle.txt"), "T2\r\n");
  EXPECT_NE(f.bytes("b", "bin/manifest.mf"), "half");
  EXPECT_TRUE(QFileInfo(outside.path()).isDir());
  EXPECT_EQ(readBytes(f.folder.file("outside-target")), "keep");

  // The stored-book list shows it and the chapter window works on it.
  OpenForm list;
  auto* books = child<QListWidget>(&list, "Booklist");
  ASSERT_EQ(EditorFixture::shown(books), QStringList{"b"});
  books->setCurrentRow(0);
  click(&list, "Open");
  // The chosen book must open from the stored-book list and carry the new title.
  ASSERT_EQ(list.result(), QDialog::Accepted);
  EXPECT_EQ(list.chosen().title, "T2");
  NewForm2 chapters(list.chosen(), {});
  EditorFixture::add(chapters, "t1", "xy");
  // The label counts the body "xy" as 2 characters.
  EXPECT_EQ(EditorFixture::shown(child<QListWidget>(&chapters, "List1")), QStringList{zh("t1 字数:2")});
  // The chapter's label file is written in the code page.
  EXPECT_EQ(f.bytes("b", "gb2312/title1.txt"), gbk(zh("t1 字数:2")));
  // Only the single earlier question may have been shown, so the chapter work raised no messages.
  EXPECT_EQ(f.desk.messages.size(), 1) << f.desk.texts().join('|').toStdString();
}

TEST(Wizard, AFailedCreationNamesTheFileAndUndoesTheClick) {
  EditorFixture f;
  // Option1 is the default, so removing the version 1.0 JAD template makes creation fail. The
  // message must name that file, and no folder or row may remain.
  QFile::remove(f.folder.file("0Vizivo/templete/vizivo1.0.jad"));
  EXPECT_FALSE(f.create("b"));
  ASSERT_EQ(f.desk.messages.size(), 1);
  EXPECT_TRUE(f.desk.messages[0].text.contains("vizivo1.0.jad")) << f.desk.messages[0].text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(f.book("b")));
  EXPECT_TRUE(rowNames().isEmpty());

  // A template without its markers is found only while the folder is made: undone as well.
  EditorFixture g;
  // This manifest template lacks the markers, which is noticed only while the folder is being
  // written, yet everything is still undone.
  g.folder.write("0Vizivo/templete/manifest1.0.mf", "Name: x\r\n");
  EXPECT_FALSE(g.create("b"));
  ASSERT_EQ(g.desk.messages.size(), 1);
  EXPECT_TRUE(g.desk.messages[0].text.contains("manifest.mf"));
  EXPECT_FALSE(QFileInfo::exists(g.book("b")));
  EXPECT_TRUE(rowNames().isEmpty());
}

TEST(Wizard, ADatabaseThatDoesNotOpenIsReportedBeforeAnyChange) {
  EditorFixture f;
  // A file of 4096 'x' bytes is not a database that opens, and this must be reported before any
  // folder is made.
  f.folder.write("book.db", QByteArray(4096, 'x'));
  EXPECT_FALSE(f.create("b"));
  EXPECT_EQ(f.desk.texts(), QStringList{zh("打开失败!")});
  EXPECT_FALSE(QFileInfo::exists(f.book("b")));
}

TEST(BookDatabase, KeepsNamesExactlyInTheOrderAdded) {
  TestFolder t;
  // Quotes, SQL-like text, non-ASCII names and names that differ only in case must all be stored
  // exactly as given.
  for (const char* n : {"O'Brien", "a\"; DROP TABLE book; --", "中文", "Abc", "abc"})
    ASSERT_TRUE(bookdb::append(zh(n)));
  EXPECT_EQ(rowNames(), (QStringList{"O'Brien", "a\"; DROP TABLE book; --", zh("中文"), "Abc", "abc"}));
  const QList<bookdb::Row> rows = bookdb::list().value();
  // rows[0] is "O'Brien" and rows[3] is "Abc", so exactly 2 rows are removed.
  EXPECT_EQ(bookdb::removeRows({rows[0], rows[3]}), 2);
  EXPECT_EQ(rowNames(), (QStringList{"a\"; DROP TABLE book; --", zh("中文"), "abc"}));

  // A row is deleted only while its rowid still holds the listed name.
  ASSERT_TRUE(bookdb::append("gone"));
  // This row is removed, and its rowid is then reused by "other".
  const bookdb::Row stale = bookdb::list().value().last();
  ASSERT_EQ(bookdb::removeRows({stale}), 1);
  ASSERT_TRUE(bookdb::append("other"));  // takes the freed rowid
  ASSERT_EQ(bookdb::list().value().last().rowid, stale.rowid);
  // isListed checks the rowid and the name together, so the stale row is no longer listed and
  // removeRows deletes 0 rows.
  EXPECT_EQ(bookdb::isListed(stale), false);
  EXPECT_EQ(bookdb::removeRows({stale}), 0);
  EXPECT_EQ(rowNames(), (QStringList{"a\"; DROP TABLE book; --", zh("中文"), "abc", "other"}));
  EXPECT_EQ(bookdb::isListed(bookdb::list().value().last()), true);
}
