/*
 * These tests drive the quick build from the main window through QuickBuildRig: list text files,
 * compile to get the build dialog, then build into an output folder. They check the scripted
 * desktop's messages and opened folders, and the JAD and JAR pair that lands in the output. JARs
 * and descriptors are read back through readJarsWithJava, so the names and attributes are checked
 * as Java sees them. Every test keeps the order list, compile, assert the dialog, build. The pump
 * hook and the modal runner are global, so each test that sets one clears it afterwards.
 */
#include "buildwindows.h"

#include "common/eventpump.h"
#include "compiler/picturesize.h"
#include "editor/modal.h"
#include "support/immutable.h"
#include "support/javajar.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>

using namespace qelda;
using namespace qelda::test;

namespace {

// Decodes the literal's bytes as UTF-8, so the Chinese file names and expected message texts
// compare equal to what the code under test produces.
QString zh(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(QuickBuild, SingleBookReachesTheOutputFolderAsJarAndJad) {
  QuickBuildRig f;
  // The book is stored through gbk(), so the compile has to read a code-page text file, not UTF-8.
  f.list({{zh("小说.txt"), gbk(zh("第一章\r\n从前有座山。\r\n"))}});
  f.compile();
  ASSERT_TRUE(f.dialog);
  EXPECT_EQ(f.dialog->windowTitle(), zh("制作电子书"));
  // The output folder field starts as the home folder plus "/ViZivo".
  EXPECT_EQ(f.in<QLineEdit>("Text1")->text(), f.folder.home() + "/ViZivo");
  f.build(f.out());
  // Exactly one message is expected; on failure every text the desktop showed is printed, joined
  // by '|'.
  ASSERT_EQ(f.desk.messages.size(), 1) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.desk.messages[0].text, zh("你的电子书已经建立完成! 是否打开这个文件夹?"));
  EXPECT_EQ(f.desk.messages[0].title, zh("完成"));
  // The desktop was asked to open the output folder once and nothing else.
  EXPECT_EQ(f.desk.opened, QStringList{f.out()});
  // With the default file name, the output holds only the descriptor and the JAR, both named
  // Qelda.
  EXPECT_EQ(f.outputFiles(), (QStringList{"Qelda.jad", "Qelda.jar"}));
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());

  // The last argument selects the code-page form of the descriptor, which the all-ASCII menu name
  // "Menu" gets.
  expectDescriptor(f.out("Qelda.jad"), f.out("Qelda.jar"), "Menu", true);
  // The default font size leaves "m" in res/size.txt in the working folder.
  EXPECT_EQ(f.workBytes("res/size.txt"), "m");

  // The JAR is opened by Java itself; an empty error means it loaded, and its manifest has one
  // entry.
  const JavaJar jar = readJarsWithJava({f.out("Qelda.jar")}).value(f.out("Qelda.jar"));
  EXPECT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
  EXPECT_EQ(jar.midletName, "Menu");
  EXPECT_TRUE(jar.streamManifest);
  EXPECT_EQ(jar.manifestEntries, 1);
  for (const char* e : {"title.txt", "1.txt", "title1.txt", "size.txt", "zuozhe.txt", "beizhu.txt"})
    EXPECT_TRUE(jar.entries.contains(e)) << e;
}

TEST(QuickBuild, DescriptorFormFollowsTheMenuName) {
  // Each case gives a menu name, a font size choice, whether the descriptor must use the modified
  // UTF-8 form, and the expected size file. An empty size file means none is written, as for the
  // largest size. "a*b" is ASCII and keeps the code-page form even though the template uses "*" as
  // a marker.
  struct Case { const char* menu; const char* size; bool modifiedUtf8; QByteArray sizeFile; } cases[] = {
      {"a*b", "小号", false, "s"}, {"书", "大号", true, "l"}, {"x", "巨大", false, {}}};
  for (const Case& c : cases) {
    QuickBuildRig f;
    f.set("PhoneMenuText", zh(c.menu));
    f.list({{"a.txt", "text"}});
    f.compile();
    ASSERT_TRUE(f.dialog);
    f.in<QComboBox>("FontSizeCom")->setCurrentText(zh(c.size));
    f.build(f.out());
    expectDescriptor(f.out("Qelda.jad"), f.out("Qelda.jar"), zh(c.menu), !c.modifiedUtf8);  // a "*" stays
    // The size file exists exactly when a content is expected, so the largest size must leave none
    // behind.
    EXPECT_EQ(QFileInfo::exists(f.work("res/size.txt")), !c.sizeFile.isEmpty());
    if (!c.sizeFile.isEmpty()) {
      EXPECT_EQ(f.workBytes("res/size.txt"), c.sizeFile);
    }
  }
}

