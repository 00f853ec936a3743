/*
 * Tests the single-book compile of the main window through CompileFixture. Each test lists texts,
 * sets window fields and runs compile. It then checks the files written under the working folder
 * (res, templete, bin), the messages the scripted desktop recorded, how often the build window
 * opened and whether the window went idle. Every loop case builds a fresh fixture, so no files or
 * answers carry from one case to the next.
 */
#include "compilefixture.h"

#include "common/codepage.h"
#include "common/eventpump.h"
#include "support/oddtexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>

#include <utility>

using namespace qelda;
using namespace qelda::test;

namespace {
// The title each refusal carries, except the byte-order-mark question, whose title is qelda.
const QString kWarn = QString::fromUtf8("警告");
QString zh(const char* s) { return QString::fromUtf8(s); }
// Hidden files are listed too, so a stray dotfile in res would break the exact file count below.
QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
}  // namespace

TEST(SingleBookCompile, WritesBookFilesTemplatesManifestAndWholeChapters) {
  CompileFixture f;
  const QByteArray chapter = gbk(zh("中文\r\n"));
  f.list({{zh("第一章.txt"), chapter}, {"b.txt", "hello"}, {"c.txt", "skip"}, {"d.txt", "ddd"}}, true, {0, 2, 3});
  f.compile();

  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.buildWindows, 1);
  EXPECT_TRUE(f.idle());
  // The title is written in modified UTF-8 form (mf), while the author and remark are plain ASCII
  // here.
  EXPECT_EQ(f.workBytes("res/title.txt"), mf(u"书名"));
  EXPECT_EQ(f.workBytes("res/zuozhe.txt"), "QELDA");
  EXPECT_EQ(f.workBytes("res/beizhu.txt"), "remark");
  // Ticked entries b, d, 第一章 in list order; c is not ticked.
  EXPECT_EQ(f.workBytes("res/1.txt"), "hello");
  EXPECT_EQ(f.workBytes("res/title1.txt"), mf(u"b 字节:5"));
  EXPECT_EQ(f.workBytes("res/2.txt"), "ddd");
  EXPECT_EQ(f.workBytes("res/title2.txt"), mf(u"d 字节:3"));
  EXPECT_EQ(f.workBytes("res/3.txt"), chapter);
  // The GBK chapter "中文\r\n" is two 2-byte characters plus CR LF, which gives the 6 in its label.
  EXPECT_EQ(f.workBytes("res/title3.txt"), mf(u"第一章 字节:6"));
  // The title, author and remark files plus a text and a title file for each of the three ticked
  // chapters make 9.
  EXPECT_EQ(filesIn(f.work("res")).size(), 9);
  EXPECT_EQ(f.workBytes("templete/vizivo.zip"), "zip:vizivo2.0.zip");
  EXPECT_EQ(f.workBytes("templete/manifest.mf"), readBytes(f.folder.file("0Vizivo/templete/manifest2.0.mf")));
  EXPECT_EQ(f.workBytes("templete/Qelda.jad"), readBytes(f.folder.file("0Vizivo/templete/vizivo2.0.jad")));
  // The menu name fills both markers of the manifest template, the Name line and the MIDlet-1
  // line.
  EXPECT_EQ(f.workBytes("bin/manifest.mf"), "Name: Menu\r\nFrom: manifest2.0.mf\r\nMIDlet-1: Menu, /i.png, R\r\n");
}

TEST(SingleBookCompile, RefreshedEntriesLabelHalfTheSizeAndPasswordAndPicturesAreWritten) {
  CompileFixture f;
  f.list({{"a.txt", "12345"}}, false);
  f.check("Check1");
  f.set("PassText1", zh("密码1"));
  f.set("PassText2", zh("密码1"));
  f.check("PicCheck");
  f.set("PhoneMenuText", "a~b");  // a marker inside the value is not filled again
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty());
  // The password is stored in the GBK code page, not in modified UTF-8.
  EXPECT_EQ(f.workBytes("res/pass.txt"), gbk(zh("密码1")));
  // The five-byte text is labelled 2, half its size rounded down, as the test's name says for
  // entries listed this way.
  EXPECT_EQ(f.workBytes("res/title1.txt"), mf(u"a 字节:2"));
  for (const char* p : kPictures) EXPECT_EQ(f.workBytes(QString("res/") + p), QByteArray("png:") + p);
  EXPECT_EQ(f.workBytes("bin/manifest.mf"), "Name: a~b\r\nFrom: manifest2.0.mf\r\nMIDlet-1: a~b, /i.png, R\r\n");
}

