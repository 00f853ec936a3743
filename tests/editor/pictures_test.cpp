// The picture windows: notes byte for byte, insertion, deletion with renumbering, the position
// picker, and a stored book's illustrations.
#include "editor/pictureforms.h"
#include "editorfixture.h"

#include "common/paths.h"
#include "support/pressclock.h"

#include <QDir>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <string_view>

using namespace qelda;
using namespace qelda::test;

namespace {

// Expected file contents are written as hex and decoded here.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// Texts of column c for each top-level row, in row order.
QStringList column(QTreeWidget* list, int c) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(c);
  return out;
}

// The working folder after a compile of three chapters, and a PNG file to insert.
struct WorkFixture : EditorFixture {
  // Starts with the PNG signature bytes but is no full image; the tests only compare copied bytes.
  QString png = folder.write("in/a.png", "\x89PNG picture a");
  QString png2 = folder.write("in/b.png", "\x89PNG picture b");

  // Writes title1.txt to title3.txt through saveToMF into the work folder's res, which mkpath
  // creates first. It also writes chapter 2's text in GBK with a CR LF for the position picker.
  WorkFixture() {
    const char* labels[] = {"abc 字节:10", "第二章 字节:4", "three 字节:6"};
    for (int k = 1; k <= 3; ++k) {
      QString path = res("title" + QString::number(k) + ".txt");
      QDir().mkpath(QFileInfo(path).path());
      EXPECT_TRUE(saveToMF(zh(labels[k - 1]), path));
    }
    folder.write("0temp/res/2.txt", gbk(zh("ab\r\ncd")));
  }
  QString res(const QString& name = {}) const {
    // An empty name gives the res folder itself; any other name gives a file inside it.
    return name.isEmpty() ? joinPath(workFolder(), "res") : joinPath(joinPath(workFolder(), "res"), name);
  }
  QByteArray resBytes(const QString& name) const { return readBytes(res(name)); }

  // Fills the window and presses "插入"; option 1, 2 or 3, chapter row (-1: none).
  static void insert(AddPicForm& w, int chapter, const QString& file, const QString& text, int option = 1,
                     const QString& position = {}) {
    auto* list = child<QListWidget>(&w, "List1");
    // Clearing the selection first, and the current item for chapter -1, leaves no chapter chosen.
    list->clearSelection();
    list->setCurrentRow(chapter);
    if (chapter < 0) list->setCurrentItem(nullptr);
    child<QLineEdit>(&w, "TextFileBox")->setText(file);
    child<QPlainTextEdit>(&w, "PicText")->setPlainText(text);
    // The radio button is named Option followed by the option number.
    child<QRadioButton>(&w, ("Option" + std::to_string(option)).c_str())->setChecked(true);
    child<QLineEdit>(&w, "Text1")->setText(position);
    click(&w, "InsertPic");
  }
  static void selectRow(QTreeWidget* list, int row) {
    // Sets both the current item and the selection, so the form finds the row whichever it reads.
    list->setCurrentItem(list->topLevelItem(row));
    list->topLevelItem(row)->setSelected(true);
  }
};

}  // namespace

TEST(PictureNotes, ReadUtf8ReadsWhatOurWritersWrite) {
  TestFolder folder;
  const QString text = zh("·А中€😀*\r\nx");
  const QString mf = folder.file("mf.txt");
  const QString bom = folder.file("bom.txt");
  // saveToUTF writes no mark: its first bytes are the first character's own.
  ASSERT_TRUE(saveToUTF(text, mf));
  ASSERT_TRUE(writeUtf8WithBom(bom, text, true));
  EXPECT_EQ(readBytes(mf).left(2), hex("c2b7"));  // two bytes for U+00B7
  // A file from saveToUTF reads back with a trailing NUL character; the file with a mark reads
  // back without one.
  EXPECT_EQ(readUtf8(mf), text + QChar(0));
  EXPECT_EQ(readUtf8(bom), text);
  // The split drops that trailing NUL, keeping only what follows the star.
  EXPECT_EQ(splitNote(readUtf8(mf)).description, zh("\r\nx"));
  // A missing file, an empty path and a folder all read as an empty string.
  EXPECT_EQ(readUtf8(folder.file("missing.txt")), QString());
  EXPECT_EQ(readUtf8(QString()), QString());
  QDir().mkpath(folder.file("folder.txt"));
  EXPECT_EQ(readUtf8(folder.file("folder.txt")), QString());
}

