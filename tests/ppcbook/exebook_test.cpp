// The executable e-book compile: the block byte for byte, read back by Java, refusals that
// leave every file as it was, and the save step.
#include "bookfixture.h"
#include "javabook.h"

#include "common/codepage.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qelda::test {
namespace {

using ppc::ExeBookCompiler;

// The block expected after the fixture's three template bytes for the fixture's input, as spaced
// hex; hexBytes strips the spaces before converting. The same bytes are expected after the shipped
// template further down.
const char kBlockA[] =
    "CA E9 0D 0A 41 0D 0A 52 0D 0A 70 61 73 73 70 31 0D 0A 63 0D 0A 65 0D 0A 2A 0D 0A 34 30 30 0D 0A 38 0D 0A 30 "
    "0D 0A 2A 0D 0A 61 62 0D 0A D6 D0 CE C4 0D 0A A1 EC B1 BE D5 C2 BD E1 CA F8 0D 0A A1 EC B1 BE D5 C2 BD E1 "
    "CA F8 0D 0A 2A 0D 0A";

// Compiles the fixture's input as it stands, with c.txt and e.txt ticked and x.txt unticked.
TEST(ExeBook, ByteExactBook) {
  BookFixture f;
  ExeBookCompiler compiler;
  ASSERT_TRUE(compiler.compile(f.input()));
  const QByteArray book = f.book();
  // 81 bytes: the three template bytes plus the 78 bytes of kBlockA.
  EXPECT_EQ(book.size(), 81);
  EXPECT_EQ(book.left(3), hexBytes("00 FF 0D"));
  EXPECT_EQ(f.block().toHex(' ').toUpper(), hexBytes(kBlockA).toHex(' ').toUpper());
  // There is one length per ticked chapter, in list order. c.txt reads back as "ab\r\n中文\r\n",
  // eight characters, and the empty e.txt gives 0. Unticked x.txt has no entry.
  EXPECT_EQ(compiler.lengths(), (QList<std::int64_t>{8, 0}));
  // A successful compile shows no box and does not itself ask where to save.
  EXPECT_TRUE(f.desk.messages.isEmpty());
  EXPECT_TRUE(f.desk.saveRequests.isEmpty());
}

TEST(ExeBook, BlockVariants) {
  // The layout with nothing ticked. Title, author, remark and "pass" plus the password each take a
  // line. A "*" line closes the empty title list, the per-page text follows, a "*" closes the
  // empty length list, and a last "*" follows the empty bodies.
  const QByteArray noneTicked = QByteArray("\xCA\xE9\r\nA\r\nR\r\npassp1\r\n*\r\n400\r\n*\r\n*\r\n");
  // 4 for the two-byte title line, 3 each for A and R, 8 for passp1, 3 for "*", 5 for 400, then 3
  // and 3 for the closing stars: 32 bytes.
  ASSERT_EQ(noneTicked.size(), 32);
  const struct {
    const char* what;
    // Each case edits a fresh fixture and its input before compiling. The lambda gets the fixture
    // so it can add files to the txt folder.
    std::function<void(BookFixture&, ppc::ExeBookInput&)> change;
    QByteArray block;
  } cases[] = {
      {"none ticked", [](BookFixture&, ppc::ExeBookInput& in) { for (auto& e : in.entries) e.ticked = false; },
       noneTicked},
      {"no password, whatever the boxes hold",
       [](BookFixture&, ppc::ExeBookInput& in) {
         // With no ticked chapters, the header line is the only place the password shows.
         for (auto& e : in.entries) e.ticked = false;
         // With the password box off, the line reads "no", even though pass1 now holds "x" and
         // differs from pass2.
         in.password = false;
         in.pass1 = "x";
       },
       QByteArray("\xCA\xE9\r\nA\r\nR\r\nno\r\n*\r\n400\r\n*\r\n*\r\n")},
      {"empty per page",
       [](BookFixture&, ppc::ExeBookInput& in) {
         in.entries = {BookFixture::entry("e.txt", true)};
         // An empty per-page text still takes its own line, so the block shows an empty line
         // before e's length 0.
         in.perPage.clear();
       },
       QByteArray("\xCA\xE9\r\nA\r\nR\r\npassp1\r\ne\r\n*\r\n\r\n0\r\n*\r\n") + ppc::endMarkLine() + "*\r\n"},
      {"per page as typed",
       [](BookFixture&, ppc::ExeBookInput& in) {
         for (auto& e : in.entries) e.ticked = false;
         // The per-page text is written as typed, leading space and non-digits included, encoded
         // in the code page. No number check is made.
         in.perPage = QStringLiteral(" 四百x");
       },
       QByteArray("\xCA\xE9\r\nA\r\nR\r\npassp1\r\n*\r\n \xCB\xC4\xB0\xD9x\r\n*\r\n*\r\n")},
      {"LF and lone CR end lines",
       [](BookFixture& f, ppc::ExeBookInput& in) {
         f.addText("lf.txt", fixture("lf.txt"));
         // The expected body is three one-byte lines, each ended by CR LF, so the length line
         // reads 9.
         in.entries = {BookFixture::entry("lf.txt", true)};
       },
       QByteArray("\xCA\xE9\r\nA\r\nR\r\npassp1\r\nlf\r\n*\r\n400\r\n9\r\n*\r\n") + hexBytes("61 0D 0A 62 0D 0A 63 0D 0A") +
           ppc::endMarkLine() + "*\r\n"},
      {"illegal sequences become ?",
       [](BookFixture& f, ppc::ExeBookInput& in) {
         f.addText("bad.txt", fixture("bad.txt"));
         // The expected bytes are those of the LinesAndLengths case with the same output, length
         // 8.
         in.entries = {BookFixture::entry("bad.txt", true)};
       },
       QByteArray("\xCA\xE9\r\nA\r\nR\r\npassp1\r\nbad\r\n*\r\n400\r\n8\r\n*\r\n") + hexBytes("3F 20 FF 0D 0A 3F 0D 0A") +
           ppc::endMarkLine() + "*\r\n"},
      {"list order, a name in Chinese",
       [](BookFixture& f, ppc::ExeBookInput& in) {
         // A chapter's title is its file name without ".txt", encoded in the code page. The file's
         // one byte "1" becomes the body "1\r\n", length 3, listed after e's 0 in list order.
         f.addText(QStringLiteral("第一章.txt"), "1");
         in.entries = {BookFixture::entry("e.txt", true), BookFixture::entry(QStringLiteral("第一章.txt"), true)};
       },
       QByteArray("\xCA\xE9\r\nA\r\nR\r\npassp1\r\ne\r\n\xB5\xDA\xD2\xBB\xD5\xC2\r\n*\r\n400\r\n0\r\n3\r\n*\r\n") +
           ppc::endMarkLine() + "1\r\n" + ppc::endMarkLine() + "*\r\n"},
      {"the folder typed after listing",
       [](BookFixture& f, ppc::ExeBookInput& in) {
         f.folder.write("other/c.txt", "other");
         in.txtDir = f.folder.file("other");
         // The entry was listed from the fixture's txt folder, but the file is read from in.txtDir
         // at compile time. "other" plus CR LF gives length 7; the listed size 9 plays no part.
         in.entries = {BookFixture::entry("c.txt", true, 9)};
       },
       QByteArray("\xCA\xE9\r\nA\r\nR\r\npassp1\r\nc\r\n*\r\n400\r\n7\r\n*\r\nother\r\n") + ppc::endMarkLine() + "*\r\n"},
  };
  for (const auto& c : cases) {
    // Each case gets its own fixture, so files one case adds never reach another.
    BookFixture f;
    ppc::ExeBookInput in = f.input();
    c.change(f, in);
    // On failure, the texts shown by the desk tell which refusal stopped the compile.
    ASSERT_TRUE(ExeBookCompiler().compile(in)) << c.what << ": " << f.desk.texts().join('|').toStdString();
    EXPECT_EQ(f.block().toHex(' '), c.block.toHex(' ')) << c.what;
  }
}

TEST(ExeBook, ReadByJava) {
  BookFixture f;
  ASSERT_TRUE(ExeBookCompiler().compile(f.input()));
  // 3 is the byte offset where the block begins, just past the fixture's template.
  JavaBook small = readBookWithJava(f.work(), 3);
  ASSERT_EQ(small.error, QString());
  EXPECT_EQ(small.header, (QStringList{QStringLiteral("书"), "A", "R", "passp1"}));
  EXPECT_EQ(small.titles, (QStringList{"c", "e"}));
  EXPECT_EQ(small.perPage, "400");
  EXPECT_EQ(small.lengths, (QList<qint64>{8, 0}));
  EXPECT_EQ(small.bodies, (QStringList{QStringLiteral("ab\r\n中文\r\n"), QString()}));

  // A larger book: Chinese and ASCII lines, € and 丂, every kind of line end, a file
  // without line ends, an empty file, bytes the code page does not define.
  ppc::ExeBookInput in = f.input();
  // Clearing the entries drops the fixture's chapters, so only the four files below are compiled.
  in.entries.clear();
  QStringList expected;
  QString chapter;
  // Line ends rotate with i % 3 among LF, CR LF and a lone CR, so each kind ends 1000 lines.
  for (int i = 0; i < 3000; ++i)
    chapter += QStringLiteral("第%1行：天地玄黄，宇宙洪荒。Line %1 € 丂").arg(i) + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r");
  const struct { QString name; QByteArray bytes; QString body; } files[] = {
      {QStringLiteral("一.txt"), cp936::encode(chapter), QString(chapter).replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n")},
      {QStringLiteral("二.txt"), cp936::encode(QStringLiteral("没有换行").repeated(5000)), QStringLiteral("没有换行").repeated(5000) + "\r\n"},
      {QStringLiteral("空.txt"), {}, {}},
      {QStringLiteral("坏.txt"), QByteArray("a\x81 b\xD6"), QStringLiteral("a? b?\r\n")},
  };
  for (const auto& file : files) {
    f.addText(file.name, file.bytes);
    in.entries << BookFixture::entry(file.name, true);
    expected << file.body;
  }
  ExeBookCompiler compiler;
  ASSERT_TRUE(compiler.compile(in));
  const JavaBook big = readBookWithJava(f.work(), 3);
  ASSERT_EQ(big.error, QString());
  EXPECT_EQ(big.titles, (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("空"), QStringLiteral("坏")}));
  ASSERT_EQ(big.bodies.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(big.bodies[i], expected[i]) << i;
    // The recorded length is the body's length as read back, so it equals the QString size of the
    // expected text.
    EXPECT_EQ(big.lengths[i], expected[i].size()) << i;
  }
}

TEST(ExeBook, ShippedTemplateComesFirst) {
  BookFixture f;
  // This is the template built with the program, not the fixture's three bytes; the block must
  // follow it unchanged.
  const QByteArray shipped = readBytes(QStringLiteral(QELDA_BIN_DIR "/fenlo.bup"));
  ASSERT_GT(shipped.size(), 100);
  ASSERT_TRUE(shipped.endsWith("\r\n"));
  f.folder.write("fenlo.bup", shipped);
  ASSERT_TRUE(ExeBookCompiler().compile(f.input()));
  const QByteArray book = f.book();
  EXPECT_TRUE(book.startsWith(shipped));
  EXPECT_EQ(book.mid(shipped.size()), hexBytes(kBlockA));
  // Java is pointed at the template's size, the offset where the block starts.
  EXPECT_EQ(readBookWithJava(f.work(), shipped.size()).error, QString());
}

// The chapter count is a 16-bit signed number: 32767 ticked chapters make a book (one more is
// refused, below); unticked entries do not count.
TEST(ExeBook, AsManyChaptersAsTheCountHolds) {
  BookFixture f;
  ppc::ExeBookInput in = f.input();
  in.entries.clear();
  // kMaxChapters ticked copies of the empty e.txt. The unticked entry after them must not push the
  // count past the limit.
  for (int i = 0; i < ppc::kMaxChapters; ++i) in.entries << BookFixture::entry("e.txt", true);
  in.entries << BookFixture::entry("c.txt", false, 9);
  ExeBookCompiler compiler;
  ASSERT_EQ(ppc::kMaxChapters, 32767);
  ASSERT_TRUE(compiler.compile(in)) << f.desk.texts().join('|').toStdString();
  EXPECT_TRUE(f.desk.messages.isEmpty());
  EXPECT_EQ(compiler.lengths(), QList<std::int64_t>(32767, 0));
  // Expected: 32767 title lines "e", the per-page line, 32767 lengths of 0, and one end-mark line
  // per empty body, with each section closed by "*".
  const QByteArray expected = QByteArray("\xCA\xE9\r\nA\r\nR\r\npassp1\r\n") + QByteArray("e\r\n").repeated(32767) +
                              "*\r\n400\r\n" + QByteArray("0\r\n").repeated(32767) + "*\r\n" +
                              ppc::endMarkLine().repeated(32767) + "*\r\n";
  // Comparing with == keeps a mismatch from printing both large blocks; only their sizes are
  // shown.
  EXPECT_TRUE(f.block() == expected) << "block of " << f.block().size() << " bytes, " << expected.size() << " expected";
  const JavaBook read = readBookWithJava(f.work(), 3);
  ASSERT_EQ(read.error, QString());
  EXPECT_EQ(read.titles.size(), 32767);
  EXPECT_EQ(read.bodies.size(), 32767);
}

// Every refusal: its message as a "警告" box without an icon, shown before anything is written,
// so an older qq.bup stays byte for byte, no temporary file is left and no save is offered.
TEST(ExeBook, Refusals) {
  // U+1F600 in UTF-8. Code page 936 cannot encode it, so any field holding it fails to convert.
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
  const struct {
    const char* what;
    std::function<void(BookFixture&, ppc::ExeBookInput&)> change;
    QString message;  // %1: the program folder, %2: the txt folder
  } cases[] = {
      {"no entry", [](BookFixture&, ppc::ExeBookInput& in) { in.entries.clear(); in.title.clear(); },
       QStringLiteral("请选择txt文件所在目录，并按下刷新按钮")},
      {"no title", [](BookFixture&, ppc::ExeBookInput& in) { in.title.clear(); in.pass2 = "x"; }, QStringLiteral("内容未填写完整")},
      {"no author", [](BookFixture&, ppc::ExeBookInput& in) { in.author.clear(); }, QStringLiteral("内容未填写完整")},
      {"no remark", [](BookFixture&, ppc::ExeBookInput& in) { in.remark.clear(); }, QStringLiteral("内容未填写完整")},
      {"passwords differ in case", [](BookFixture&, ppc::ExeBookInput& in) { in.pass2 = "P1"; }, QStringLiteral("密码输入错误")},
      {"one password box empty", [](BookFixture&, ppc::ExeBookInput& in) { in.pass2.clear(); }, QStringLiteral("密码输入错误")},
      {"both password boxes empty", [](BookFixture&, ppc::ExeBookInput& in) { in.pass1.clear(); in.pass2.clear(); },
       QStringLiteral("密码输入不完整")},
      {"template missing", [](BookFixture& f, ppc::ExeBookInput&) { QFile::remove(f.folder.file("fenlo.bup")); },
       QStringLiteral("找不到模板文件：%1/fenlo.bup")},
      {"template a folder",
       [](BookFixture& f, ppc::ExeBookInput&) {
         // A folder named fenlo.bup: the template path exists but cannot be read, and the message
         // carries the system's error text after a newline.
         QFile::remove(f.folder.file("fenlo.bup"));
         QDir().mkpath(f.folder.file("fenlo.bup"));
       },
       QStringLiteral("无法读取模板文件：%1/fenlo.bup\nIs a directory")},
      {"too many chapters",
       [](BookFixture&, ppc::ExeBookInput& in) {
         in.entries.clear();
         // <= makes 32768 entries whose files do not exist. The count refusal still comes first,
         // so the count is checked before any file is read.
         for (int i = 0; i <= ppc::kMaxChapters; ++i) in.entries << BookFixture::entry(QString::number(i) + ".txt", true);
       },
       QStringLiteral("勾选的txt文件太多：一本电子书最多32767章，现在勾选了32768个")},
      {"title the code page lacks", [smile](BookFixture&, ppc::ExeBookInput& in) { in.title += smile; },
       QStringLiteral("书名中含有无法保存的字符或换行")},
      {"author with a line end", [](BookFixture&, ppc::ExeBookInput& in) { in.author = "A\nB"; },
       QStringLiteral("作者中含有无法保存的字符或换行")},
      {"remark with a CR", [](BookFixture&, ppc::ExeBookInput& in) { in.remark = "R\r"; },
       QStringLiteral("备注中含有无法保存的字符或换行")},
      {"password the code page lacks", [smile](BookFixture&, ppc::ExeBookInput& in) { in.pass1 = in.pass2 = smile; },
       QStringLiteral("密码中含有无法保存的字符，请换一个密码")},
      {"per page with a line end", [](BookFixture&, ppc::ExeBookInput& in) { in.perPage = "4\r\n00"; },
       QStringLiteral("每页字数中含有无法保存的字符或换行")},
      {"a chapter named *",
       [](BookFixture& f, ppc::ExeBookInput& in) {
         // "*" is the line that closes each list in the block, so a chapter titled "*" would end
         // the title list early.
         f.addText("*.txt", "x");
         in.entries << BookFixture::entry("*.txt", true);
       },
       QStringLiteral("文件名不能用作章节名：*.txt")},
      {"a chapter name the code page lacks",
       [smile](BookFixture& f, ppc::ExeBookInput& in) {
         f.addText(smile + ".txt", "x");
         in.entries << BookFixture::entry(smile + ".txt", true);
       },
       QStringLiteral("章节名中含有无法保存的字符或换行：") + smile + ".txt"},
      {"a ticked file gone", [](BookFixture&, ppc::ExeBookInput& in) { in.entries << BookFixture::entry("gone.txt", true); },
       QStringLiteral("无法读取文件：%2/gone.txt\nNo such file or directory")},
      {"a ticked folder", [](BookFixture& f, ppc::ExeBookInput& in) {
         QDir().mkpath(f.txt + "/d.txt");
         in.entries << BookFixture::entry("d.txt", true);
       },
       QStringLiteral("无法读取文件：%2/d.txt\nIs a directory")},
      // Neither blocks nor reads for ever: a pipe with no writer, an endless device.
      {"a ticked pipe", [](BookFixture& f, ppc::ExeBookInput& in) {
         // A FIFO with no writer. Opening it for reading would wait for one, so the compile must
         // refuse it as not a regular file instead.
         ASSERT_EQ(::mkfifo(QFile::encodeName(f.txt + "/p.txt").constData(), 0644), 0);
         in.entries << BookFixture::entry("p.txt", true);
       },
       QStringLiteral("无法读取文件：%2/p.txt\n不是普通文件")},
      {"a ticked link to an endless device", [](BookFixture& f, ppc::ExeBookInput& in) {
         ASSERT_TRUE(QFile::link("/dev/zero", f.txt + "/z.txt"));
         // The link resolves to /dev/zero, which never ends. Inserted first, it is the first
         // ticked file met, and it is refused as not a regular file rather than read.
         in.entries.insert(0, BookFixture::entry("z.txt", true));
       },
       QStringLiteral("无法读取文件：%2/z.txt\n不是普通文件")},
      {"no folder named", [](BookFixture&, ppc::ExeBookInput& in) { in.txtDir.clear(); },
       QStringLiteral("无法读取文件：c.txt\nNo such file or directory")},
  };
  // Each case starts from a fresh fixture holding an older qq.bup. A refusal that wrote anything
  // would show as a changed book or a new top-level entry.
  for (const auto& c : cases) {
    BookFixture f;
    const QByteArray older("an older book");
    f.folder.write("qq.bup", older);
    ppc::ExeBookInput in = f.input();
    c.change(f, in);
    // Taken after the change, so files the case itself added count as already there.
    const QStringList before = f.files();
    EXPECT_FALSE(ExeBookCompiler().compile(in)) << c.what;
    ASSERT_EQ(f.desk.messages.size(), 1) << c.what;
    // %1 and %2 become this fixture's program folder and txt folder.
    const QString expected = QString(c.message).replace("%1", f.folder.path()).replace("%2", f.txt);
    EXPECT_EQ(f.desk.messages[0].text, expected) << c.what;
    EXPECT_EQ(f.desk.messages[0].title, QStringLiteral("警告")) << c.what;
    EXPECT_EQ(f.desk.messages[0].buttons, Buttons::Ok) << c.what;
    EXPECT_EQ(f.desk.messages[0].icon, Icon::None) << c.what;
    EXPECT_EQ(f.book(), older) << c.what;
    // files() lists only the program folder's top level, which is where a leftover temporary file
    // beside qq.bup would show.
    EXPECT_EQ(f.files(), before) << c.what;
    EXPECT_TRUE(f.desk.saveRequests.isEmpty()) << c.what;
  }
}

TEST(ExeBook, WorkFileThatCannotBeReplaced) {
  BookFixture f;
  // A folder where qq.bup belongs lets every check pass and then makes the write fail.
  QDir().mkpath(f.work());  // a folder where qq.bup belongs
  const QStringList before = f.files();
  EXPECT_FALSE(ExeBookCompiler().compile(f.input()));
  ASSERT_EQ(f.desk.messages.size(), 1);
  EXPECT_TRUE(f.desk.messages[0].text.startsWith(QStringLiteral("无法写入文件：") + f.work() + "\n"))
      << f.desk.messages[0].text.toStdString();
  EXPECT_EQ(f.files(), before);  // no temporary file left
}

TEST(ExeBook, SaveCopiesTheBook) {
  BookFixture f;
  // Compiles first so that qq.bup holds a book for saveBookAs to copy.
  ASSERT_TRUE(ExeBookCompiler().compile(f.input()));
  const QByteArray book = f.book();
  const struct {
    const char* what;
    QString target;
    QString message;  // empty: saved
  } cases[] = {
      {"cancel", QString(), QString()},
      {"a new file", f.folder.file("out/book.exe"), QString()},
      {"over an older file", f.folder.file("out/old.exe"), QString()},
      {"a name of the longest length", f.folder.file("out/" + QString(251, 'n') + ".exe"), QString()},
      {"the template", f.folder.file("fenlo.bup"), QStringLiteral("不能覆盖模板文件：") + f.folder.file("fenlo.bup")},
      {"a folder in its place", f.folder.file("out/dir.exe"),
       QStringLiteral("无法写入文件：") + f.folder.file("out/dir.exe") + "\nIs a directory"},
  };
  // old.exe exists before the loop, so "over an older file" replaces it. dir.exe is a folder, so
  // writing to it fails.
  f.folder.write("out/old.exe", "old");
  QDir().mkpath(f.folder.file("out/dir.exe"));
  for (const auto& c : cases) {
    f.desk.messages.clear();
    f.desk.saveRequests.clear();
    // The queued name answers the save dialog; an empty name acts as a cancel.
    f.desk.files.enqueue({c.target});
    ppc::saveBookAs(nullptr);
    ASSERT_EQ(f.desk.saveRequests.size(), 1) << c.what;
    const SaveRequest& r = f.desk.saveRequests[0];
    EXPECT_EQ(r.title, QStringLiteral("保存为exe电子书"));
    EXPECT_EQ(r.filter, QStringLiteral("ppc手机电子书 (*.exe)"));
    EXPECT_EQ(r.defaultSuffix, "exe");
    // Every case, saved or refused, leaves qq.bup exactly as compiled.
    EXPECT_EQ(f.book(), book) << c.what;  // qq.bup stays
    if (c.message.isEmpty()) {
      EXPECT_TRUE(f.desk.messages.isEmpty()) << c.what;
      if (!c.target.isEmpty()) {
        EXPECT_EQ(readBytes(c.target), book) << c.what;
      }
    } else {
      ASSERT_EQ(f.desk.messages.size(), 1) << c.what;
      EXPECT_EQ(f.desk.messages[0].text, c.message);
      EXPECT_EQ(f.desk.messages[0].icon, Icon::None);
    }
  }
  // The template refusal left fenlo.bup holding the fixture's bytes.
  EXPECT_EQ(readBytes(f.folder.file("fenlo.bup")), fixture("template.bup"));
  EXPECT_TRUE(QFileInfo(f.folder.file("out/dir.exe")).isDir());
  // QDir::Files leaves out the dir.exe folder. The long name is 251 letters plus ".exe", 255
  // characters.
  EXPECT_EQ(QDir(f.folder.file("out")).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"book.exe", QString(251, 'n') + ".exe", "old.exe"}));
}