TEST(SingleBookCompile, TemplateChoice) {
  // Flash picks the n-prefixed archive even when JSR75 is ticked. JSR75 picks the txt manifest and
  // descriptor whatever Flash is, and the txt archive only without Flash.
  struct Case { bool midp2, flash, jsr75; const char* archive; const char* manifest; const char* jad; } cases[] = {
      {true, true, false, "nvizivo2.0.zip", "manifest2.0.mf", "vizivo2.0.jad"},
      {true, true, true, "nvizivo2.0.zip", "txtmanifest2.0.mf", "txtvizivo2.0.jad"},
      {true, false, true, "txtvizivo2.0.zip", "txtmanifest2.0.mf", "txtvizivo2.0.jad"},
      {true, false, false, "vizivo2.0.zip", "manifest2.0.mf", "vizivo2.0.jad"},
      {false, true, false, "nvizivo1.0.zip", "manifest1.0.mf", "vizivo1.0.jad"},
      {false, false, false, "vizivo1.0.zip", "manifest1.0.mf", "vizivo1.0.jad"},
  };
  for (const Case& c : cases) {
    CompileFixture f;
    f.list({{"a.txt", "x"}});
    f.find<QRadioButton>(c.midp2 ? "Option2" : "Option1")->click();
    f.check("FlashCheck", c.flash);
    f.check("JSR75Check", c.jsr75);
    f.set("TextFileName", "book");
    f.compile();
    EXPECT_EQ(f.workBytes("templete/vizivo.zip"), QByteArray("zip:") + c.archive);
    EXPECT_EQ(f.workBytes("templete/manifest.mf"), readBytes(f.folder.file(QString("0Vizivo/templete/") + c.manifest)));
    // The descriptor is named after TextFileName, here "book".
    EXPECT_EQ(f.workBytes("templete/book.jad"), readBytes(f.folder.file(QString("0Vizivo/templete/") + c.jad)));
  }
}

// With part size 10, x's two 6-character lines share one part and y's 11-character line fills a
// part alone. The empty w.txt makes no part, so numbering goes on from x to y.
TEST(SingleBookCompile, SplitsTextsIntoPartsAcrossFiles) {
  CompileFixture f;
  f.list({{"w.txt", ""},
          {"x.txt", gbk(zh("aaaaaa\r\nbbbbbb\r\n中文中文中文\r\n"))},
          {"y.txt", "12345678901\r\nz"}});
  f.check("zscheck");
  f.combo("zishu", "10");
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty());
  // Each part keeps its lines' own line ends and gains one more CR LF. The label is twice its
  // characters, line ends counted 2: (6+2+6+2)×2 = 32.
  EXPECT_EQ(f.workBytes("res/1.txt"), "aaaaaa\r\nbbbbbb\r\n\r\n");
  EXPECT_EQ(f.workBytes("res/title1.txt"), mf(u"x1 字节:32"));
  EXPECT_EQ(f.workBytes("res/2.txt"), gbk(zh("中文中文中文\r\n")));
  EXPECT_EQ(f.workBytes("res/title2.txt"), mf(u"x2 字节:12"));
  EXPECT_EQ(f.workBytes("res/3.txt"), "12345678901\r\n\r\n");
  EXPECT_EQ(f.workBytes("res/title3.txt"), mf(u"y1 字节:26"));
  // "z" has no line end of its own, so the part is "z" plus the added CR LF, labelled 1×2 = 2.
  EXPECT_EQ(f.workBytes("res/4.txt"), "z\r\n");
  EXPECT_EQ(f.workBytes("res/title4.txt"), mf(u"y2 字节:2"));
  EXPECT_FALSE(QFileInfo::exists(f.work("res/5.txt")));
}

