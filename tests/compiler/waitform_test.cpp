#include "compiler/mainwindow.h"
#include "common/eventpump.h"
#include "compiler/waitform.h"
#include "editor/bookproject.h"
#include "editor/modal.h"
#include "editor/newform1.h"
#include "support/javajar.h"
#include "support/scripteddesktop.h"
#include "support/testfolder.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qelda;
using namespace qelda::test;

namespace {

QString zh(const char* s) { return QString::fromUtf8(s); }

// A book project made through the wizard with the shipped templates, and its build window.
struct ProjectBuildFixture {
  TestFolder folder{true};
  ScriptedDesktop desk;
  QString name;
  std::unique_ptr<WaitForm> window;
  std::optional<QSize> pictureSize = QSize(120, 160);

  explicit ProjectBuildFixture(const QString& bookName, bool midp2 = false) : name(bookName) {
    NewForm1 first;
    first.findChild<QLineEdit*>("FileNameText")->setText(name);
    first.findChild<QLineEdit*>("TitleNameText")->setText(zh("书名"));
    if (midp2) first.findChild<QWidget*>("Option2")->setProperty("checked", true);
    first.findChild<QPushButton*>("NextCommand")->click();
    EXPECT_EQ(first.result(), QDialog::Accepted) << desk.texts().join('|').toStdString();
    BookChapters chapters(name);
    QStringList entries;
    for (const char* body : {"第一章\r\n从前有座山。", "second", "third"})
      entries << chapters.add(zh("章"), zh(body)).label;
    window = std::make_unique<WaitForm>(name, entries, [this](const QString&, QWidget*) { return pictureSize; });
  }
  template <typename W>
  W* in(const char* n) {
    W* w = window->findChild<W*>(QString::fromLatin1(n));
    EXPECT_NE(w, nullptr) << n;
    return w;
  }
  QString out(const QString& file = {}) const { return folder.file("out/" + file); }
  QString book(const QString& rel) const { return folder.file(name + "/" + rel); }
  void build(const QString& output) {
    desk.messages.clear();
    in<QLineEdit>("Text1")->setText(output);
    in<QPushButton>("Command1")->click();
  }
  bool finished() const {
    return desk.texts() == QStringList{zh("你的电子书已经建立完成! 是否打开这个文件夹?")};
  }
};

QString jadValue(const QByteArray& jad, const QString& key) {
  for (const QString& line : QString::fromUtf8(jad).split("\r\n"))
    if (line.startsWith(key + ": ")) return line.mid(key.size() + 2);
  return {};
}

}  // namespace

