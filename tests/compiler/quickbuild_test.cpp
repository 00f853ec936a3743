#include "compilefixture.h"

#include "compiler/picturesize.h"
#include "compiler/quickbuilddialog.h"
#include "editor/modal.h"
#include "support/javajar.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>

using namespace qelda;
using namespace qelda::test;

namespace {

QString zh(const char* s) { return QString::fromUtf8(s); }

// A compile with the shipped templates whose build window is driven by the test.
struct Build : CompileFixture {
  std::unique_ptr<QuickBuildDialog> dialog;
  std::optional<QSize> pictureSize = QSize(120, 160);
  QStringList pictures;  // what the size test was asked about

  Build() : CompileFixture(true) {
    window.openBuildWindow = [this](MainWindow& w) {
      ++buildWindows;
      dialog = std::make_unique<QuickBuildDialog>(w, [this](const QString& p, QWidget*) {
        pictures << p;
        return pictureSize;
      });
    };
  }
  template <typename W>
  W* in(const char* name) {
    W* w = dialog->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString out(const QString& name = {}) const { return folder.file("out/" + name); }
  void build(const QString& output) {
    in<QLineEdit>("Text1")->setText(output);
    in<QPushButton>("Command1")->click();
  }
  QStringList outputFiles() const { return QDir(out()).entryList(QDir::Files, QDir::Name); }
};

// The value of one key in a descriptor's lines.
QString jadValue(const QByteArray& jad, const QString& key) {
  for (const QString& line : QString::fromUtf8(jad).split("\r\n"))
    if (line.startsWith(key + ": ")) return line.mid(key.size() + 2);
  return {};
}

}  // namespace

TEST(QuickBuild, SingleBookReachesTheOutputFolderAsJarAndJad) {
  Build f;
  f.list({{zh("小说.txt"), gbk(zh("第一章\r\n从前有座山。\r\n"))}});
  f.compile();
  ASSERT_TRUE(f.dialog);
  EXPECT_EQ(f.dialog->windowTitle(), zh("制作电子书"));
  EXPECT_EQ(f.in<QLineEdit>("Text1")->text(), f.folder.home() + "/ViZivo");
  f.build(f.out());
  ASSERT_EQ(f.desk.messages.size(), 1) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.desk.messages[0].text, zh("你的电子书已经建立完成! 是否打开这个文件夹?"));
  EXPECT_EQ(f.desk.messages[0].title, zh("完成"));
  EXPECT_EQ(f.desk.opened, QStringList{f.out()});
  EXPECT_EQ(f.outputFiles(), (QStringList{"Qelda.jad", "Qelda.jar"}));
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());

  const QByteArray jad = readBytes(f.out("Qelda.jad"));
  EXPECT_EQ(jadValue(jad, "MIDlet-Jar-Size"), QString::number(QFileInfo(f.out("Qelda.jar")).size()));
  EXPECT_EQ(jadValue(jad, "MIDlet-Name"), "Menu");
  EXPECT_EQ(jadValue(jad, "MIDlet-Jar-URL"), "Qelda.jar");
  EXPECT_TRUE(jad.endsWith("\r\n\r\n"));  // the code page form adds one line end
  EXPECT_EQ(f.workBytes("res/size.txt"), "m");

  const JavaJar jar = readJarsWithJava({f.out("Qelda.jar")}).value(f.out("Qelda.jar"));
  EXPECT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
  EXPECT_EQ(jar.midletName, "Menu");
  EXPECT_TRUE(jar.streamManifest);
  EXPECT_EQ(jar.manifestEntries, 1);
  for (const char* e : {"title.txt", "1.txt", "title1.txt", "size.txt", "zuozhe.txt", "beizhu.txt"})
    EXPECT_TRUE(jar.entries.contains(e)) << e;
}

TEST(QuickBuild, DescriptorFormFollowsTheMenuName) {
  struct Case { const char* menu; const char* size; bool modifiedUtf8; QByteArray sizeFile; } cases[] = {
      {"a*b", "小号", false, "s"}, {"书", "大号", true, "l"}, {"x", "巨大", false, {}}};
  for (const Case& c : cases) {
    Build f;
    f.set("PhoneMenuText", zh(c.menu));
    f.list({{"a.txt", "text"}});
    f.compile();
    ASSERT_TRUE(f.dialog);
    f.in<QComboBox>("FontSizeCom")->setCurrentText(zh(c.size));
    f.build(f.out());
    const QByteArray jad = readBytes(f.out("Qelda.jad"));
    EXPECT_EQ(jadValue(jad, "MIDlet-Name"), zh(c.menu)) << c.menu;  // a "*" in the name stays
    EXPECT_EQ(jadValue(jad, "MIDlet-Jar-URL"), "Qelda.jar") << c.menu;
    EXPECT_EQ(jad.endsWith("\r\n\r\n"), !c.modifiedUtf8) << c.menu;
    EXPECT_EQ(QFileInfo::exists(f.work("res/size.txt")), !c.sizeFile.isEmpty());
    if (!c.sizeFile.isEmpty()) {
      EXPECT_EQ(f.workBytes("res/size.txt"), c.sizeFile);
    }
  }
}