// A lone CR and a lone LF each end a line just as CR LF does.
TEST(SingleBookCompile, NoNumberInThePartSizeMakesEveryLineAPart) {
  CompileFixture f;
  f.list({{"a.txt", "one\r\ntwo\rthree\n"}});
  f.check("zscheck");
  f.combo("zishu", "abc");
  f.compile();
  EXPECT_EQ(f.workBytes("res/1.txt"), "one\r\n\r\n");
  EXPECT_EQ(f.workBytes("res/2.txt"), "two\r\r\n");  // the line keeps its own line end
  // "two" plus its CR counted as 2 gives 5 characters, doubled to 10.
  EXPECT_EQ(f.workBytes("res/title2.txt"), mf(u"a2 字节:10"));
  EXPECT_EQ(f.workBytes("res/3.txt"), "three\r\n");
  EXPECT_EQ(f.workBytes("res/title3.txt"), mf(u"a3 字节:10"));
}

TEST(SingleBookCompile, SplitPartsCarryTheSourceBytesAndRebuildIt) {
  for (const OddText& odd : oddTexts()) {
    // Texts over 1 MiB are split only at 100000, which keeps their part count small; smaller texts
    // are tried at 1 and 6.
    const bool large = odd.bytes.size() > (1 << 20);
    for (const char* z : large ? QList<const char*>{"100000"} : QList<const char*>{"1", "6"}) {
      const std::string what = odd.name.toStdString() + " zishu=" + z;
      CompileFixture f;
      f.list({{"a.txt", odd.bytes}});
      f.check("zscheck");
      f.combo("zishu", z);
      f.compile();
      ASSERT_TRUE(f.desk.messages.isEmpty()) << what << f.desk.texts().join('|').toStdString();
      QByteArray joined;
      for (int n = 1; QFileInfo::exists(f.work(QString("res/%1.txt").arg(n))); ++n) {
        const QByteArray part = withoutFinalCrLf(f.workBytes(QString("res/%1.txt").arg(n)));
        joined += part;
        // Twice the characters of its lines, the line ends between them counted 2 each.
        EXPECT_EQ(f.workBytes(QString("res/title%1.txt").arg(n)),
                  modifiedUtf8(QString("a%1 字节:%2").arg(n).arg(2 * charactersOfLines(part))))
            << what << " part " << n;
      }
      // Every byte but the file's last line end, which no part holds.
      QByteArray source = odd.bytes;
      // A final CR LF is dropped as one line end; otherwise a lone CR or LF is dropped.
      if (source.endsWith("\r\n")) source.chop(2);
      else if (source.endsWith('\r') || source.endsWith('\n')) source.chop(1);
      EXPECT_EQ(joined, source) << what;
    }
  }
}