// Marks and damaged bytes: a second mark right after the first is dropped, a later one stays;
// every byte that starts no well-formed sequence is one U+FFFD, a sequence cut by the end of
// the file included (nothing of the file is lost without a trace).
TEST(PictureNotes, ReadUtf8MarksAndBadSequences) {
  TestFolder folder;
  const struct {
    const char* bytes;  // hex
    // Text with its length given where it holds a NUL, since a bare literal view would stop at the
    // NUL.
    std::u16string_view text;
  } cases[] = {
      {"efbbbf41", u"A"},
      {"efbbbfefbbbf41", u"A"},
      {"efbbbfefbbbfefbbbf41", u"\uFEFFA"},
      {"efbbbf41e4b8", u"A\uFFFD\uFFFD"},
      {"efbbbfeda080c0af41", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
      {"41e4b8", u"A\uFFFD\uFFFD"},
      {"c080e08280f041", std::u16string_view(u"\u0000\u0080\uFFFDA", 4)},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same note.txt.
    const QString path = folder.write("note.txt", QByteArray::fromHex(c.bytes));
    EXPECT_EQ(readUtf8(path), QStringView(c.text).toString()) << c.bytes;
  }
}

TEST(PictureNotes, SplitAtTheFirstStar) {
  const struct {
    const char* note;
    const char* chapter;
    const char* description;
  } cases[] = {
      {"abc 字节:10*x", "abc 字节:10", "x"},
      {"3*a*b~120", "3", "a*b~120"},
      {"no star", "", "no star"},
      {"", "", ""},
      {"*", "", ""},
  };
  for (const auto& c : cases) {
    // Every note is also tried with a trailing NUL, which must not change the parts.
    for (const QString& note : {zh(c.note), zh(c.note) + QChar(0)}) {
      const NoteParts p = splitNote(note);
      EXPECT_EQ(p.chapter, zh(c.chapter)) << c.note;
      EXPECT_EQ(p.description, zh(c.description)) << c.note;
    }
  }
}

TEST(PictureNotes, ParagraphStartsMatchTheTextBox) {
  // Covers an empty text, CR LF, lone CR and LF, an emoji of two UTF-16 units, and empty
  // paragraphs.
  for (const char* t : {"", "ab\r\ncd", "a\rb\nc\r\n", "😀x\r\n\r\n中", "\n\n"}) {
    const QString text = zh(t);
    QPlainTextEdit box;
    box.setPlainText(text);
    const QList<qint64> starts = paragraphStarts(text);
    ASSERT_EQ(box.document()->blockCount(), starts.size()) << t;
    QTextBlock last = box.document()->lastBlock();
    // A block's length counts one place for its separator, hence the minus one; the last start
    // plus that length must reach the end of the text.
    EXPECT_EQ(starts.last() + last.length() - 1, text.size()) << t;
  }
  // The emoji takes two UTF-16 units and CR LF two more, so the second paragraph starts at 4.
  EXPECT_EQ(paragraphStarts(zh("😀\r\nc")), (QList<qint64>{0, 4}));
}

TEST(AddPicForm, WritesTheThreeNoteFormsByteForByte) {
  WorkFixture f;
  AddPicForm w;
  EXPECT_EQ(EditorFixture::shown(child<QListWidget>(&w, "List1")),
            (QStringList{zh("abc 字节:10"), zh("第二章 字节:4"), zh("three 字节:6")}));
  // Two illustrations (options 1 and 3, the latter at position 120) and two backgrounds (option
  // 2), the last with a line break in its text.
  f.insert(w, 0, f.png, "x", 1);
  f.insert(w, 2, f.png2, "x", 3, "120");
  f.insert(w, 0, f.png, "x", 2);
  f.insert(w, 1, f.png, zh("a\nb"), 2);
  EXPECT_EQ(f.desk.texts(), QStringList(4, zh("插入图片成功")));
  for (const ShownMessage& m : f.desk.messages) {
    EXPECT_EQ(m.title, zh("成功"));
    EXPECT_EQ(m.icon, Icon::None);
  }
  // Exact bytes of each note; the reopened window below shows how they read back.
  EXPECT_EQ(f.resBytes("pic1.txt"), hex("61626320e5ad97e88a823a31302a7800"));
  EXPECT_EQ(f.resBytes("pic2.txt"), hex("332a787e313230"));
  EXPECT_EQ(f.resBytes("select1.txt"), hex("7800"));
  EXPECT_EQ(f.resBytes("select2.txt"), hex("610d0a6200"));
  EXPECT_EQ(f.resBytes("1.png"), readBytes(f.png));
  EXPECT_EQ(f.resBytes("2.png"), readBytes(f.png2));
  EXPECT_EQ(f.resBytes("select2.png"), readBytes(f.png));

  auto* pictures = child<QTreeWidget>(&w, "ListView1");
  // The window lists new pictures right away under the chapter label chosen.
  EXPECT_EQ(column(pictures, 0), (QStringList{"1.png", "2.png"}));
  EXPECT_EQ(column(pictures, 1), (QStringList{zh("abc 字节:10"), zh("three 字节:6")}));
  // Opened again, the in-text row shows its note as written.
  AddPicForm again;
  pictures = child<QTreeWidget>(&again, "ListView1");
  // Read back from the note, the option 3 row shows chapter number 3 (row 2 plus one) and a
  // description carrying ~120.
  EXPECT_EQ(column(pictures, 1), (QStringList{zh("abc 字节:10"), "3"}));
  EXPECT_EQ(column(pictures, 2), (QStringList{"x", "x~120"}));
  auto* backs = child<QTreeWidget>(&again, "ListView2");
  EXPECT_EQ(column(backs, 0), (QStringList{"1.png", "2.png"}));
  // The LF typed in the text was stored as CR LF.
  EXPECT_EQ(column(backs, 1), (QStringList{"x", zh("a\r\nb")}));
  EXPECT_EQ(pictures->headerItem()->text(2), zh("说明"));
  EXPECT_EQ(backs->columnCount(), 2);
}

TEST(AddPicForm, RefusalsAndFailuresWriteNothing) {
  const struct {
    const char* what;
    int chapter;
    int option;
    const char* file;  // "" none, "png" the good one, else a path below the program folder
    const char* text;
    bool resIsAFile;
    const char* message;
  } cases[] = {
      {"no chapter", -1, 1, "png", "x", false, "请选择要插入图片的章节"},
      {"no chapter, background", -1, 2, "png", "x", false, "请选择要插入图片的章节"},
      {"no file", 0, 1, "", "x", false, "请选择要插入图片"},
      {"no description", 0, 3, "png", "", false, "请输入图片说明"},
      {"missing source", 0, 1, "in/gone.png", "x", false, "插入图片失败"},
      {"source is a folder", 0, 2, "in", "x", false, "插入图片失败"},
      {"res is a file", 0, 1, "png", "x", true, "插入图片失败"},
  };
  for (const auto& c : cases) {
    // A fresh fixture and window for each case, so no case sees another's files.
    WorkFixture f;
    AddPicForm w;
    if (c.resIsAFile) {
      // Replaces the res folder with a plain file of the same name.
      ASSERT_TRUE(QDir(f.res()).removeRecursively());
      f.folder.write("0temp/res", "file");
    }
    // Maps "png" to the good source, "" to no file, and anything else to a path under the fixture
    // folder.
    const QString file = QString(c.file) == "png" ? f.png : QString(c.file).isEmpty() ? QString() : f.folder.file(c.file);
    f.insert(w, c.chapter, file, zh(c.text), c.option);
    ASSERT_EQ(f.desk.messages.size(), 1) << c.what;
    EXPECT_TRUE(f.desk.messages[0].text.startsWith(zh(c.message))) << c.what;
    EXPECT_EQ(f.desk.messages[0].title, zh("警告")) << c.what;
    // A missing choice or an empty text is a warning (exclamation); a failure is a plain box.
    const bool failure = QString(c.message) == zh("插入图片失败");
    EXPECT_EQ(f.desk.messages[0].icon, failure ? Icon::None : Icon::Warning) << c.what;
    if (failure && !c.resIsAFile) {
      // A failure names the source path, except when res itself is the problem.
      EXPECT_TRUE(f.desk.messages[0].text.contains(file)) << c.what;
    }
    // None of the files either kind of insert would write may exist.
    for (const char* n : {"1.png", "pic1.txt", "select1.png", "select1.txt"})
      EXPECT_FALSE(pathExists(f.res(n))) << c.what << n;
    EXPECT_EQ(child<QTreeWidget>(&w, "ListView1")->topLevelItemCount(), 0) << c.what;
    EXPECT_EQ(child<QTreeWidget>(&w, "ListView2")->topLevelItemCount(), 0) << c.what;
  }
}

TEST(AddPicForm, AFailedWriteOrCopyLeavesNothing) {
  WorkFixture f;
  AddPicForm w;
  // The note's name is taken by a folder that cannot be replaced.
  f.folder.write("0temp/res/pic1.txt/keep", "k");
  f.insert(w, 0, f.png, "x", 1);
  // A regular file whose reading fails: the note written first is removed again.
  f.insert(w, 0, "/proc/self/mem", "x", 2);
  ASSERT_EQ(f.desk.messages.size(), 2);
  EXPECT_TRUE(f.desk.messages[0].text.startsWith(zh("插入图片失败"))) << f.desk.texts().join('|').toStdString();
  EXPECT_TRUE(f.desk.messages[1].text.startsWith(zh("插入图片失败"))) << f.desk.texts().join('|').toStdString();
  // The note written before the failed read is gone too.
  for (const char* n : {"1.png", "select1.png", "select1.txt"}) EXPECT_FALSE(pathExists(f.res(n))) << n;
  EXPECT_EQ(child<QTreeWidget>(&w, "ListView1")->topLevelItemCount(), 0);
  EXPECT_EQ(child<QTreeWidget>(&w, "ListView2")->topLevelItemCount(), 0);
}

TEST(AddPicForm, DeleteRenumbersAndRefillsTheList) {
  WorkFixture f;
  AddPicForm w;
  // Three pictures 1 to 3 with the notes one, two, three.
  for (const char* d : {"one", "two", "three"}) f.insert(w, 0, f.png, d, 1);
  // New bytes for 3.png, so its move to number 2 shows.
  f.folder.write("0temp/res/3.png", "third picture");
  auto* list = child<QTreeWidget>(&w, "ListView1");
  f.selectRow(list, 1);
  f.desk.messages.clear();
  click(&w, "del");
  EXPECT_EQ(f.desk.texts(), QStringList{zh("是否删除?")});
  EXPECT_EQ(f.desk.messages[0].title, zh("询问"));
  // Deleting number 2 moves 3.png and pic3.txt down to 2, and number 3 is left free.
  EXPECT_EQ(f.resBytes("2.png"), "third picture");
  EXPECT_EQ(splitNote(readUtf8(f.res("pic2.txt"))).description, "three");
  EXPECT_EQ(splitNote(readUtf8(f.res("pic1.txt"))).description, "one");
  EXPECT_FALSE(pathExists(f.res("3.png")));
  EXPECT_FALSE(pathExists(f.res("pic3.txt")));
  EXPECT_EQ(column(list, 0), (QStringList{"1.png", "2.png"}));
  EXPECT_EQ(column(list, 2), (QStringList{"one", "three"}));

  // The next insert takes the freed number 3.
  f.insert(w, 1, f.png2, "four", 1);
  EXPECT_EQ(f.resBytes("3.png"), readBytes(f.png2));
  EXPECT_EQ(column(list, 0), (QStringList{"1.png", "2.png", "3.png"}));

  // No is no.
  f.selectRow(list, 0);
  f.desk.answers.enqueue(Answer::No);
  click(&w, "del");
  EXPECT_TRUE(pathExists(f.res("3.png")));
}

TEST(AddPicForm, DeleteMovesAPictureWithoutItsNote) {
  WorkFixture f;
  // Picture 2 has no note.
  for (int n = 1; n <= 3; ++n) f.folder.write("0temp/res/" + QString::number(n) + ".png", QByteArray::number(n));
  f.folder.write("0temp/res/pic1.txt", "a*1");
  f.folder.write("0temp/res/pic3.txt", "a*3");
  AddPicForm w;
  auto* list = child<QTreeWidget>(&w, "ListView1");
  // The note-less picture shows an empty chapter.
  EXPECT_EQ(column(list, 1), (QStringList{"a", "", "a"}));
  f.selectRow(list, 0);
  click(&w, "del");
  EXPECT_EQ(f.resBytes("1.png"), "2");
  EXPECT_EQ(f.resBytes("2.png"), "3");
  // 2.png becomes 1.png with no note, so no pic1.txt is left behind.
  EXPECT_FALSE(pathExists(f.res("pic1.txt")));
  EXPECT_EQ(f.resBytes("pic2.txt"), "a*3");
  EXPECT_EQ(column(list, 0), (QStringList{"1.png", "2.png"}));
  // pic3.txt became pic2.txt, whose text after the star is 3.
  EXPECT_EQ(column(list, 2), (QStringList{"", "3"}));
}

TEST(AddPicForm, AFileThatCannotBeDeletedStopsBeforeAnyRename) {
  WorkFixture f;
  f.folder.write("0temp/res/1.png", "1");
  // A non-empty folder at 2.png cannot be deleted.
  f.folder.write("0temp/res/2.png/inside", "x");  // a folder with something in it
  f.folder.write("0temp/res/3.png", "3");
  AddPicForm w;
  auto* list = child<QTreeWidget>(&w, "ListView1");
  f.selectRow(list, 1);
  click(&w, "del");
  // The question, then the failure.
  ASSERT_EQ(f.desk.messages.size(), 2);
  EXPECT_TRUE(f.desk.messages[1].text.startsWith(zh("删除失败!")));
  EXPECT_EQ(f.desk.messages[1].title, zh("警告"));
  // Nothing after number 2 was renamed, and the list still holds all three.
  EXPECT_EQ(f.resBytes("3.png"), "3");
  EXPECT_EQ(f.resBytes("1.png"), "1");
  EXPECT_EQ(column(list, 0), (QStringList{"1.png", "2.png", "3.png"}));
}

TEST(AddPicForm, AFolderInTheNotesPlaceKeepsThePictureAndItsList) {
  // Each file of the number in turn is a folder: nothing of the number goes, nothing after it
  // moves, the message names the folder.
  const struct {
    PictureKind kind;
    const char* picture;
    const char* note;
    const char* folder;
  } cases[] = {
      {PictureKind::Illustration, "2.png", "pic2.txt", "pic2.txt"},
      {PictureKind::Illustration, "2.png", "pic2.txt", "2.png"},
      {PictureKind::Background, "select2.png", "select2.txt", "select2.txt"},
      {PictureKind::Background, "select2.png", "select2.txt", "select2.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    WorkFixture f;
    // Illustrations have bare numbers and pic notes; backgrounds use select for both.
    const QString prefix = c.kind == PictureKind::Illustration ? "" : "select";
    const QString notePrefix = c.kind == PictureKind::Illustration ? "pic" : "select";
    for (int n : {1, 3}) {
      f.folder.write("0temp/res/" + prefix + QString::number(n) + ".png", "png" + QByteArray::number(n));
      f.folder.write("0temp/res/" + notePrefix + QString::number(n) + ".txt", "note" + QByteArray::number(n));
    }
    for (const char* name : {c.picture, c.note})
      f.folder.write(QString("0temp/res/") + name + (name == QString(c.folder) ? "/inside" : ""), "kept");
    const QStringList before = QDir(f.res()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Called directly, without a window; the row count must be the same afterwards.
    const QList<PictureRow> rows = listPictures(f.res(), c.kind);
    const PictureResult r = deletePicture(f.res(), c.kind, 2);
    EXPECT_FALSE(r.ok);
    // The message is the failure text, the folder's path and the system text for EISDIR, each on
    // its own line.
    EXPECT_EQ(r.message, zh("删除失败!") + "\n" + f.res(c.folder) + "\n" + QString::fromLocal8Bit(strerror(EISDIR)));
    // Identical listings show that both names of number 2 are checked before either is removed.
    EXPECT_EQ(QDir(f.res()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    const QString other = QString(c.folder) == c.picture ? c.note : c.picture;
    EXPECT_EQ(f.resBytes(other), "kept");
    EXPECT_EQ(f.resBytes(prefix + "3.png"), "png3");
    EXPECT_EQ(listPictures(f.res(), c.kind).size(), rows.size());
  }
}

// Entries left at hidden names of the folder (a folder, a file) are neither in the way of a
// deletion nor touched by it.
TEST(AddPicForm, DeleteLeavesHiddenEntriesAlone) {
  WorkFixture f;
  for (int n = 1; n <= 3; ++n) f.folder.write("0temp/res/" + QString::number(n) + ".png", QByteArray::number(n));
  f.folder.write("0temp/res/pic2.txt", "a*2");
  // A hidden folder and a hidden file that deletion must neither trip on nor touch.
  f.folder.write("0temp/res/.qtdel0/inside", "kept");
  f.folder.write("0temp/res/.qtdel1", "kept too");
  const PictureResult r = deletePicture(f.res(), PictureKind::Illustration, 2);
  EXPECT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_EQ(f.resBytes("2.png"), "3");
  EXPECT_EQ(f.resBytes(".qtdel0/inside"), "kept");
  EXPECT_EQ(f.resBytes(".qtdel1"), "kept too");
  // pic2.txt went with picture 2, and 3.png, which had no note, became 2.png.
  EXPECT_EQ(QDir(f.res()).entryList({"*.png", ".*", "pic*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{".qtdel0", ".qtdel1", "1.png", "2.png"}));
}

TEST(AddPicForm, ViewAndDeleteNeedARow) {
  WorkFixture f;
  // A background picture, so the background list has a row to choose at the end.
  f.folder.write("0temp/res/select1.png", "b");
  AddPicForm w;
  const struct {
    const char* button;
    const char* message;
  } cases[] = {{"Command1", "请先选择，再打开"}, {"del", "请先选择，再删除"},
               {"Command2", "请先选择，再打开"}, {"Command3", "请先选择，再删除"}};
  for (const auto& c : cases) {
    f.desk.messages.clear();
    click(&w, c.button);
    ASSERT_EQ(f.desk.messages.size(), 1) << c.button;
    EXPECT_EQ(f.desk.messages[0].text, zh(c.message));
    EXPECT_EQ(f.desk.messages[0].title, zh("警告"));
    EXPECT_EQ(f.desk.messages[0].icon, Icon::Warning);
  }
  EXPECT_TRUE(pathExists(f.res("select1.png")));
  f.selectRow(child<QTreeWidget>(&w, "ListView2"), 0);
  click(&w, "Command2");
  // With a row chosen, Command2 opens the picture's file through the desk.
  EXPECT_EQ(f.desk.opened, QStringList{f.res("select1.png")});
}

TEST(AddPicForm, ChooseFileAndWindowForm) {
  WorkFixture f;
  AddPicForm w;
  EXPECT_EQ(w.windowTitle(), zh("添加插图"));
  EXPECT_FALSE(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(child<QRadioButton>(&w, "Option1")->isChecked());
  EXPECT_EQ(w.findChild<QLabel*>("Label4")->buddy(), child<QLineEdit>(&w, "Text1"));
  // The file picker returns the queued path; with nothing queued, the second click acts as a
  // cancel and keeps the text.
  f.desk.files.enqueue({f.png});
  click(&w, "openfilebox");
  EXPECT_EQ(child<QLineEdit>(&w, "TextFileBox")->text(), f.png);
  EXPECT_EQ(f.desk.pickerTitles, QStringList{zh("选择一个PNG格式的图片")});
  click(&w, "openfilebox");  // cancelled
  EXPECT_EQ(child<QLineEdit>(&w, "TextFileBox")->text(), f.png);
}

TEST(SelectWordNumForm, HandsBackTheCaretOffset) {
  WorkFixture f;
  AddPicForm w;
  auto* position = child<QLineEdit>(&w, "Text1");
  // Chooses a chapter row, sets the caret in the picker's read-only text and confirms or cancels
  // it.
  auto pick = [&](int chapter, int caret, bool ok) {
    child<QListWidget>(&w, "List1")->setCurrentRow(chapter);
    if (chapter < 0) child<QListWidget>(&w, "List1")->setCurrentItem(nullptr);
    setModalRunner([&](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), zh("选择图片插入位置"));
      EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
      auto* box = child<QPlainTextEdit>(&d, "SelectWordNumTextBox");
      EXPECT_TRUE(box->isReadOnly());
      QTextCursor c = box->textCursor();
      c.setPosition(caret);
      box->setTextCursor(c);
      click(&d, ok ? "ok" : "cancel");
      return d.result();
    });
    click(&w, "SelectWordNumCom");
    setModalRunner({});
  };
  pick(1, 3, true);  // "ab\r\ncd", before "c"
  // In the box, CR LF counts as one block break, so the caret at 3 sits before c; in the stored
  // text with CR LF that is offset 4.
  EXPECT_EQ(position->text(), "4");
  pick(1, 0, false);
  EXPECT_EQ(position->text(), "4");
  pick(-1, 0, true);  // no chapter: an empty text
  EXPECT_EQ(position->text(), "0");
  // Chapter 1's text file was never written, so the text is empty as well.
  pick(0, 0, true);  // no chapter file
  EXPECT_EQ(position->text(), "0");
}

// ---------------------------------------------------------------------------------------------

namespace {

struct BookFixture : EditorFixture {
  QString png = folder.write("in/a.png", "\x89PNG picture a");
  QString name = "b";
  // Every test starts from a stored book named b.
  BookFixture() { EXPECT_TRUE(create(name)); }
  QString res(const QString& n) const { return book(name, "res/" + n); }

  // The chapter window's entries: the book's chapter files are made to hold them.
  void insert(const QStringList& entries, int row, const QString& text) {
    // Writes each entry to the book's title file with its number, in GBK, before the window is
    // built.
    for (int i = 0; i < entries.size(); ++i)
      folder.write(QString("%1/gb2312/title%2.txt").arg(name).arg(i + 1), gbk(shownEntry(entries[i])));
    AddPicForm2 w(name, entries);
    auto* list = child<QListWidget>(&w, "List1");
    // A negative row leaves the list without a choice.
    if (row >= 0) list->setCurrentRow(row);
    child<QLineEdit>(&w, "TextFileBox")->setText(png);
    child<QPlainTextEdit>(&w, "PicText")->setPlainText(text);
    click(&w, "InsertPic");
  }
};

}  // namespace

TEST(BookPictures, InsertWritesTheStoredFormAndDelPicForm2ListsIt) {
  BookFixture f;
  f.insert({zh("第一章 字数:5")}, 0, "x");
  EXPECT_EQ(f.desk.texts(), QStringList{zh("插入图片成功")});
  // Notes of a stored book start with the UTF-8 mark, then the entry, a star and the text.
  EXPECT_EQ(readBytes(f.res("pic1.txt")), hex("efbbbf") + zh("第一章 字数:5").toUtf8() + hex("2a78"));
  EXPECT_EQ(readBytes(f.res("1.png")), readBytes(f.png));

  // A reopened entry keeps its CR LF in the note and is shown without it.
  f.insert({"a\r\n", zh("b*c 字数:1\r\n")}, 1, zh("d\ne"));
  // The entry's CR LF stays in the note, and the typed LF is stored as CR LF.
  EXPECT_EQ(readBytes(f.res("pic2.txt")), hex("efbbbf") + zh("b*c 字数:1\r\n*d\r\ne").toUtf8());

  // A note left for a free number is replaced; pictures 1–3 present → 4.
  f.folder.write(f.name + "/res/3.png", "3");
  f.folder.write(f.name + "/res/pic4.txt", "old");
  f.insert({"a"}, 0, "y");
  EXPECT_EQ(readBytes(f.res("pic4.txt")), hex("efbbbf") + QByteArray("a*y"));
  EXPECT_EQ(readBytes(f.res("4.png")), readBytes(f.png));

  DelPicForm2 del(f.name);
  EXPECT_EQ(del.windowTitle(), zh("删除插图"));
  EXPECT_TRUE(del.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(del.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(child<QLabel>(&del, "NameLabel")->text(), f.name);
  auto* list = child<QTreeWidget>(&del, "ListView1");
  EXPECT_EQ(column(list, 0), (QStringList{"1.png", "2.png", "3.png", "4.png"}));
  // Column 1 splits at the first star, so the entry holding a star shows only b; 3.png has no
  // note.
  EXPECT_EQ(column(list, 1), (QStringList{zh("第一章 字数:5"), "b", "", "a"}));
  EXPECT_EQ(column(list, 2), (QStringList{"x", zh("c 字数:1\r\n*d\r\ne"), "", "y"}));

  WorkFixture::selectRow(list, 0);
  // Deleting number 1 moves 2 to 4 down by one, so the y picture becomes 3.png with its note.
  click(&del, "del");
  EXPECT_EQ(column(list, 0), (QStringList{"1.png", "2.png", "3.png"}));
  EXPECT_EQ(readBytes(f.res("3.png")), readBytes(f.png));
  EXPECT_EQ(readBytes(f.res("pic3.txt")), hex("efbbbf") + QByteArray("a*y"));
  WorkFixture::selectRow(list, 2);
  click(&del, "Command1");
  EXPECT_EQ(f.desk.opened, QStringList{f.res("3.png")});
}

TEST(BookPictures, RefusalsWriteNothing) {
  BookFixture f;
  // No entries, no row, an empty entry and an empty text are each refused with a message.
  f.insert({}, -1, "x");
  f.insert({"a"}, -1, "x");
  f.insert({""}, 0, "x");
  f.insert({"a"}, 0, "");
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("请选择要插入图片的章节"), zh("请选择要插入图片的章节"),
                                        zh("请选择要插入图片的章节"), zh("请输入图片说明")}));
  EXPECT_FALSE(pathExists(f.res("pic1.txt")));
  // A book whose res is not a folder.
  ASSERT_TRUE(QDir(f.book(f.name, "res")).removeRecursively());
  // Replaces the book's res folder with a plain file.
  f.folder.write(f.name + "/res", "file");
  f.desk.messages.clear();
  f.insert({"a"}, 0, "x");
  EXPECT_TRUE(f.desk.texts().value(0).startsWith(zh("插入图片失败")));
  DelPicForm2 del(f.name);
  EXPECT_EQ(child<QTreeWidget>(&del, "ListView1")->topLevelItemCount(), 0);
}

// Return on 插入; its success message shows, and two seconds later the user presses Return
// twice, 80 ms apart: the first closes the message, the second, landing on 插入 again, repeats
// it and inserts nothing. A Return a double-click interval after the one that closed the message
// inserts the next picture.
TEST(AddPicForm, ReturnTwiceOnTheSuccessMessageInsertsOnePicture) {
  WorkFixture f;
  // The clock stands in for time. The message hook moves it on 2000 ms, and pressReturn makes the
  // desk close the message with Return.
  PressClock clock;
  AddPicForm w;
  w.show();
  w.activateWindow();
  child<QListWidget>(&w, "List1")->setCurrentRow(0);
  child<QLineEdit>(&w, "TextFileBox")->setText(f.png);
  child<QPlainTextEdit>(&w, "PicText")->setPlainText("x");
  child<QRadioButton>(&w, "Option1")->setChecked(true);
  auto* insert = child<QPushButton>(&w, "InsertPic");
  insert->setFocus();
  f.desk.pressReturn = true;
  f.desk.onMessage = [&](const ShownMessage&) { clock.pass(2000); };
  QTest::keyClick(insert, Qt::Key_Return);
  // Focus is back on the insert button, so the next Return lands on it.
  ASSERT_EQ(w.focusWidget(), insert);
  clock.pass(80);
  // Only 80 ms after the Return that closed the message, so this press is ignored.
  QTest::keyClick(w.focusWidget(), Qt::Key_Return);
  EXPECT_EQ(f.desk.texts(), QStringList{zh("插入图片成功")});
  auto* pictures = child<QTreeWidget>(&w, "ListView1");
  EXPECT_EQ(column(pictures, 0), QStringList{"1.png"});
  EXPECT_FALSE(pathExists(f.res("2.png")));

  // A double-click interval later, Return inserts again.
  clock.passADoubleClick();
  QTest::keyClick(w.focusWidget(), Qt::Key_Return);
  EXPECT_EQ(column(pictures, 0), (QStringList{"1.png", "2.png"}));
  // Cleared because the hook refers to the clock, which is destroyed before the fixture.
  f.desk.onMessage = {};
}
