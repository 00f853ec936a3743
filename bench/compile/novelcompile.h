#pragma once
// The compile that the compile and cut benchmarks time: one novel split into chapter parts of
// 10000 characters, as the main window runs it, in a program folder holding the shipped
// templates. Needs QELDA_BIN_DIR (the build's program folder).
#include "common/listedfile.h"
#include "common/txtlistentry.h"
#include "compiler/compile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace qelda::bench {

// Points QELDA_HOME at `home`, copies the shipped templates there and compiles `novel` into
// <home>/0temp (as one whole chapter without `split`, else in parts of `zishu` characters).
// True when the compile succeeded.
inline bool compileNovel(const QString& novel, const QString& home, bool split = true,
                         const QString& zishu = QStringLiteral("10000")) {
  qputenv("QELDA_HOME", QFile::encodeName(home));
  const QString data = QStringLiteral(QELDA_BIN_DIR "/0Vizivo");
  QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    const QString target = home + "/0Vizivo/" + QDir(data).relativeFilePath(p);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(p, target);
  }
  CompileInput in;
  const QFileInfo fi(novel);
  in.txtDir = fi.absolutePath();
  in.entries = {{browsedEntry(fi.fileName(), fi.size()), ListedFile::fromPath(fi.absoluteFilePath()), true}};
  in.fileName = "book";
  in.menuName = "Book";
  in.title = QStringLiteral("小说");
  in.author = "author";
  in.remark = "remark";
  in.split = split;
  in.zishu = zishu;
  return Compiler().compileSingleBook(in);
}

}  // namespace qelda::bench