// When refusal is true, the working folder must be byte-identical afterwards. When it is false,
// the compile has already begun, so bin/old.txt must have been cleared.
TEST(SingleBookCompile, RefusalsLeaveTheWindowIdleWithoutTheBuildWindow) {
  struct Case {
    const char* name;
    std::function<void(CompileFixture&)> setup;
    QString message;
    bool refusal;  // a check that refuses: nothing of the working folder changed
  };
  const Case cases[] = {
      {"chinese file name answered No",
       [](CompileFixture& f) { f.set("TextFileName", zh("书")); f.desk.answers.enqueue(Answer::No); },
       zh("你输入的文件名或手机上显示的菜单名含有中文，在某些手机上可能会无法运行。是否继续运行？"), true},
      {"empty list", [](CompileFixture& f) { f.set("TxtDirText", f.folder.file("none")); f.find<QPushButton>("ReshowCommand")->click(); },
       zh("请选择txt文件所在目录，并按下刷新按钮"), true},
      {"empty remark", [](CompileFixture& f) { f.set("BeizhuText", ""); }, zh("内容未填写完整"), true},
      {"passwords differ",
       [](CompileFixture& f) { f.check("Check1"); f.set("PassText1", "a"); f.set("PassText2", ""); },
       zh("密码输入错误"), true},
      {"passwords empty", [](CompileFixture& f) { f.check("Check1"); }, zh("密码输入不完整"), true},
      {"nothing ticked",
       [](CompileFixture& f) { f.find<QListWidget>("List1")->item(0)->setCheckState(Qt::Unchecked); },
       zh("未选择文件"), true},
      {"byte-order mark, Cancel",
       [](CompileFixture& f) { f.folder.write("txt/a.txt", "\xEF\xBB\xBFx"); f.desk.answers.enqueue(Answer::Cancel); },
       zh("你选择的文件：%1不是ANSI格式编码，制作出的电子书可能无法阅读。是否继续？"), true},
      {"ticked file gone", [](CompileFixture& f) { QFile::remove(f.folder.file("txt/a.txt")); },
       zh("无法读取文件：%1"), true},
      {"template missing", [](CompileFixture& f) { QFile::remove(f.folder.file("0Vizivo/templete/vizivo2.0.jad")); },
       zh("找不到模板文件：") + "TEMPLATE", true},
      {"stock picture missing",
       [](CompileFixture& f) { f.check("PicCheck"); QFile::remove(f.folder.file("0Vizivo/res/meinv.png")); },
       zh("找不到模板文件：") + "PICTURE", true},
      {"template with one marker",
       [](CompileFixture& f) { f.folder.write("0Vizivo/templete/manifest2.0.mf", "Name: ~\r\n"); },
       zh("模板文件缺少“~”标记：") + "SOURCEMF", true},
      {"split into more chapters than a book holds",
       [](CompileFixture& f) {
         // 40000 chapters at two files each, plus 7 other entries, gives 80007, above the 65535
         // limit.
         f.set("TextFileName", "big");
         f.check("zscheck");
         f.combo("zishu", "1");
         // Each "a\r\n" line becomes its own chapter at part size 1.
         f.folder.write("txt/a.txt", QByteArray("a\r\n").repeated(40000));
       },
       zh("电子书“big”太大：会有 40000 个章节（每个章节两个文件），连同其他文件共 80007 个文件，"
          "超过了电子书最多 65535 个文件的限制。请把每章字数加大，或把文字分成几本书编译。"),
       true},
      // Sparse files: refused by their size, never read.
      {"a text beyond 3.75 GiB",
       [](CompileFixture& f) { f.set("TextFileName", "big"); QFile(f.folder.file("txt/a.txt")).resize(4LL << 30); },
       zh("电子书“big”太大：共有 429"), true},
      {"a text beyond 3.75 GiB, split",
       [](CompileFixture& f) {
         // The resize leaves a sparse 4 GiB file, so the refusal must come from its size alone.
         // Only the message's start is checked because the byte figure follows it.
         f.set("TextFileName", "big");
         f.check("zscheck");
         QFile(f.folder.file("txt/a.txt")).resize(4LL << 30);
       },
       zh("电子书“big”太大：共有 429"), true},
      {"title cannot be written", [](CompileFixture& f) { QDir().mkpath(f.work("res/title.txt")); },
       zh("无法写入文件：") + "TITLE", false},
  };
  for (const Case& c : cases) {
    CompileFixture f;
    f.list({{"a.txt", "abc"}});
    // An old build file and a user's illustration make any change to the working folder visible in
    // the snapshot.
    f.folder.write("0temp/bin/old.txt", "old");
    f.folder.write("0temp/res/1.png", "an illustration the user added");
    c.setup(f);
    // The snapshot is taken after setup, so the case's own changes, such as a removed template,
    // are not counted against the compile.
    const QMap<QString, QByteArray> before = treeSnapshot(f.work(""));
    f.compile();
    ASSERT_FALSE(f.desk.messages.isEmpty()) << c.name;
    QString text = f.desk.messages.last().text;
    QString expected = c.message;
    // %1 takes the path of the listed text.
    if (expected.contains("%1")) expected = expected.arg(f.folder.file("txt/a.txt"));
    // Each placeholder becomes the full path the message names.
    expected.replace("TEMPLATE", f.folder.file("0Vizivo/templete/vizivo2.0.jad"));
    expected.replace("PICTURE", f.folder.file("0Vizivo/res/meinv.png"));
    expected.replace("SOURCEMF", f.folder.file("0Vizivo/templete/manifest2.0.mf"));
    expected.replace("TITLE", f.work("res/title.txt"));
    // Only the start is compared, because some messages go on past what the case fixes.
    EXPECT_TRUE(text.startsWith(expected)) << c.name << ": " << text.toStdString();
    EXPECT_EQ(f.desk.messages.last().title, c.name == std::string("byte-order mark, Cancel") ? "qelda" : kWarn);
    EXPECT_EQ(f.buildWindows, 0) << c.name;
    EXPECT_TRUE(f.idle()) << c.name;
    if (c.refusal) EXPECT_EQ(treeSnapshot(f.work("")), before) << c.name;
    else EXPECT_FALSE(QFileInfo::exists(f.work("bin/old.txt"))) << c.name;
    // The compile button must come back on after a refusal as well as after a build.
    EXPECT_TRUE(f.find<QPushButton>("makecommand")->isEnabled());
  }
}