TEST(WaitForm, ShowsTheBookNameAndItsOwnControls) {
  ProjectBuildFixture f("b");
  EXPECT_EQ(f.window->windowTitle(), zh("制作电子书"));
  EXPECT_EQ(f.window->objectName(), "WaitForm");
  EXPECT_EQ(f.in<QLabel>("caplabel")->text(), "b");
  EXPECT_EQ(f.in<QLabel>("Label2")->buddy(), f.in<QLabel>("caplabel"));
  EXPECT_EQ(f.in<QLabel>("Label2")->text(), zh("名称"));
  EXPECT_EQ(f.in<QGroupBox>("Frame2")->title(), zh("电子书的封面和图标"));
  EXPECT_EQ(f.in<QLabel>("Label5")->buddy(), f.in<QComboBox>("FontSizeCom"));
  EXPECT_EQ(f.in<QPushButton>("DelPicCommand")->text(), zh("删除插图"));
  EXPECT_TRUE(f.in<QPushButton>("DelPicCommand")->isEnabled());
  EXPECT_TRUE(f.in<QPushButton>("AddPicCommand")->isEnabled());
  EXPECT_EQ(f.in<QComboBox>("FontSizeCom")->currentText(), zh("中号"));
  EXPECT_FALSE(f.window->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(WaitForm, BuildsTheProjectIntoAJarThatJavaReads) {
  for (const QString& name : {QString("Book1"), zh("中文书")}) {
    ProjectBuildFixture f(name, name == "Book1");
    f.folder.write(name + "/classes/" + name + ".class", "old");
    f.build(f.out());
    ASSERT_TRUE(f.finished()) << f.desk.texts().join('|').toStdString();
    EXPECT_EQ(f.desk.opened, QStringList{f.out()});
    EXPECT_EQ(QDir(f.out()).entryList(QDir::Files, QDir::Name), (QStringList{name + ".jad", name + ".jar"}));
    EXPECT_FALSE(QFileInfo::exists(f.book("classes/" + name + ".class")));
    const QByteArray jad = readBytes(f.out(name + ".jad"));
    EXPECT_EQ(jadValue(jad, "MIDlet-Name"), name);
    EXPECT_EQ(jadValue(jad, "MIDlet-Jar-URL"), name + ".jar");
    EXPECT_EQ(jadValue(jad, "MIDlet-Jar-Size"), QString::number(QFileInfo(f.out(name + ".jar")).size()));
    EXPECT_EQ(jad.endsWith("\r\n\r\n"), name == "Book1");  // the code page form adds a line end
    EXPECT_EQ(readBytes(f.book("res/size.txt")), "m");

    const JavaJar jar = readJarsWithJava({f.out(name + ".jar")}).value(f.out(name + ".jar"));
    EXPECT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
    EXPECT_EQ(jar.midletName, name);
    EXPECT_EQ(jar.manifestEntries, 1);
    for (const char* e : {"title.txt", "zuozhe.txt", "beizhu.txt", "1.txt", "title1.txt", "3.txt", "title3.txt", "size.txt"})
      EXPECT_TRUE(jar.entries.contains(e)) << e;
    for (const QString& e : jar.entries) EXPECT_FALSE(e.startsWith("gb2312") || e.startsWith('.')) << e.toStdString();
  }
}

TEST(WaitForm, ASecondBuildStartsFromAFreshArchiveAndFollowsThePictureBox) {
  ProjectBuildFixture f("b");
  const QString picture = f.folder.write("pic.png", "png bytes");
  f.in<QLineEdit>("TextFileBox")->setText(picture);
  f.folder.write("b/res/extra.txt", "x");
  f.build(f.out());
  ASSERT_TRUE(f.finished());
  EXPECT_EQ(readBytes(f.book("res/b.png")), "png bytes");
  QStringList first = readJarsWithJava({f.out("b.jar")}).value(f.out("b.jar")).entries;
  EXPECT_TRUE(first.contains("b.png"));
  EXPECT_TRUE(first.contains("extra.txt"));

  QFile::remove(f.book("res/extra.txt"));
  f.in<QLineEdit>("TextFileBox")->clear();
  f.build(f.out());
  ASSERT_TRUE(f.finished());
  EXPECT_FALSE(QFileInfo::exists(f.book("res/b.png")));
  const QStringList second = readJarsWithJava({f.out("b.jar")}).value(f.out("b.jar")).entries;
  EXPECT_FALSE(second.contains("b.png"));
  EXPECT_FALSE(second.contains("extra.txt"));
  EXPECT_TRUE(second.contains("1.txt"));
}

TEST(WaitForm, ABigPictureAsksAndNoKeepsTheLastBuild) {
  ProjectBuildFixture f("b");
  f.build(f.out());
  ASSERT_TRUE(f.finished());
  const QByteArray jar = readBytes(f.book("bin/b.jar"));
  f.pictureSize = QSize(240, 320);
  f.in<QLineEdit>("TextFileBox")->setText(f.folder.write("big.png", "big"));
  f.desk.answers.enqueue(Answer::No);
  f.build(f.out());
  EXPECT_EQ(f.desk.texts(), QStringList{zh("你选择的PNG图片大于120*160,可能造成在手机上显示不正常。是否继续运行？")});
  EXPECT_EQ(readBytes(f.book("bin/b.jar")), jar);
  EXPECT_FALSE(QFileInfo::exists(f.book("res/b.png")));
}

TEST(WaitForm, AnOutputFolderThatIsAFileIsReportedAndNeverFinished) {
  ProjectBuildFixture f("b");
  f.folder.write("outfile", "x");
  f.build(f.folder.file("outfile"));
  ASSERT_EQ(f.desk.messages.size(), 1);
  EXPECT_EQ(f.desk.messages[0].title, zh("警告"));
  EXPECT_FALSE(f.finished());
  EXPECT_EQ(readBytes(f.folder.file("outfile")), "x");
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());
}

TEST(BookMenus, OpenTheWizardAndTheStoredBookList) {
  TestFolder folder;
  ScriptedDesktop desk;
  MainWindow main;
  QStringList opened;
  setModalRunner([&](QDialog& d) {
    opened << d.objectName();
    return int(QDialog::Rejected);
  });
  for (const char* item : {"NewFile", "Edit"}) {
    QAction* a = main.findChild<QAction*>(item);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isEnabled());
    a->trigger();
  }
  setModalRunner({});
  EXPECT_EQ(opened, (QStringList{"NewForm1", "OpenForm"}));
}