// The real dialog, offscreen: a name without ".exe" gets it; an existing name is confirmed.
TEST(ExeBook, RealSaveDialog) {
  TestFolder folder;
  const QString dir = folder.file("out");
  folder.write("out/old.exe", "old");
  const SaveRequest request{QStringLiteral("保存为exe电子书"), dir, QStringLiteral("ppc手机电子书 (*.exe)"), "exe"};
  // Replies are scheduled before saveFile opens its modal dialog. A zero timer fires only once
  // that dialog's event loop is running.
  const auto answer = [](const QString& name, bool* confirmed) {
    QTimer::singleShot(0, [=] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("保存为exe电子书"));
      // "fileNameEdit" is the name box of Qt's own file dialog; setting its text stands for
      // typing.
      auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit");  // typed, as a user would
      ASSERT_NE(nameBox, nullptr);
      nameBox->setText(name);
      // This second zero timer, queued before accept, fires inside the overwrite question if
      // accept opens one. With no box open it changes nothing.
      QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
          *confirmed = true;
          // Clicks Yes when the box has that button, and otherwise accepts the box.
          box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
        }
      });
      // Accepting "book" lets the default suffix "exe" complete the name.
      QMetaObject::invokeMethod(dialog, "accept");
    });
  };
  bool confirmed = false;
  answer("book", &confirmed);
  // No book.exe existed, so no overwrite question appears and confirmed stays false.
  EXPECT_EQ(desktop().saveFile(nullptr, request), dir + "/book.exe");
  EXPECT_FALSE(confirmed);
  answer("old.exe", &confirmed);
  // old.exe exists, so accepting asks first. The timer confirms, and the dialog returns the
  // existing path.
  EXPECT_EQ(desktop().saveFile(nullptr, request), dir + "/old.exe");
  EXPECT_TRUE(confirmed);
}

}  // namespace
}  // namespace qelda::test