TEST(QuickBuild, PhoneReadsOneNameFromDescriptorAndManifest) {
  struct Case { QString menu, file; bool codePageForm; } cases[] = {
      {"Book" + zh("€"), "Qelda", false},        // one byte in the code page, not ASCII
      {"Menu", "book" + zh("ก"), false},          // a file name the code page lacks
      {zh("书"), "Qelda", false},
      {"Menu", "Qelda", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu.toStdString() + " / " + c.file.toStdString());
    Build f;
    f.set("PhoneMenuText", c.menu);
    f.set("TextFileName", c.file);
    f.list({{"a.txt", "text"}});
    f.compile();
    ASSERT_TRUE(f.dialog);
    f.build(f.out());
    ASSERT_EQ(f.outputFiles(), (QStringList{c.file + ".jad", c.file + ".jar"}));
    const QByteArray jad = readBytes(f.out(c.file + ".jad"));
    EXPECT_EQ(jad.endsWith("\r\n\r\n"), c.codePageForm);
    const QMap<QString, JavaJar> seen = readJarsWithJava({f.out(c.file + ".jar"), f.out(c.file + ".jad")});
    const JavaJar jar = seen.value(f.out(c.file + ".jar"));
    const JavaJar descriptor = seen.value(f.out(c.file + ".jad"));
    ASSERT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
    EXPECT_EQ(jar.attributes.value("MIDlet-Name"), c.menu);
    EXPECT_EQ(descriptor.attributes.value("MIDlet-Name"), c.menu);
    EXPECT_EQ(descriptor.attributes.value("MIDlet-1"), jar.attributes.value("MIDlet-1"));
    EXPECT_TRUE(jar.attributes.value("MIDlet-1").startsWith(c.menu + ","));
    EXPECT_EQ(descriptor.attributes.value("MIDlet-Jar-URL"), c.file + ".jar");
    EXPECT_EQ(descriptor.attributes.value("MIDlet-Jar-Size"), QString::number(QFileInfo(f.out(c.file + ".jar")).size()));
  }
}

TEST(QuickBuild, PerFileBooksEachReachTheOutputFolder) {
  Build f;
  f.check("TextCheck");
  f.check("CheckCut");
  f.combo("KCombox", "1k");
  QByteArray big;
  for (int i = 0; i < 11; ++i) big += QByteArray(98, 'b') + "\r\n";  // 1100 bytes: two pieces
  f.list({{"a.txt", "aaa"}, {"b.txt", big}, {"c.txt", gbk(zh("中文"))}});
  f.compile();
  ASSERT_TRUE(f.dialog);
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
    const QByteArray jad = readBytes(f.out(QString(b) + ".jad"));
    EXPECT_EQ(jadValue(jad, "MIDlet-Jar-Size"), QString::number(QFileInfo(jarPath).size())) << b;
    EXPECT_EQ(jadValue(jad, "MIDlet-Name"), b);
    EXPECT_FALSE(jad.endsWith("\r\n\r\n")) << b;  // always the modified UTF-8 form
  }
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());
}

TEST(QuickBuild, CoverPictureSizeTest) {
  struct Case { std::optional<QSize> size; int questions; Answer answer; bool taken; } cases[] = {
      {QSize(120, 160), 0, Answer::Yes, true},
      {QSize(121, 160), 1, Answer::Yes, true},
      {QSize(121, 160), 1, Answer::No, false},
      {std::nullopt, 0, Answer::Yes, false},
  };
  for (const Case& c : cases) {
    Build f;
    f.list({{"a.txt", "x"}});
    f.compile();
    ASSERT_TRUE(f.dialog);
    f.pictureSize = c.size;
    const QString pic = f.folder.write("p.png", "png");
    f.desk.files.enqueue({pic});
    f.desk.answers.enqueue(c.answer);
    f.in<QPushButton>("openfilebox")->click();
    EXPECT_EQ(f.desk.messages.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(f.desk.messages[0].text, zh("你选择的PNG图片大于120*160,可能造成在手机上显示不正常。是否显示？"));
      EXPECT_EQ(f.desk.messages[0].buttons, Buttons::YesNo);
    }
    EXPECT_EQ(f.in<QLineEdit>("TextFileBox")->text(), c.taken ? pic : QString());
    EXPECT_EQ(f.desk.pickerTitles.last(), zh("选择一个PNG格式的图片"));
  }
}

