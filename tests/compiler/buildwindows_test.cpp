// The cover picture flows that both build windows share, as one table over either window.
#include "buildwindows.h"

#include "common/eventpump.h"
#include "editor/modal.h"
#include "support/javajar.h"
#include "support/pressclock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <ostream>
#include <memory>

namespace qelda::test {
namespace {

QString zh(const char* s) { return QString::fromUtf8(s); }

struct Window {
  const char* name;
  std::function<std::unique_ptr<BuildRig>()> open;  // the window, open on what it builds
};
void PrintTo(const Window& w, std::ostream* os) { *os << w.name; }

const Window kWindows[] = {
    {"QuickBuildDialog",
     [] {
       auto rig = std::make_unique<QuickBuildRig>();
       rig->compileOne();
       return std::unique_ptr<BuildRig>(std::move(rig));
     }},
    {"WaitForm", [] { return std::unique_ptr<BuildRig>(std::make_unique<ProjectBuildRig>()); }},
};

class BuildPictures : public ::testing::TestWithParam<Window> {};

TEST_P(BuildPictures, ChoosingALargeCoverAsksWhetherToShowIt) {
  struct Case { std::optional<QSize> size; int questions; Answer answer; bool taken; } cases[] = {
      {QSize(120, 160), 0, Answer::Yes, true},
      {QSize(121, 160), 1, Answer::Yes, true},
      {QSize(121, 160), 1, Answer::No, false},
      {std::nullopt, 0, Answer::Yes, false},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<BuildRig> f = GetParam().open();
    ASSERT_NE(f->buildWindow(), nullptr);
    ScriptedDesktop& desk = f->desktop();
    desk.messages.clear();
    f->pictureSize = c.size;
    const QString pic = f->files().write("p.png", "png");
    desk.files.enqueue({pic});
    desk.answers.enqueue(c.answer);
    f->in<QPushButton>("openfilebox")->click();
    EXPECT_EQ(desk.messages.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(desk.messages[0].text, zh("你选择的PNG图片大于120*160,可能造成在手机上显示不正常。是否显示？"));
      EXPECT_EQ(desk.messages[0].buttons, Buttons::YesNo);
      EXPECT_EQ(desk.messages[0].parent, f->buildWindow());
    }
    EXPECT_EQ(f->in<QLineEdit>("TextFileBox")->text(), c.taken ? pic : QString());
    EXPECT_EQ(desk.pickerTitles.last(), zh("选择一个PNG格式的图片"));
  }
}

// No stops the build before anything is packed; Yes packs the cover and the icon; a later No
// leaves the last build as it was.
TEST_P(BuildPictures, ALargeCoverAsksAtTheBuildAndNoKeepsTheLastBuild) {
  const std::unique_ptr<BuildRig> rig = GetParam().open();
  BuildRig& f = *rig;
  ASSERT_NE(f.buildWindow(), nullptr);
  const QString question = zh("你选择的PNG图片大于120*160,可能造成在手机上显示不正常。是否继续运行？");
  const QString cover = f.packed("res/" + f.coverName());
  f.in<QLineEdit>("TextFileBox")->setText(f.files().write("p.png", "png"));
  f.in<QLineEdit>("LogoPngText")->setText(f.files().write("l.png", "logo"));
  f.pictureSize = QSize(200, 200);

  f.desktop().answers.enqueue(Answer::No);
  f.build(f.out());
  EXPECT_EQ(f.desktop().texts(), QStringList{question});
  EXPECT_TRUE(f.outputFiles().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(cover));
  EXPECT_EQ(readBytes(f.packed("res/size.txt")), "m");
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());

  f.build(f.out());  // Yes this time
  EXPECT_EQ(f.desktop().texts(), (QStringList{question, zh("你的电子书已经建立完成! 是否打开这个文件夹?")}));
  EXPECT_EQ(readBytes(cover), "png");
  EXPECT_EQ(readBytes(f.packed("res/logo.png")), "logo");
  const QString jar = f.out(f.jarName());
  const JavaJar read = readJarsWithJava({jar}).value(jar);
  EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
  EXPECT_TRUE(read.entries.contains(f.coverName()));
  EXPECT_TRUE(read.entries.contains("logo.png"));

