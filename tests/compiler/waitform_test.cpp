/*
 * Tests the book build window, WaitForm, through ProjectBuildRig: its initial controls, a build
 * that leaves a .jad and a .jar readable by Java, rebuilds, a bad output path, the illustration
 * dialogs, and clicks that arrive while a build is pumping events. Dialogs that would block are
 * answered by a runner set with setModalRunner, and event pumping is observed through setPumpHook.
 * Each test resets the hook it set to empty so the next test starts clean.
 */
#include "buildwindows.h"

#include "compiler/mainwindow.h"
#include "common/eventpump.h"
#include "compiler/waitform.h"
#include "editor/bookproject.h"
#include "editor/modal.h"
#include "support/javajar.h"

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

// Builds Chinese expected strings from UTF-8 bytes, so comparisons do not depend on how the
// compiler decodes the source file.
QString zh(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(WaitForm, ShowsTheBookNameAndItsOwnControls) {
  ProjectBuildRig f("b");
  EXPECT_EQ(f.form->windowTitle(), zh("制作电子书"));
  EXPECT_EQ(f.form->objectName(), "WaitForm");
  EXPECT_EQ(f.in<QLabel>("caplabel")->text(), "b");
  EXPECT_EQ(f.in<QLabel>("Label2")->buddy(), f.in<QLabel>("caplabel"));
  EXPECT_EQ(f.in<QLabel>("Label2")->text(), zh("名称"));
  EXPECT_EQ(f.in<QGroupBox>("Frame2")->title(), zh("电子书的封面和图标"));
  EXPECT_EQ(f.in<QLabel>("Label5")->buddy(), f.in<QComboBox>("FontSizeCom"));
  EXPECT_EQ(f.in<QPushButton>("DelPicCommand")->text(), zh("删除插图"));
  EXPECT_TRUE(f.in<QPushButton>("DelPicCommand")->isEnabled());
  EXPECT_TRUE(f.in<QPushButton>("AddPicCommand")->isEnabled());
  EXPECT_EQ(f.in<QComboBox>("FontSizeCom")->currentText(), zh("中号"));
  // The window must offer no maximize button.
  EXPECT_FALSE(f.form->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(WaitForm, BuildsTheProjectIntoAJarThatJavaReads) {
  // Runs once with an ASCII book name and once with a Chinese one; the rig's second argument and
  // expectDescriptor's last argument are true only for Book1.
  for (const QString& name : {QString("Book1"), zh("中文书")}) {
    ProjectBuildRig f(name, name == "Book1");
    // A stale class file planted before the build must be gone afterwards, which the later
    // existence check confirms.
    f.folder.write(name + "/classes/" + name + ".class", "old");
    f.build(f.out());
    // On failure, the texts the desktop showed are printed to explain why.
    ASSERT_TRUE(f.finished()) << f.desk.texts().join('|').toStdString();
    EXPECT_EQ(f.desk.opened, QStringList{f.out()});
    // The output folder holds just the two files, sorted by name.
    EXPECT_EQ(QDir(f.out()).entryList(QDir::Files, QDir::Name), (QStringList{name + ".jad", name + ".jar"}));
    EXPECT_FALSE(QFileInfo::exists(f.book("classes/" + name + ".class")));
    expectDescriptor(f.out(name + ".jad"), f.out(name + ".jar"), name, name == "Book1");
    // With the font size combo left at its default, the build leaves "m" in res/size.txt.
    EXPECT_EQ(readBytes(f.book("res/size.txt")), "m");

    const JavaJar jar = readJarsWithJava({f.out(name + ".jar")}).value(f.out(name + ".jar"));
    EXPECT_TRUE(jar.error.isEmpty()) << jar.error.toStdString();
    EXPECT_EQ(jar.midletName, name);
    EXPECT_EQ(jar.manifestEntries, 1);
    for (const char* e : {"title.txt", "zuozhe.txt", "beizhu.txt", "1.txt", "title1.txt", "3.txt", "title3.txt", "size.txt"})
      EXPECT_TRUE(jar.entries.contains(e)) << e;
    // Neither the code page copies under gb2312 nor any dot-file may leak into the jar.
    for (const QString& e : jar.entries) EXPECT_FALSE(e.startsWith("gb2312") || e.startsWith('.')) << e.toStdString();
  }
}

TEST(WaitForm, ASecondBuildStartsFromAFreshArchiveAndFollowsThePictureBox) {
  ProjectBuildRig f("b");
  // write returns the created file's full path, which goes into the picture box.
  const QString picture = f.folder.write("pic.png", "png bytes");
  f.in<QLineEdit>("TextFileBox")->setText(picture);
  f.folder.write("b/res/extra.txt", "x");
  f.build(f.out());
  ASSERT_TRUE(f.finished());
  // The picture box's file is copied into res under the book's name with a .png suffix.
  EXPECT_EQ(readBytes(f.book("res/b.png")), "png bytes");
  QStringList first = readJarsWithJava({f.out("b.jar")}).value(f.out("b.jar")).entries;
  EXPECT_TRUE(first.contains("b.png"));
  EXPECT_TRUE(first.contains("extra.txt"));

  // Removing extra.txt and clearing the box makes the second jar lack both, so that jar is built
  // afresh rather than updated, and the copied picture is removed from res.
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

TEST(WaitForm, AnOutputFolderThatIsAFileIsReportedAndNeverFinished) {
  ProjectBuildRig f("b");
  f.folder.write("outfile", "x");
  f.build(f.folder.file("outfile"));
  // Exactly one warning is expected, and the existing file's bytes stay as they were.
  ASSERT_EQ(f.desk.messages.size(), 1);
  EXPECT_EQ(f.desk.messages[0].title, zh("警告"));
  EXPECT_FALSE(f.finished());
  EXPECT_EQ(readBytes(f.folder.file("outfile")), "x");
  // The build button is enabled again so the user can pick another folder.
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());
}

TEST(BookMenus, OpenTheWizardAndTheStoredBookList) {
  TestFolder folder;
  ScriptedDesktop desk;
  MainWindow main;
  QStringList opened;
  // Records each dialog's object name and rejects it, so no dialog waits for input.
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
  // Triggering NewFile opens NewForm1 and Edit opens OpenForm, in that order.
  EXPECT_EQ(opened, (QStringList{"NewForm1", "OpenForm"}));
}

TEST(WaitForm, IllustrationsGoIntoTheBookAndItsJar) {
  ProjectBuildRig f("b");
  const QString png = f.folder.write("in/p.png", "\x89PNG picture");
  QStringList chapters;
  // Fills AddPicForm2: picks the second chapter, a picture and the caption "x", then inserts.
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
  // pic1.txt holds a UTF-8 BOM, the chosen chapter's label, "*" and the caption.
  EXPECT_EQ(readBytes(f.book("res/pic1.txt")), "\xEF\xBB\xBF" + chapters[1].toUtf8() + "*x");

  int rows = -1;
  setModalRunner([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "DelPicForm2");
    // After one insert, the delete dialog lists a single illustration.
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
  // In the jar, the picture appears under a numbered name next to its caption file.
  for (const char* e : {"1.png", "pic1.txt"}) EXPECT_TRUE(jar.entries.contains(e)) << e;
}

// Clicks delivered while the build lets window events run start nothing, and closing waits.
TEST(WaitForm, ClicksDuringABuildDoNothing) {
  ProjectBuildRig f("b");
  // The form is shown so the visibility check after the build means something.
  f.form->show();
  int pumped = 0;
  bool buttonsOff = true;
  // Runs on every event pump during the build: it records whether both buttons are disabled, then
  // tries a click, a nested build() and a reject().
  setPumpHook([&] {
    ++pumped;
    buttonsOff = buttonsOff && !f.in<QPushButton>("Command1")->isEnabled() && !f.in<QPushButton>("cancel")->isEnabled();
    f.in<QPushButton>("Command1")->click();
    f.form->build();
    f.form->reject();
  });
  f.build(f.out());
  setPumpHook({});
  EXPECT_GT(pumped, 0);
  EXPECT_TRUE(buttonsOff);
  // The build still completes, and the reject during it leaves the form open.
  EXPECT_TRUE(f.finished()) << f.desk.texts().join('|').toStdString();
  EXPECT_TRUE(f.form->isVisible());
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());
  EXPECT_TRUE(f.in<QPushButton>("cancel")->isEnabled());
}