TEST(QuickBuild, BuildWithALargeCoverAsksAndNoStopsBeforePacking) {
  Build f;
  f.list({{"a.txt", "x"}});
  f.compile();
  const QString pic = f.folder.write("p.png", "png");
  const QString logo = f.folder.write("l.png", "logo");
  f.in<QLineEdit>("TextFileBox")->setText(pic);
  f.in<QLineEdit>("LogoPngText")->setText(logo);
  f.pictureSize = QSize(200, 200);
  f.desk.answers.enqueue(Answer::No);
  f.build(f.out());
  EXPECT_EQ(f.desk.texts(), QStringList{zh("你选择的PNG图片大于120*160,可能造成在手机上显示不正常。是否继续运行？")});
  EXPECT_TRUE(f.outputFiles().isEmpty());
  EXPECT_EQ(f.workBytes("res/size.txt"), "m");
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());

  f.desk.messages.clear();
  f.build(f.out());  // Yes this time
  EXPECT_EQ(f.workBytes("res/vizivo.png"), "png");
  EXPECT_EQ(f.workBytes("res/logo.png"), "logo");
  EXPECT_EQ(f.outputFiles(), (QStringList{"Qelda.jad", "Qelda.jar"}));
}

TEST(QuickBuild, FailuresAreReportedAndNothingHalfWrittenReachesTheOutput) {
  struct Case { const char* name; std::function<QString(Build&)> setup; QString message; } cases[] = {
      {"output folder is a file", [](Build& f) { return f.folder.write("out", "file"); }, zh("无法建立输出文件夹：")},
      {"empty output folder", [](Build&) { return QString(); }, zh("请先填写输出文件夹")},
      {"descriptor template missing",
       [](Build& f) { QFile::remove(f.work("templete/Qelda.jad")); return f.out(); }, zh("无法读取描述文件模板：")},
      {"descriptor template without markers",
       [](Build& f) { f.folder.write("0temp/templete/Qelda.jad", "MIDlet-Jar-Size: ~\r\n"); return f.out(); },
       zh("描述文件模板缺少“~”或“*”标记：")},
      {"jar already a folder in the output",
       [](Build& f) { QDir().mkpath(f.out("Qelda.jar")); return f.out(); }, zh("无法复制到输出文件夹：")},
  };
  for (const Case& c : cases) {
    Build f;
    f.list({{"a.txt", "x"}});
    f.compile();
    ASSERT_TRUE(f.dialog);
    const QString output = c.setup(f);
    f.build(output);
    ASSERT_EQ(f.desk.messages.size(), 1) << c.name;
    EXPECT_TRUE(f.desk.messages[0].text.startsWith(c.message)) << c.name << ": " << f.desk.messages[0].text.toStdString();
    EXPECT_EQ(f.desk.messages[0].title, zh("警告"));
    EXPECT_TRUE(f.desk.opened.isEmpty());
    EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled()) << c.name;
    EXPECT_TRUE(f.outputFiles().isEmpty()) << c.name << " left " << f.outputFiles().join(',').toStdString();
  }
}

TEST(QuickBuild, SizeTestReadsRealPictures) {
  TestFolder folder;
  ScriptedDesktop desk;
  QWidget window;  // the build window that asks
  BookBuilder builder(&window, pngPictureSize());
  const auto picture = [&](int w, int h) {
    const QString path = folder.file(QString("%1x%2.png").arg(w).arg(h));
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  };
  const QString question = "big?";
  EXPECT_EQ(builder.pictureAccepted(picture(120, 160), question), true);
  EXPECT_TRUE(desk.messages.isEmpty());
  desk.answers.enqueue(Answer::No);
  EXPECT_EQ(builder.pictureAccepted(picture(121, 160), question), false);
  EXPECT_EQ(desk.texts(), QStringList{question});

  desk.messages.clear();
  QByteArray damaged = readBytes(picture(10, 10));
  damaged.chop(20);
  EXPECT_EQ(builder.pictureAccepted(folder.write("damaged.png", damaged), question), std::nullopt);
  ASSERT_EQ(desk.messages.size(), 1);  // the reader says what is wrong, over the window that asked
  EXPECT_NE(desk.messages[0].text, question);
  EXPECT_EQ(desk.messages[0].parent, &window);
}

TEST(QuickBuild, IllustrationsInsertedFromTheBuildWindowAreInTheJar) {
  Build f;
  f.list({{zh("小说.txt"), gbk(zh("第一章\r\n从前有座山。\r\n"))}});
  f.compile();
  ASSERT_TRUE(f.dialog);
  const QString png = f.folder.write("in/p.png", "\x89PNG picture");
  QStringList chapters;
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
  EXPECT_EQ(f.desk.texts(), QStringList(2, zh("插入图片成功")));
  f.desk.messages.clear();
  f.build(f.out());
  const JavaJar jar = readJarsWithJava({f.out("Qelda.jar")}).value(f.out("Qelda.jar"));
  EXPECT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
  for (const char* e : {"1.png", "pic1.txt", "select1.png", "select1.txt"}) EXPECT_TRUE(jar.entries.contains(e)) << e;
}

TEST(QuickBuild, PerFileBuildsOfferNoIllustrations) {
  Build f;
  f.check("TextCheck");
  f.list({{"a.txt", "aaa"}});
  f.compile();
  ASSERT_TRUE(f.dialog);
  EXPECT_FALSE(f.in<QPushButton>("AddPicCommand")->isEnabled());
}
