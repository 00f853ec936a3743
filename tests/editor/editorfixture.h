#pragma once
// A program folder with small template stand-ins, a scripted desktop, and helpers that fill
// in and click the book windows.
#include "common/textfiles.h"
#include "editor/bookdatabase.h"
#include "editor/bookproject.h"
#include "editor/chapterforms.h"
#include "editor/modal.h"
#include "editor/newform1.h"
#include "editor/openform.h"
#include "support/scripteddesktop.h"
#include "support/testfolder.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace qelda::test {

inline QString zh(const char* s) { return QString::fromUtf8(s); }

template <typename W>
W* child(QWidget* window, const char* name) {
  W* w = window->findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// The book names of the database's rows, in row order.
inline QStringList rowNames() {
  const QList<bookdb::Row> rows = bookdb::list().value();  // kept: the loop must not outlive it
  QStringList out;
  for (const bookdb::Row& r : rows) out << r.name;
  return out;
}

inline void click(QWidget* window, const char* name) { child<QPushButton>(window, name)->click(); }

struct EditorFixture {
  TestFolder folder;
  ScriptedDesktop desk;

  EditorFixture() {
    for (const char* a : {"vizivo1.0.zip", "vizivo2.0.zip"})
      folder.write(QString("0Vizivo/classes/") + a, QByteArray("zip:") + a);
    for (const char* t : {"manifest1.0.mf", "manifest2.0.mf", "vizivo1.0.jad", "vizivo2.0.jad"})
      folder.write(QString("0Vizivo/templete/") + t, QByteArray("Name: ~\r\nFrom: ") + t + "\r\nMIDlet-1: ~, /i.png, R\r\n");
    for (const char* p : {"diqiu.png", "meinv.png", "tianlan.png", "wenxin.png"})
      folder.write(QString("0Vizivo/res/") + p, QByteArray("png:") + p);
  }
  ~EditorFixture() { setModalRunner({}); }

  QString book(const QString& name, const QString& rel = {}) const {
    return rel.isEmpty() ? folder.file(name) : folder.file(name + "/" + rel);
  }
  QByteArray bytes(const QString& name, const QString& rel) const { return readBytes(book(name, rel)); }

  // Fills the first step and presses Next; true when the window accepted.
  static bool next(NewForm1& w, const QString& name, const QString& title = "T") {
    child<QLineEdit>(&w, "FileNameText")->setText(name);
    child<QLineEdit>(&w, "TitleNameText")->setText(title);
    w.setResult(0);
    click(&w, "NextCommand");
    return w.result() == QDialog::Accepted;
  }
  // Makes a book through the first step.
  bool create(const QString& name, const QString& title = "T") {
    NewForm1 w;
    return next(w, name, title);
  }
  // Adds a chapter through the chapter window's add window.
  static void add(NewForm2& w, const QString& title, const QString& body) {
    setModalRunner([&](QDialog& d) {
      child<QLineEdit>(&d, "BookNameText")->setText(title);
      child<QPlainTextEdit>(&d, "Text")->setPlainText(body);
      click(&d, "AddText");
      return d.result();
    });
    click(&w, "AddCommand");
    setModalRunner({});
  }
  static QStringList shown(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
};

}  // namespace qelda::test