TEST(QuickBuild, PhoneReadsOneNameFromDescriptorAndManifest) {
  // The code-page form is expected only in the all-ASCII case. A menu with a character the code
  // page holds in one byte still takes the other form, and so does an ASCII menu with a file name
  // the code page cannot write.
  struct Case { QString menu, file; bool codePageForm; } cases[] = {
      {"Book" + zh("€"), "Qelda", false},        // one byte in the code page, not ASCII
      {"Menu", "book" + zh("ก"), false},          // a file name the code page lacks
      {zh("书"), "Qelda", false},
      {"Menu", "Qelda", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu.toStdString() + " / " + c.file.toStdString());
    QuickBuildRig f;
    f.set("PhoneMenuText", c.menu);
    f.set("TextFileName", c.file);
    f.list({{"a.txt", "text"}});
    f.compile();
    ASSERT_TRUE(f.dialog);
    f.build(f.out());
    ASSERT_EQ(f.outputFiles(), (QStringList{c.file + ".jad", c.file + ".jar"}));
    expectDescriptor(f.out(c.file + ".jad"), f.out(c.file + ".jar"), c.menu, c.codePageForm);
    // Both files go to Java in one call, and the results are keyed by path.
    const QMap<QString, JavaJar> seen = readJarsWithJava({f.out(c.file + ".jar"), f.out(c.file + ".jad")});
    const JavaJar jar = seen.value(f.out(c.file + ".jar"));
    const JavaJar descriptor = seen.value(f.out(c.file + ".jad"));
    ASSERT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
    EXPECT_EQ(jar.attributes.value("MIDlet-Name"), c.menu);
    EXPECT_EQ(descriptor.attributes.value("MIDlet-Name"), c.menu);
    // The phone sees one name: MIDlet-1 agrees between descriptor and manifest and begins with the
    // menu name and a comma.
    EXPECT_EQ(descriptor.attributes.value("MIDlet-1"), jar.attributes.value("MIDlet-1"));
    EXPECT_TRUE(jar.attributes.value("MIDlet-1").startsWith(c.menu + ","));
    // The JAR URL is the bare file name, and the size attribute equals the JAR's actual byte
    // count.
    EXPECT_EQ(descriptor.attributes.value("MIDlet-Jar-URL"), c.file + ".jar");
    EXPECT_EQ(descriptor.attributes.value("MIDlet-Jar-Size"), QString::number(QFileInfo(f.out(c.file + ".jar")).size()));
  }
}