TEST(WaitForm, IllustrationsGoIntoTheBookAndItsJar) {
  ProjectBuildFixture f("b");
  const QString png = f.folder.write("in/p.png", "\x89PNG picture");
  QStringList chapters;
  setModalRunner([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "AddPicForm2");
    EXPECT_EQ(d.findChild<QLabel*>("NameLabel")->text(), "b");
    auto* list = d.findChild<QListWidget*>("List1");
    for (int i = 0; i < list->count(); ++i) chapters << list->item(i)->text();
    list->setCurrentRow(1);
    d.findChild<QLineEdit*>("TextFileBox")->setText(png);
    d.findChild<QPlainTextEdit*>("PicText")->setPlainText("x");
    d.findChild<QPushButton*>("InsertPic")->click();
    return 0;
  });
  f.in<QPushButton>("AddPicCommand")->click();
  EXPECT_EQ(chapters.size(), 3);
  EXPECT_EQ(f.desk.texts(), QStringList{zh("插入图片成功")});
  EXPECT_EQ(readBytes(f.book("res/pic1.txt")), "\xEF\xBB\xBF" + chapters[1].toUtf8() + "*x");

  int rows = -1;
  setModalRunner([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "DelPicForm2");
    rows = d.findChild<QTreeWidget*>("ListView1")->topLevelItemCount();
    return 0;
  });
  f.in<QPushButton>("DelPicCommand")->click();
  setModalRunner({});
  EXPECT_EQ(rows, 1);

  f.build(f.out());
  ASSERT_TRUE(f.finished()) << f.desk.texts().join('|').toStdString();
  const JavaJar jar = readJarsWithJava({f.out("b.jar")}).value(f.out("b.jar"));
  EXPECT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
  for (const char* e : {"1.png", "pic1.txt"}) EXPECT_TRUE(jar.entries.contains(e)) << e;
}

// Clicks delivered while the build lets window events run start nothing, and closing waits.
TEST(WaitForm, ClicksDuringABuildDoNothing) {
  ProjectBuildFixture f("b");
  f.window->show();
  int pumped = 0;
  bool buttonsOff = true;
  setPumpHook([&] {
    ++pumped;
    buttonsOff = buttonsOff && !f.in<QPushButton>("Command1")->isEnabled() && !f.in<QPushButton>("cancel")->isEnabled();
    f.in<QPushButton>("Command1")->click();
    f.window->build();
    f.window->reject();
  });
  f.build(f.out());
  setPumpHook({});
  EXPECT_GT(pumped, 0);
  EXPECT_TRUE(buttonsOff);
  EXPECT_TRUE(f.finished()) << f.desk.texts().join('|').toStdString();
  EXPECT_TRUE(f.window->isVisible());
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());
  EXPECT_TRUE(f.in<QPushButton>("cancel")->isEnabled());
}