// A value that becomes a manifest or descriptor line (or sits beside them in the book) with a
// line break or another control character in it is refused before anything is written.
TEST(SingleBookCompile, ControlCharactersInTheFieldsAreRefused) {
  // The message shows the offending character escaped, as \n, \r, \t or \xNN. The password's
  // message leaves its value out.
  struct Case { const char* box; QString value; QString message; } cases[] = {
      {"TextFileName", "good\nMIDlet-Jar-URL: evil", zh("文件名含有换行符或其他控制字符，请改正后再试：good\\nMIDlet-Jar-URL: evil")},
      {"PhoneMenuText", "Menu\r", zh("菜单名含有换行符或其他控制字符，请改正后再试：Menu\\r")},
      {"BookNameText", zh("书\t名"), zh("书名含有换行符或其他控制字符，请改正后再试：书\\t名")},
      {"ZuozheText", QString("a") + QChar(0x7F), zh("作者含有换行符或其他控制字符，请改正后再试：a\\x7f")},
      {"BeizhuText", QString("r") + QChar(0x1B) + "x", zh("备注含有换行符或其他控制字符，请改正后再试：r\\x1bx")},
      {"PassText1", "p\nw", zh("密码含有换行符或其他控制字符，请改正后再试")},
  };
  for (const Case& c : cases) {
    CompileFixture f;
    f.list({{"a.txt", "abc"}});
    f.folder.write("0temp/res/1.txt", "old");
    // Both password boxes get the same value, so a mismatch cannot be what refuses.
    if (std::string(c.box) == "PassText1") {
      f.check("Check1");
      f.set("PassText2", c.value);
    }
    f.set(c.box, c.value);
    const QMap<QString, QByteArray> before = treeSnapshot(f.work(""));
    f.compile();
    EXPECT_EQ(f.desk.texts(), QStringList{c.message}) << c.box;
    EXPECT_EQ(treeSnapshot(f.work("")), before) << c.box;
    EXPECT_EQ(f.buildWindows, 0) << c.box;
    EXPECT_TRUE(f.idle()) << c.box;
  }
}