// While the compile runs, nothing it reads and nothing its build reads after it can be changed
// in the main window: the list and its buttons, every field and option, the mode. The build
// then packs what the compile made, in the compile's mode and under its names, even when the
// boxes say otherwise by then.
TEST(QuickBuild, ACompileHoldsItsControlsAndTheBuildTakesWhatTheCompileRanWith) {
  // Every control the compile reads, or the later build reads, is listed; each must be disabled
  // during the compile and restored after it.
  const char* const names[] = {"TxtDirText",   "OpenDirCommand", "List1",       "SelectAll",     "ReshowCommand",
                               "delCommand",   "UpCommand",      "DownCommand", "TextCheck",     "CheckCut",
                               "KCombox",      "TextFileName",   "PhoneMenuText", "BookNameText", "ZuozheText",
                               "BeizhuText",   "Check1",         "PassText1",   "PassText2",     "Option1",
                               "Option2",      "JSR75Check",     "FlashCheck",  "PicCheck",      "zscheck",
                               "zishu",        "makecommand",    "Command1"};
  // Both modes run, because the build takes its file names from different places in each.
  for (const bool perFile : {false, true}) {
    SCOPED_TRACE(perFile ? "one book per file" : "one book");
    QuickBuildRig f;
    f.check("TextCheck", perFile);
    f.set("TextFileName", "first");
    f.list({{"a.txt", "one\r\ntwo\r\nthree\r\n"}, {"b.txt", "four\r\nfive\r\n"}});
    // Texts split into parts and an older book to remove: the compile lets events run.
    f.check("zscheck");
    // Splitting into parts and removing the old book make the compile pump events, which is what
    // lets the hook run.
    f.combo("zishu", "5");
    f.folder.write("books/old/res/1.txt", "old");
    QMap<QString, bool> before;
    // The enabled states are taken before the compile so the restore can be compared one by one.
    for (const char* name : names) before[name] = f.find<QWidget>(name)->isEnabled();

    int pumped = 0;
    QStringList onDuringCompile;
    // Runs at each event pump during the compile. It records any listed control found enabled,
    // then tries the actions a user could take. Because the controls are disabled, the checks
    // after the compile expect none of them to have taken effect.
    setPumpHook([&] {
      ++pumped;
      for (const char* name : names)
        if (f.window.findChild<QWidget*>(name)->isEnabled() && !onDuringCompile.contains(name)) onDuringCompile << name;
      // What a user would do meanwhile: change the mode, clear the fields, type, delete an entry.
      f.window.findChild<QCheckBox*>("TextCheck")->click();
      f.window.findChild<QPushButton*>("Command1")->click();
      f.window.findChild<QListWidget*>("List1")->setCurrentRow(0);
      f.window.findChild<QPushButton*>("delCommand")->click();
      QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
      QCoreApplication::sendEvent(f.window.findChild<QLineEdit*>("TextFileName"), &key);
    });
    f.compile();
    // Cleared before the build so the hook cannot act on later event pumps.
    setPumpHook({});
    ASSERT_TRUE(f.dialog) << f.desk.texts().join('|').toStdString();
    // Without at least one pump, an empty list of enabled controls would prove nothing.
    EXPECT_GT(pumped, 0);
    EXPECT_TRUE(onDuringCompile.isEmpty()) << onDuringCompile.join(' ').toStdString();
    EXPECT_EQ(f.find<QCheckBox>("TextCheck")->isChecked(), perFile);
    EXPECT_EQ(f.find<QLineEdit>("TextFileName")->text(), "first");
    EXPECT_EQ(f.find<QListWidget>("List1")->count(), 2);
    for (const char* name : names) EXPECT_EQ(f.find<QWidget>(name)->isEnabled(), before.value(name)) << name;

    // The boxes change after the compile; the build does not read them again.
    f.check("TextCheck", !perFile);
    f.set("TextFileName", "second");
    f.set("PhoneMenuText", "other");
    f.build(f.out());
    ASSERT_TRUE(f.finished()) << f.desk.texts().join('|').toStdString();
    // In per-file mode the books are named after the text files; otherwise the name "first" and
    // the menu "Menu" win over "second" and "other".
    if (perFile) {
      EXPECT_EQ(f.outputFiles(), (QStringList{"a.jad", "a.jar", "b.jad", "b.jar"}));
    } else {
      EXPECT_EQ(f.outputFiles(), (QStringList{"first.jad", "first.jar"}));
      expectDescriptor(f.out("first.jad"), f.out("first.jar"), "Menu", true);
    }
  }
}

TEST(QuickBuild, PerFileBooksEachReachTheOutputFolder) {
  QuickBuildRig f;
  f.check("TextCheck");
  f.check("CheckCut");
  f.combo("KCombox", "1k");
  QByteArray big;
  // With 1k pieces, b becomes b1 and b2 while a and c stay whole.
  for (int i = 0; i < 11; ++i) big += QByteArray(98, 'b') + "\r\n";  // 1100 bytes: two pieces
  f.list({{"a.txt", "aaa"}, {"b.txt", big}, {"c.txt", gbk(zh("中文"))}});
  f.compile();
  ASSERT_TRUE(f.dialog);
  // The book list shows each piece as its own book, in file order.
  EXPECT_EQ(f.window.bookList(), (QStringList{"a", "b1", "b2", "c"}));
  f.build(f.out());
  EXPECT_EQ(f.desk.texts(), QStringList{zh("你的电子书已经建立完成! 是否打开这个文件夹?")});
  EXPECT_EQ(f.outputFiles(), (QStringList{"a.jad", "a.jar", "b1.jad", "b1.jar", "b2.jad", "b2.jar", "c.jad", "c.jar"}));
  QStringList jars;
  for (const char* b : {"a", "b1", "b2", "c"}) jars << f.out(QString(b) + ".jar");
  const QMap<QString, JavaJar> seen = readJarsWithJava(jars);
  for (const char* b : {"a", "b1", "b2", "c"}) {
    const QString jarPath = f.out(QString(b) + ".jar");
    EXPECT_EQ(seen.value(jarPath).midletName, b) << seen.value(jarPath).error.toStdString();
    expectDescriptor(f.out(QString(b) + ".jad"), jarPath, b, false);  // always the modified UTF-8 form
  }
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());
}

