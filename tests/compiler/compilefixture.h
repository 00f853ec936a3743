#pragma once
// A main window in a temporary program folder with small template files of its own, so that
// what the compile writes can be compared byte for byte.
#include "common/textfiles.h"
#include "compiler/mainwindow.h"
#include "support/scripteddesktop.h"
#include "support/testfolder.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace qelda::test {

inline const char* const kArchives[] = {"vizivo1.0.zip", "nvizivo1.0.zip", "vizivo2.0.zip",
                                        "nvizivo2.0.zip", "txtvizivo2.0.zip", "lightvizivo2.0.zip"};
inline const char* const kTemplates[] = {"manifest1.0.mf", "manifest2.0.mf", "txtmanifest2.0.mf",
                                         "vizivo1.0.jad", "vizivo2.0.jad", "txtvizivo2.0.jad"};
inline const char* const kPictures[] = {"diqiu.png", "meinv.png", "tianlan.png", "wenxin.png"};

struct CompileFixture {
  TestFolder folder;
  ScriptedDesktop desk;
  MainWindow window;
  int buildWindows = 0;

  // With `shipped`, the program folder holds the shipped template folder instead of the
  // small stand-ins.
  explicit CompileFixture(bool shipped = false) : folder(shipped) {
    if (shipped) {
      window.openBuildWindow = [this](MainWindow&) { ++buildWindows; };
      set("PhoneMenuText", "Menu");
      set("BookNameText", QString::fromUtf8("书名"));
      set("BeizhuText", "remark");
      return;
    }
    for (const char* a : kArchives) folder.write(QString("0Vizivo/classes/") + a, QByteArray("zip:") + a);
    for (const char* t : kTemplates)
      folder.write(QString("0Vizivo/templete/") + t,
                   QByteArray("Name: ~\r\nFrom: ") + t + "\r\nMIDlet-1: ~, /i.png, R\r\n");
    for (const char* p : kPictures) folder.write(QString("0Vizivo/res/") + p, QByteArray("png:") + p);
    window.openBuildWindow = [this](MainWindow&) { ++buildWindows; };
    set("PhoneMenuText", "Menu");
    set("BookNameText", QString::fromUtf8("书名"));
    set("BeizhuText", "remark");
  }

  template <typename W>
  W* find(const char* name) {
    W* w = window.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void set(const char* box, const QString& text) { find<QLineEdit>(box)->setText(text); }
  void check(const char* box, bool on = true) { find<QCheckBox>(box)->setChecked(on); }
  void combo(const char* box, const QString& text) { find<QComboBox>(box)->setCurrentText(text); }

  // Writes txt files, lists them refreshed or browsed, and ticks the given ones.
  void list(const QList<QPair<QString, QByteArray>>& files, bool browsed = true, QList<int> ticked = {}) {
    for (const auto& f : files) folder.write("txt/" + f.first, f.second);
    set("TxtDirText", folder.file("txt"));
    if (browsed) {
      desk.folders.enqueue(QString());
      find<QPushButton>("OpenDirCommand")->click();
    } else {
      find<QPushButton>("ReshowCommand")->click();
    }
    auto* l = find<QListWidget>("List1");
    if (ticked.isEmpty())
      for (int i = 0; i < l->count(); ++i) ticked << i;
    for (int i : ticked) l->item(i)->setCheckState(Qt::Checked);
  }

  void compile() { find<QPushButton>("makecommand")->click(); }
  // A mouse click in the middle of 编译电子书, as a user's.
  void clickCompile() { QTest::mouseClick(find<QPushButton>("makecommand"), Qt::LeftButton); }
  QString work(const QString& rel) const { return folder.file("0temp/" + rel); }
  QByteArray workBytes(const QString& rel) const { return readBytes(work(rel)); }

  // The window is idle again: button enabled, status "未转换".
  bool idle() {
    return find<QPushButton>("makecommand")->isEnabled() && !window.isCompiling() &&
           window.findChild<QLabel*>("StateLabel")->text() == QString::fromUtf8("未转换");
  }
};

// Every file below `folder` (hidden ones too) by its relative path, with its bytes: two
// snapshots compare equal when nothing below the folder changed.
inline QMap<QString, QByteArray> treeSnapshot(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    files.insert(QDir(folder).relativeFilePath(p), it.fileInfo().isDir() ? QByteArray("<dir>") : readBytes(p));
  }
  return files;
}

inline QByteArray mf(const char16_t* text) { return qelda::modifiedUtf8(QString::fromUtf16(text)); }

}  // namespace qelda::test