// The working folder and two of its subfolders are each tried as a link to a user folder.
TEST(SingleBookCompile, AWorkingFolderThatIsALinkStopsTheCompileAndKeepsWhatItPointsTo) {
  for (const char* linked : {"0temp", "0temp/res", "0temp/classes"}) {
    CompileFixture f;
    f.list({{"a.txt", "abc"}});
    QTemporaryDir user;
    QDir().mkpath(user.path() + "/res");
    QFile mine(user.path() + "/res/mine.txt");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    // The copy at the top puts a file wherever a link might point, whether at res or at the folder
    // itself, so emptying either place would show.
    QFile(user.path() + "/res/mine.txt").copy(user.path() + "/mine.txt");
    QDir(f.folder.file(linked)).removeRecursively();
    // The real folder is removed and its parent remade so that the link can take its place.
    QDir().mkpath(QFileInfo(f.folder.file(linked)).path());
    ASSERT_TRUE(QFile::link(user.path(), f.folder.file(linked)));
    f.compile();
    ASSERT_EQ(f.desk.messages.size(), 1) << linked;
    // Refused before anything is made or emptied in it.
    const QString expected = zh("无法建立工作目录：") + f.folder.file(linked) + zh("：是符号链接");
    EXPECT_TRUE(f.desk.messages[0].text.startsWith(expected)) << f.desk.messages[0].text.toStdString();
    // No bin folder inside the target shows that nothing was made through the link.
    EXPECT_FALSE(QFileInfo::exists(user.path() + "/bin")) << linked;
    EXPECT_EQ(f.desk.messages[0].title, kWarn);
    EXPECT_EQ(readBytes(user.path() + "/mine.txt"), "mine") << linked;
    EXPECT_EQ(readBytes(user.path() + "/res/mine.txt"), "mine") << linked;
    EXPECT_EQ(f.buildWindows, 0);
    EXPECT_TRUE(f.idle());
  }
}

TEST(SingleBookCompile, AnsweringYesOrOkGoesOn) {
  CompileFixture f;
  // A UTF-16LE byte-order mark and "a". The literal is split so 'a' is not read as a hex digit,
  // and the length 4 keeps the embedded NUL.
  f.list({{"a.txt", QByteArray("\xFF\xFE" "a\0", 4)}});
  f.set("PhoneMenuText", zh("菜单"));
  f.compile();  // the scripted desktop answers Yes, then OK
  // The first question is about the Chinese menu name (Yes/No); the second is the non-ANSI warning
  // (OK/Cancel).
  ASSERT_EQ(f.desk.messages.size(), 2);
  EXPECT_EQ(f.desk.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(f.desk.messages[1].buttons, Buttons::OkCancel);
  EXPECT_EQ(f.buildWindows, 1);
  // The chapter is copied byte for byte, NUL included.
  EXPECT_EQ(f.workBytes("res/1.txt"), QByteArray("\xFF\xFE" "a\0", 4));
  EXPECT_EQ(f.workBytes("bin/manifest.mf"), "Name: " + mf(u"菜单") + "\r\nFrom: manifest2.0.mf\r\nMIDlet-1: " +
                                                 mf(u"菜单") + ", /i.png, R\r\n");
}

TEST(SingleBookCompile, WindowRefusesToCloseWhileCompiling) {
  CompileFixture f;
  f.list({{"a.txt", "line one\r\nline two\r\n"}});
  f.check("zscheck");
  f.combo("zishu", "100");
  // closedDuring starts true, so the test fails if the timer never runs.
  bool closedDuring = true;
  bool secondCompileRan = false;
  bool arrivedDuring = false;
  // Queued at zero delay, this runs at the first event processing, which the pump hook below
  // forces inside the compile.
  QTimer::singleShot(0, &f.window, [&] {
    arrivedDuring = f.window.isCompiling();
    closedDuring = f.window.close();
    f.window.compile();  // a second compile while one runs does nothing
    // This is true only if the second call left the window idle, that is, if it ran a whole
    // compile of its own.
    secondCompileRan = f.window.isCompiling() == false;
  });
  // The compile's first pump runs the event loop at once, so the queued close arrives while
  // the compile runs, however quickly it would end.
  bool pumped = false;
  // The previous hook is kept so it can be restored afterwards.
  const PumpHook before = setPumpHook([&] {
    // Events are processed only on the first pump, so the queued slot runs once and the later
    // pumps do nothing.
    if (std::exchange(pumped, true)) return;
    QCoreApplication::processEvents();
  });
  // The window is shown so that close() acts on a visible window.
  f.window.show();
  f.compile();
  setPumpHook(before);
  EXPECT_TRUE(arrivedDuring);
  EXPECT_FALSE(closedDuring);
  EXPECT_FALSE(secondCompileRan);
  // Only the first compile opened a build window.
  EXPECT_EQ(f.buildWindows, 1);
}