TEST(QuickBuild, FailuresAreReportedAndNothingHalfWrittenReachesTheOutput) {
  // Each setup spoils one step and returns the output folder to build into. The cases are: a path
  // that is a file, an empty path, a missing descriptor template, a template with only the "~"
  // marker, and a folder already sitting at the JAR's output name.
  struct Case { const char* name; std::function<QString(QuickBuildRig&)> setup; QString message; } cases[] = {
      {"output folder is a file", [](QuickBuildRig& f) { return f.folder.write("out", "file"); }, zh("无法建立输出文件夹：")},
      {"empty output folder", [](QuickBuildRig&) { return QString(); }, zh("请先填写输出文件夹")},
      {"descriptor template missing",
       [](QuickBuildRig& f) { QFile::remove(f.work("templete/Qelda.jad")); return f.out(); }, zh("无法读取描述文件模板：")},
      {"descriptor template without markers",
       [](QuickBuildRig& f) { f.folder.write("0temp/templete/Qelda.jad", "MIDlet-Jar-Size: ~\r\n"); return f.out(); },
       zh("描述文件模板缺少“~”或“*”标记：")},
      {"jar already a folder in the output",
       [](QuickBuildRig& f) { QDir().mkpath(f.out("Qelda.jar")); return f.out(); }, zh("无法复制到输出文件夹：")},
  };
  for (const Case& c : cases) {
    QuickBuildRig f;
    f.list({{"a.txt", "x"}});
    f.compile();
    ASSERT_TRUE(f.dialog);
    const QString output = c.setup(f);
    f.build(output);
    // Each failure gives one warning, opens no folder, re-enables the build button and leaves the
    // output empty, so nothing half-written remains.
    ASSERT_EQ(f.desk.messages.size(), 1) << c.name;
    EXPECT_TRUE(f.desk.messages[0].text.startsWith(c.message)) << c.name << ": " << f.desk.messages[0].text.toStdString();
    EXPECT_EQ(f.desk.messages[0].title, zh("警告"));
    EXPECT_TRUE(f.desk.opened.isEmpty());
    EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled()) << c.name;
    EXPECT_TRUE(f.outputFiles().isEmpty()) << c.name << " left " << f.outputFiles().join(',').toStdString();
  }
}

