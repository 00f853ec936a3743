/*
 * Finds where the program reads and writes its files and names the fixed folders inside them. The
 * program folder comes from QELDA_HOME, the application folder or the working folder, in that
 * order; writes go there only while it is writable. ensureWorkFolders creates the work and books
 * folders under the writable folder, and the name checks decide whether a typed name may become
 * one entry there.
 */
#include "paths.h"

#include "folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <unistd.h>

namespace qelda {

// Only '/' separates: a backslash is an ordinary character of a Linux name and stays as it is.
QString joinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  QString f = folder;
  while (f.size() > 1 && f.endsWith('/')) f.chop(1);
  QString n = name;
  while (n.startsWith('/')) n.remove(0, 1);
  // At the root no second '/' is added: "/" and "x" give "/x", not "//x".
  if (f == "/") return f + n;
  return f + '/' + n;
}

QString programFolder() {
  const QByteArray home = qgetenv("QELDA_HOME");
  if (!home.isEmpty()) return QDir::cleanPath(QString::fromLocal8Bit(home));
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QDir::currentPath();
}

static bool folderWritable(const QString& folder) {
  const QByteArray f = QFile::encodeName(folder);
  // X_OK is needed as well as W_OK, because new entries can only be made in a folder that can be
  // searched.
  return ::access(f.constData(), W_OK | X_OK) == 0;
}

QString writableFolder() {
  const QString prog = programFolder();
  if (folderWritable(prog)) return prog;
  QByteArray xdg = qgetenv("XDG_DATA_HOME");
  // An unset or empty XDG_DATA_HOME falls back to ~/.local/share.
  QString base = xdg.isEmpty() ? joinPath(homeFolder(), ".local/share") : QString::fromLocal8Bit(xdg);
  const QString w = joinPath(base, "qelda");
  QDir().mkpath(w);
  return w;
}

QString templateFolder() { return joinPath(programFolder(), "0Vizivo"); }
QString workFolder() { return joinPath(writableFolder(), "0temp"); }
QString booksFolder() { return joinPath(writableFolder(), "books"); }

QString homeFolder() {
  const QByteArray h = qgetenv("HOME");
  return h.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(h);
}

bool ensureWorkFolders(QString* error) {
  const QString work = workFolder();
  const QStringList need = {work, joinPath(work, "res"), joinPath(work, "bin"), joinPath(work, "templete"),
                            joinPath(work, "classes"), booksFolder()};
  for (const QString& d : need) {
    // Nothing is made where a link points: an existing folder is checked before anything else.
    const bool existed = QFileInfo(d).exists() || QFileInfo(d).isSymLink();
    // An existing path, even a dangling link, is only checked, never created.
    std::optional<QString> why = existed ? whyNotOwnFolder(d) : std::nullopt;
    if (!why && !existed) {
      // A failed mkpath, or a result that is not a folder, reports the path itself; a folder that
      // was made is still checked.
      if (!QDir().mkpath(d) || !QFileInfo(d).isDir()) why = d;
      else why = whyNotOwnFolder(d);
    }
    if (why) {
      if (error) *error = *why;
      return false;
    }
  }
  return true;
}

bool isReservedName(const QString& name) {
  // Compared without case, so "BOOKS" or "Book.DB" are refused too.
  static const QStringList reserved = {"0temp", "books", "0Vizivo", "book.db", "book.mdb",
                                       "qq.bup", "fenlo.bup"};
  for (const QString& r : reserved)
    if (name.compare(r, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool isPlainName(const QString& name) {
  if (name.isEmpty() || name == "." || name == "..") return false;
  return !name.contains('/') && !name.contains('\\') && !name.contains(QChar(0));
}

bool isSafeFileName(const QString& name) { return isPlainName(name) && !isReservedName(name); }

}  // namespace qelda
