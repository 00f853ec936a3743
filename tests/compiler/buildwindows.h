#pragma once
// The two build windows set up for tests: the quick build window over a compile with the
// shipped templates (QuickBuildRig), and the book project window over a project made through the
// wizard (ProjectBuildRig). Both answer to BuildRig, so that a flow the windows share runs as one
// table over either window. Also the check of the descriptor a build leaves beside its JAR.
#include "compilefixture.h"

#include "compiler/quickbuilddialog.h"
#include "compiler/waitform.h"
#include "editor/bookproject.h"
#include "editor/newform1.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace qelda::test {

// The value of one key in a descriptor's lines.
inline QString jadValue(const QByteArray& jad, const QString& key) {
  for (const QString& line : QString::fromUtf8(jad).split("\r\n"))
    if (line.startsWith(key + ": ")) return line.mid(key.size() + 2);
  return {};
}

// The descriptor beside a built JAR names the book and the JAR and holds the JAR's size; the
// code page form ends in one line end more than the modified UTF-8 form.
inline void expectDescriptor(const QString& jadPath, const QString& jarPath, const QString& midletName,
                             bool codePageForm) {
  SCOPED_TRACE(jadPath.toStdString());
  const QByteArray jad = readBytes(jadPath);
  EXPECT_EQ(jadValue(jad, "MIDlet-Name"), midletName);
  EXPECT_EQ(jadValue(jad, "MIDlet-Jar-URL"), QFileInfo(jarPath).fileName());
  EXPECT_EQ(jadValue(jad, "MIDlet-Jar-Size"), QString::number(QFileInfo(jarPath).size()));
  EXPECT_EQ(jad.endsWith("\r\n\r\n"), codePageForm);
}

// One build window with what it builds; the picture size test answers `pictureSize`.
struct BuildRig {
  std::optional<QSize> pictureSize = QSize(120, 160);

  virtual ~BuildRig() = default;
  virtual BuildWindow* buildWindow() = 0;
  virtual ScriptedDesktop& desktop() = 0;
  virtual const TestFolder& files() const = 0;
  // A file of the folder the build packs (0temp, or the book project).
  virtual QString packed(const QString& rel) const = 0;
  // The names the cover picture and the JAR take.
  virtual QString coverName() const = 0;
  virtual QString jarName() const = 0;

  template <typename W>
  W* in(const char* name) {
    W* w = buildWindow() ? buildWindow()->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString out(const QString& name = {}) const { return files().file("out/" + name); }
  QStringList outputFiles() const { return QDir(out()).entryList(QDir::Files, QDir::Name); }
  // Types the output folder and presses the build button; earlier messages are forgotten.
  void build(const QString& output) {
    desktop().messages.clear();
    in<QLineEdit>("Text1")->setText(output);
    in<QPushButton>("Command1")->click();
  }
  bool finished() {
    return desktop().texts() == QStringList{QString::fromUtf8("你的电子书已经建立完成! 是否打开这个文件夹?")};
  }
};

// A compile with the shipped templates whose quick build window is driven by the test.
struct QuickBuildRig : CompileFixture, BuildRig {
  std::unique_ptr<QuickBuildDialog> dialog;
  QStringList pictures;  // what the size test was asked about

  QuickBuildRig() : CompileFixture(true) {
    window.openBuildWindow = [this](MainWindow& w) {
      ++buildWindows;
      dialog = std::make_unique<QuickBuildDialog>(w, [this](const QString& p, QWidget*) {
        pictures << p;
        return pictureSize;
      });
    };
  }
  // Lists one small text and compiles it, which opens the build window.
  void compileOne() {
    list({{"a.txt", "x"}});
    compile();
  }
  BuildWindow* buildWindow() override { return dialog.get(); }
  ScriptedDesktop& desktop() override { return desk; }
  const TestFolder& files() const override { return folder; }
  QString packed(const QString& rel) const override { return work(rel); }
  QString coverName() const override { return "vizivo.png"; }
  QString jarName() const override { return "Qelda.jar"; }
};

// A book project made through the wizard with the shipped templates, three chapters, and its
// build window.
struct ProjectBuildRig : BuildRig {
  TestFolder folder{true};
  ScriptedDesktop desk;
  QString name;
  std::unique_ptr<WaitForm> form;

  explicit ProjectBuildRig(const QString& bookName = "b", bool midp2 = false) : name(bookName) {
    NewForm1 first;
    first.findChild<QLineEdit*>("FileNameText")->setText(name);
    first.findChild<QLineEdit*>("TitleNameText")->setText(QString::fromUtf8("书名"));
    if (midp2) first.findChild<QWidget*>("Option2")->setProperty("checked", true);
    first.findChild<QPushButton*>("NextCommand")->click();
    EXPECT_EQ(first.result(), QDialog::Accepted) << desk.texts().join('|').toStdString();
    BookChapters chapters(name);
    QStringList entries;
    for (const char* body : {"第一章\r\n从前有座山。", "second", "third"})
      entries << chapters.add(QString::fromUtf8("章"), QString::fromUtf8(body)).label;
    form = std::make_unique<WaitForm>(name, entries, [this](const QString&, QWidget*) { return pictureSize; });
  }
  QString book(const QString& rel) const { return folder.file(name + "/" + rel); }

  BuildWindow* buildWindow() override { return form.get(); }
  ScriptedDesktop& desktop() override { return desk; }
  const TestFolder& files() const override { return folder; }
  QString packed(const QString& rel) const override { return book(rel); }
  QString coverName() const override { return name + ".png"; }
  QString jarName() const override { return name + ".jar"; }
};

}  // namespace qelda::test
