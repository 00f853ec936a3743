// Texts whose file names were made on Windows (code page 936 bytes, not UTF-8) are listed,
// compiled byte for byte and named after their list entries.
#include "compilefixture.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>

using namespace qelda;
using namespace qelda::test;

namespace {

QString zh(const char* s) { return QString::fromUtf8(s); }

// Five bytes: listed as 5字节 when browsed and as 2字 when refreshed, and its title carries that same
// listed number.
const QByteArray kAscii = "hello";

// Adds a txt folder holding Book.TXT and a chapter file whose name is raw code page 936 bytes, and
// points TxtDirText at that folder.
struct Names : CompileFixture {
  QByteArray chapterName = gbk(zh("第一章.txt"));
  QByteArray chapter = gbk(zh("第一行\r\n第二行"));  // 8 characters

  // An empty argument keeps the default chapter text.
  explicit Names(const QByteArray& chapterText = {}) {
    if (!chapterText.isEmpty()) chapter = chapterText;
    folder.write("txt/Book.TXT", kAscii);
    writeRawName(folder.file("txt"), chapterName, chapter);
    set("TxtDirText", folder.file("txt"));
  }
  QListWidget* list() { return find<QListWidget>("List1"); }
  QStringList entries() {
    QStringList out;
    for (int i = 0; i < list()->count(); ++i) out << list()->item(i)->text();
    return out;
  }
  // Browsing answers the folder picker with an empty string, so the folder already in TxtDirText
  // is listed again; either way every entry is then ticked.
  void show(bool browsed) {
    if (browsed) {
      desk.folders.enqueue(QString());
      find<QPushButton>("OpenDirCommand")->click();
    } else {
      find<QPushButton>("ReshowCommand")->click();
    }
    find<QPushButton>("SelectAll")->click();
  }
  QByteArray book(const QString& rel) const { return readBytes(folder.file("books/" + rel)); }
};

}  // namespace

TEST(ListedNames, BothNamesAreListedAndCompiledWholeByteForByte) {
  Names f;
  f.show(true);
  const QString size = QString::number(f.chapter.size());
  EXPECT_EQ(f.entries(), (QStringList{zh("book.txt(5字节)"), zh("第一章.txt(") + size + zh("字节)")}));
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.workBytes("res/1.txt"), kAscii);
  EXPECT_EQ(f.workBytes("res/title1.txt"), mf(u"book 字节:5"));  // the entry's lower case
  EXPECT_EQ(f.workBytes("res/2.txt"), f.chapter);
  // The chapter's title decodes its name and carries its listed byte count.
  EXPECT_EQ(f.workBytes("res/title2.txt"), modifiedUtf8(zh("第一章 字节:") + size));

  // Refreshed: the file's own case; moving an entry moves the file it stands for.
  f.show(false);
  f.list()->setCurrentRow(1);
  f.find<QPushButton>("UpCommand")->click();
  EXPECT_EQ(f.entries(), (QStringList{zh("第一章.txt(%1字)").arg(f.chapter.size() / 2), zh("Book.TXT(2字)")}));
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  // After the move the chapter compiles first. Book's title now carries its own case and its
  // listed count of 2.
  EXPECT_EQ(f.workBytes("res/1.txt"), f.chapter);
  EXPECT_EQ(f.workBytes("res/2.txt"), kAscii);
  EXPECT_EQ(f.workBytes("res/title2.txt"), mf(u"Book 字节:2"));

  f.list()->setCurrentRow(0);
  f.find<QPushButton>("OpenCommand")->click();
  EXPECT_EQ(f.desk.opened, QStringList{f.folder.file("txt/") + zh("第一章.txt")});
  // The opened file's native path is the encoded folder path followed by the raw name bytes, so
  // the file is reached although its name is not UTF-8.
  EXPECT_EQ(f.desk.openedFiles.value(0).nativePath(), QFile::encodeName(f.folder.file("txt/")) + f.chapterName);
  EXPECT_TRUE(f.desk.messages.isEmpty());
}

// With chapter split on, each part ends in CR LF, and its title adds the part number and twice the
// character count: hello gives book1 字节:10.
TEST(ListedNames, SplitPartsReadTheFileByItsOwnName) {
  Names f;
  f.check("zscheck");
  f.combo("zishu", "100000");
  f.show(true);
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.workBytes("res/1.txt"), kAscii + "\r\n");
  EXPECT_EQ(f.workBytes("res/title1.txt"), mf(u"book1 字节:10"));
  EXPECT_EQ(f.workBytes("res/2.txt"), f.chapter + "\r\n");
  EXPECT_EQ(f.workBytes("res/title2.txt"), mf(u"第一章1 字节:16"));
}