// Where the JAR's name in the output folder is a link into a folder that cannot be written, the
// message names that folder; nothing is made on either side.
TEST(QuickBuild, AFailureInTheFolderALinkLeadsToNamesThatFolder) {
  QuickBuildRig f;
  f.compileOne();
  ASSERT_TRUE(f.dialog);
  const QString other = f.folder.file("other");
  ASSERT_TRUE(QDir().mkpath(other) && QDir().mkpath(f.out()));
  // The JAR's output name becomes a link to a file that does not exist yet, inside a folder that
  // is about to be made immutable.
  ASSERT_TRUE(QFile::link(other + "/real.jar", f.out("Qelda.jar")));
  test::Immutable locked(other);
  // Skipped where the flag cannot be set, since the folder would then stay writable and the copy
  // would succeed.
  if (!locked.set()) GTEST_SKIP() << "the file system has no immutable flag";
  f.build(f.out());
  ASSERT_EQ(f.desk.messages.size(), 1);
  // The message names the link's target folder and the book, followed by the system text for
  // EPERM.
  EXPECT_EQ(f.desk.messages[0].text, zh("无法复制到链接指向的文件夹：") + other + zh("\n电子书：Qelda\n") +
                                         QString::fromLocal8Bit(strerror(EPERM)));
  // Only the link itself remains in the output, and the target folder stays empty.
  EXPECT_EQ(QDir(f.out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"Qelda.jar"});
  EXPECT_TRUE(QDir(other).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The working folder's own bin as the output folder: the JAR is delivered onto the very file it
// is taken from, and no second name of it is left behind.
TEST(QuickBuild, OutputIntoTheWorkingFoldersBinLeavesNoHiddenFile) {
  QuickBuildRig f;
  f.compileOne();
  ASSERT_TRUE(f.dialog);
  // The second build delivers the JAR onto an existing copy of itself, which the first build does
  // not do.
  for (int build = 0; build < 2; ++build) {
    f.build(f.work("bin"));
    EXPECT_EQ(f.desk.texts().last(), zh("你的电子书已经建立完成! 是否打开这个文件夹?"));
  }
  // Any temporary name starting with "." would show up here.
  const QStringList hidden = QDir(f.work("bin")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                 .filter(QRegularExpression("^\\."));
  EXPECT_TRUE(hidden.isEmpty()) << hidden.join(',').toStdString();
  // The JAR survived being copied onto itself: it still starts with the zip signature "PK".
  EXPECT_TRUE(readBytes(f.work("bin/Qelda.jar")).startsWith("PK"));
}

TEST(QuickBuild, SizeTestReadsRealPictures) {
  TestFolder folder;
  ScriptedDesktop desk;
  QWidget window;  // the build window that asks
  // pictureAccepted returns true, false, or no value when the picture cannot be read.
  BookBuilder builder(&window, pngPictureSize());
  const auto picture = [&](int w, int h) {
    const QString path = folder.file(QString("%1x%2.png").arg(w).arg(h));
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  };
  const QString question = "big?";
  // A 120 by 160 picture passes without a question; one pixel wider, the question is asked, and
  // the queued No makes the result false.
  EXPECT_EQ(builder.pictureAccepted(picture(120, 160), question), true);
  EXPECT_TRUE(desk.messages.isEmpty());
  desk.answers.enqueue(Answer::No);
  EXPECT_EQ(builder.pictureAccepted(picture(121, 160), question), false);
  EXPECT_EQ(desk.texts(), QStringList{question});

  desk.messages.clear();
  QByteArray damaged = readBytes(picture(10, 10));
  // Dropping the last 20 bytes leaves a PNG that cannot be read, so there is no answer and the
  // reader's own message is shown.
  damaged.chop(20);
  EXPECT_EQ(builder.pictureAccepted(folder.write("damaged.png", damaged), question), std::nullopt);
  ASSERT_EQ(desk.messages.size(), 1);  // the reader says what is wrong, over the window that asked
  EXPECT_NE(desk.messages[0].text, question);
  EXPECT_EQ(desk.messages[0].parent, &window);
}

TEST(QuickBuild, IllustrationsInsertedFromTheBuildWindowAreInTheJar) {
  QuickBuildRig f;
  f.list({{zh("小说.txt"), gbk(zh("第一章\r\n从前有座山。\r\n"))}});
  f.compile();
  ASSERT_TRUE(f.dialog);
  const QString png = f.folder.write("in/p.png", "\x89PNG picture");
  QStringList chapters;
  // Stands in for the modal run of the picture dialog. It records the chapter list, inserts the
  // picture at the first chapter once with the default option and once with Option2, then returns
  // 0.
  setModalRunner([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "AddPicForm");
    auto* list = d.findChild<QListWidget*>("List1");
    for (int i = 0; i < list->count(); ++i) chapters << list->item(i)->text();
    list->setCurrentRow(0);
    d.findChild<QLineEdit*>("TextFileBox")->setText(png);
    d.findChild<QPlainTextEdit*>("PicText")->setPlainText("x");
    d.findChild<QPushButton*>("InsertPic")->click();
    d.findChild<QRadioButton*>("Option2")->setChecked(true);
    d.findChild<QPushButton*>("InsertPic")->click();
    return 0;
  });
  ASSERT_TRUE(f.in<QPushButton>("AddPicCommand")->isEnabled());
  f.in<QPushButton>("AddPicCommand")->click();
  setModalRunner({});
  EXPECT_EQ(chapters.size(), 1);
  // Each insert reports success once, so two messages are expected; they are cleared so the
  // build's message is not counted with them.
  EXPECT_EQ(f.desk.texts(), QStringList(2, zh("插入图片成功")));
  f.desk.messages.clear();
  f.build(f.out());
  const JavaJar jar = readJarsWithJava({f.out("Qelda.jar")}).value(f.out("Qelda.jar"));
  EXPECT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
  // Both inserts reach the JAR, each with its picture and its text entry.
  for (const char* e : {"1.png", "pic1.txt", "select1.png", "select1.txt"}) EXPECT_TRUE(jar.entries.contains(e)) << e;
}

TEST(QuickBuild, PerFileBuildsOfferNoIllustrations) {
  QuickBuildRig f;
  f.check("TextCheck");
  f.list({{"a.txt", "aaa"}});
  f.compile();
  ASSERT_TRUE(f.dialog);
  // The picture button stays disabled after a per-file compile.
  EXPECT_FALSE(f.in<QPushButton>("AddPicCommand")->isEnabled());
}
