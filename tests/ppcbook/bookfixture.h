#pragma once
// A temporary program folder with a reader template and a txt folder, and the input of the
// byte-exact table: title 书, author A, remark R, password p1 twice, 400 per page.
#include "ppcbook/exebook.h"
#include "support/scripteddesktop.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFile>

namespace qelda::test {

inline QByteArray fixture(const QString& name) {
  return readBytes(QStringLiteral(QELDA_SOURCE_DIR "/tests/data/fenlo/") + name);
}

inline QByteArray hexBytes(const char* h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

struct BookFixture {
  TestFolder folder;
  ScriptedDesktop desk;
  QString txt;  // the txt folder

  BookFixture() {
    folder.write("fenlo.bup", fixture("template.bup"));
    txt = folder.file("txt");
    for (const char* name : {"c.txt", "e.txt", "x.txt"}) folder.write(QString("txt/") + name, fixture(name));
  }

  QString addText(const QString& name, const QByteArray& bytes) { return folder.write("txt/" + name, bytes); }

  static ppc::BookEntry entry(const QString& name, bool ticked, qint64 size = 0) {
    return {name + '(' + QString::number(size / 2) + QStringLiteral("字)"), QFile::encodeName(name), ticked};
  }

  ppc::ExeBookInput input() const {
    ppc::ExeBookInput in;
    in.txtDir = txt;
    in.entries = {entry("c.txt", true, 9), entry("e.txt", true), entry("x.txt", false, 10)};
    in.title = QStringLiteral("书");
    in.author = "A";
    in.remark = "R";
    in.password = true;
    in.pass1 = in.pass2 = "p1";
    in.perPage = "400";
    return in;
  }

  QString work() const { return folder.file("qq.bup"); }
  QByteArray book() const { return readBytes(work()); }
  // The block: what follows the three-byte template.
  QByteArray block() const { return book().mid(3); }

  // Every file below the program folder, for "nothing else changed".
  QStringList files() const {
    QStringList all;
    QDir root(folder.path());
    for (const QFileInfo& fi : root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      all << fi.fileName();
    all.sort();
    return all;
  }
};

}  // namespace qelda::test