  const QByteArray built = readBytes(jar);
  const QByteArray packedJar = readBytes(f.packed("bin/" + f.jarName()));  // the JAR as the build made it
  EXPECT_EQ(packedJar, built);
  const QStringList outputs = f.outputFiles();
  f.in<QLineEdit>("TextFileBox")->setText(f.files().write("big.png", "big"));
  f.desktop().answers.enqueue(Answer::No);
  f.build(f.out());
  EXPECT_EQ(f.desktop().texts(), QStringList{question});
  EXPECT_EQ(f.outputFiles(), outputs);
  EXPECT_EQ(readBytes(jar), built);
  EXPECT_EQ(readBytes(f.packed("bin/" + f.jarName())), packedJar);
  EXPECT_TRUE(f.in<QPushButton>("Command1")->isEnabled());
}

// What a build reads or packs cannot change while it runs: its controls are off, and the
// picture windows, which add and delete the pictures it packs, do not open. The JAR holds the
// illustration the build began with, and the controls come back as they were.
TEST_P(BuildPictures, ControlsTheBuildReadsAreOffWhileItRuns) {
  const std::unique_ptr<BuildRig> rig = GetParam().open();
  BuildRig& f = *rig;
  ASSERT_NE(f.buildWindow(), nullptr);
  const auto writeAt = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
  };
  writeAt(f.packed("res/1.png"), "\x89PNG illustration");
  writeAt(f.packed("res/pic1.txt"), "1*x");
  f.in<QLineEdit>("LogoPngText")->setText(f.files().write("l.png", "logo"));

  const char* const names[] = {"Command1",    "cancel",      "BrowseCommand", "openfilebox",   "Command2",     "Text1",
                               "TextFileBox", "LogoPngText", "FontSizeCom",   "AddPicCommand", "DelPicCommand"};
  QList<QWidget*> controls;
  QMap<QString, bool> before;
  for (const char* name : names)
    if (auto* w = f.buildWindow()->findChild<QWidget*>(QString::fromLatin1(name))) {
      controls << w;
      before[w->objectName()] = w->isEnabled();
    }
  ASSERT_EQ(controls.size(), GetParam().name == std::string("WaitForm") ? 11 : 10);
  EXPECT_TRUE(before.value("AddPicCommand"));

  // A picture window that opened during the build would remove the illustration, as a user's
  // 删除插图 does.
  QStringList opened;
  setModalRunner([&](QDialog& d) {
    opened << d.objectName();
    QFile::remove(f.packed("res/1.png"));
    QFile::remove(f.packed("res/pic1.txt"));
    return int(QDialog::Accepted);
  });
  int pumped = 0;
  QStringList onDuringBuild;
  f.buildWindow()->show();
  setPumpHook([&] {
    ++pumped;
    for (QWidget* w : controls)
      if (w->isEnabled() && !onDuringBuild.contains(w->objectName())) onDuringBuild << w->objectName();
    for (const char* name : {"AddPicCommand", "DelPicCommand"})
      if (auto* b = f.buildWindow()->findChild<QPushButton*>(name)) b->click();
    // Typing goes nowhere either.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(f.in<QLineEdit>("LogoPngText"), &key);
  });
  f.build(f.out());
  setPumpHook({});
  setModalRunner({});

  EXPECT_GT(pumped, 0);
  EXPECT_TRUE(onDuringBuild.isEmpty()) << onDuringBuild.join(' ').toStdString();
  EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
  ASSERT_TRUE(f.finished()) << f.desktop().texts().join('|').toStdString();
  EXPECT_EQ(f.in<QLineEdit>("LogoPngText")->text(), f.files().file("l.png"));
  EXPECT_EQ(readBytes(f.packed("res/1.png")), "\x89PNG illustration");
  const QString jar = f.out(f.jarName());
  const JavaJar read = readJarsWithJava({jar}).value(jar);
  EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
  for (const char* e : {"1.png", "pic1.txt", "logo.png"}) EXPECT_TRUE(read.entries.contains(e)) << e;
  for (QWidget* w : controls) EXPECT_EQ(w->isEnabled(), before.value(w->objectName())) << w->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothWindows, BuildPictures, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.name); });

// Return on 制作电子书; "完成" shows, and two seconds later the user presses Return twice, 80 ms
// apart: the first answers it (the folder opens), the second, landing on 制作电子书 again,
// repeats it and builds nothing.
class BuildPresses : public ::testing::TestWithParam<Window> {};

TEST_P(BuildPresses, ReturnTwiceOnTheFinishedMessageBuildsOnce) {
  const std::unique_ptr<BuildRig> rig = GetParam().open();
  BuildRig& f = *rig;
  PressClock clock;
  QDir().mkpath(f.out());
  f.in<QLineEdit>("Text1")->setText(f.out());
  auto* build = f.in<QPushButton>("Command1");
  f.buildWindow()->show();
  f.buildWindow()->activateWindow();
  build->setFocus();
  f.desktop().messages.clear();
  f.desktop().pressReturn = true;
  f.desktop().onMessage = [&](const ShownMessage&) { clock.pass(2000); };
  QTest::keyClick(build, Qt::Key_Return);
  ASSERT_TRUE(f.finished()) << f.desktop().texts().join('|').toStdString();
  ASSERT_EQ(f.buildWindow()->focusWidget(), build);
  clock.pass(80);
  QTest::keyClick(f.buildWindow()->focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(f.finished()) << f.desktop().texts().join('|').toStdString();
  EXPECT_EQ(f.desktop().opened, QStringList{f.out()});
  f.desktop().onMessage = {};
}

INSTANTIATE_TEST_SUITE_P(BothWindows, BuildPresses, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qelda::test