// Per-file books take the entry's name for their folder, for title.txt and for both ~ markers of
// the manifest. After a refresh they take the file's own case.
TEST(ListedNames, PerFileBooksAreNamedAfterTheEntry) {
  Names f;
  f.check("TextCheck");
  f.show(true);
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.window.bookList(), (QStringList{"book", zh("第一章")}));
  EXPECT_EQ(f.book("book/res/1.txt"), kAscii);
  EXPECT_EQ(f.book("book/res/title.txt"), "book");
  EXPECT_EQ(f.book("book/res/title1.txt"), mf(u"book 字节:5"));
  EXPECT_EQ(f.book("book/bin/manifest.mf"), "Name: book\r\nFrom: manifest2.0.mf\r\nMIDlet-1: book, /i.png, R\r\n");
  EXPECT_EQ(f.book(zh("第一章/res/1.txt")), f.chapter);
  EXPECT_EQ(f.book(zh("第一章/res/title.txt")), mf(u"第一章"));

  f.show(false);
  f.compile();
  EXPECT_EQ(f.window.bookList(), (QStringList{"Book", zh("第一章")}));
  EXPECT_EQ(f.book("Book/res/title1.txt"), mf(u"Book 字节:2"));
}

TEST(ListedNames, CutPiecesReadTheFileByItsOwnName) {
  QByteArray text;
  // Each line is 6 bytes of code page 936 plus CR LF, 8 bytes in all, so 300 lines make 2,400
  // bytes, enough to be cut at 1k.
  for (int i = 0; i < 300; ++i) text += gbk(zh("第一行")) + "\r\n";  // 5 characters a line
  Names f(text);
  f.check("TextCheck");
  f.check("CheckCut");
  f.combo("KCombox", "1k");
  f.show(true);
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  // A piece closes beyond 512 characters: 103 lines of 5.
  EXPECT_EQ(f.window.bookList(), (QStringList{"book", zh("第一章1"), zh("第一章2"), zh("第一章3")}));
  // 103 lines are 824 bytes, and the title counts 2 × 515 characters.
  EXPECT_TRUE(f.book(zh("第一章1/res/1.txt")).startsWith(text.left(103 * 8)));
  EXPECT_EQ(f.book(zh("第一章1/res/title1.txt")), mf(u"第一章1 字节:1030"));
  // The last piece's title.txt is the file's name without the piece number.
  EXPECT_EQ(f.book(zh("第一章3/res/title.txt")), mf(u"第一章"));
}

TEST(ListedNames, ByteOrderMarkQuestionNamesTheShownFile) {
  Names f("\xEF\xBB\xBF" "abc");
  f.show(true);
  // Cancelling the byte order mark question stops the compile before any build window opens and
  // leaves the window idle. The message names the full path of the shown file.
  f.desk.answers.enqueue(Answer::Cancel);
  f.compile();
  ASSERT_EQ(f.desk.messages.size(), 1);
  EXPECT_EQ(f.desk.messages[0].text, zh("你选择的文件：") + f.folder.file("txt/") + zh("第一章.txt") +
                                         zh("不是ANSI格式编码，制作出的电子书可能无法阅读。是否继续？"));
  EXPECT_EQ(f.buildWindows, 0);
  EXPECT_TRUE(f.idle());
}

// The same shown name for two files (one named in UTF-8, one in code page 936): each entry
// still opens its own file.
TEST(ListedNames, TwoFilesShownAlikeStayApart) {
  // Two files shown alike, one named in UTF-8 and one in raw code page 936 bytes: both are listed,
  // and each compiles its own bytes.
  CompileFixture f;
  f.folder.write(zh("txt/第一章.txt"), "utf");
  writeRawName(f.folder.file("txt"), gbk(zh("第一章.txt")), "gbk");
  f.list({}, true);
  ASSERT_EQ(f.find<QListWidget>("List1")->count(), 2);
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  // Equal shown names are ordered by their bytes: B5 DA … before E7 AC ….
  EXPECT_EQ(f.workBytes("res/1.txt"), "gbk");
  EXPECT_EQ(f.workBytes("res/2.txt"), "utf");
  EXPECT_EQ(f.workBytes("res/title2.txt"), mf(u"第一章 字节:3"));
}
