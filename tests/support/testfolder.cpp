#include "testfolder.h"

#include "common/codepage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace qelda::test {

TestFolder::TestFolder(bool withData) {
  oldHome_ = qgetenv("HOME");
  oldQeldaHome_ = qgetenv("QELDA_HOME");
  qputenv("QELDA_HOME", QFile::encodeName(dir_.path()));
  QDir().mkpath(home());
  qputenv("HOME", QFile::encodeName(home()));
  if (withData) copyTree(QStringLiteral(QELDA_BIN_DIR "/0Vizivo"), file("0Vizivo"));
}

TestFolder::~TestFolder() {
  // Names that are not UTF-8 have no QString form: remove the tree by its bytes first.
  std::error_code ec;
  std::filesystem::remove_all(QFile::encodeName(dir_.path()).toStdString(), ec);
  qputenv("HOME", oldHome_);
  if (oldQeldaHome_.isEmpty()) qunsetenv("QELDA_HOME");
  else qputenv("QELDA_HOME", oldQeldaHome_);
}

QString TestFolder::home() const { return dir_.path() + "/_home"; }

QString TestFolder::file(const QString& relative) const { return dir_.path() + '/' + relative; }

QString TestFolder::write(const QString& relative, const QByteArray& bytes) const {
  const QString p = file(relative);
  QDir().mkpath(QFileInfo(p).absolutePath());
  QFile f(p);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
  return p;
}

QByteArray readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void writeRawName(const QString& folder, const QByteArray& rawName, const QByteArray& bytes) {
  QDir().mkpath(folder);
  const QByteArray path = QFile::encodeName(folder) + '/' + rawName;
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  const bool ok = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
  ::close(fd);
  if (!ok) std::abort();
}

QByteArray gbk(const QString& text) { return cp936::encode(text); }

QMap<QString, QByteArray> treeBytes(const QString& folder) {
  QMap<QString, QByteArray> tree;
  const QDir root(folder);
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    const QFileInfo& fi = it.fileInfo();
    QByteArray& value = tree[root.relativeFilePath(p)];
    if (fi.isSymLink()) value = "-> " + QFile::encodeName(fi.symLinkTarget());
    else if (fi.isDir()) value = "<folder>";
    else if (fi.isFile()) value = readBytes(p);
    else value = "<special>";  // a pipe or a device, never opened
  }
  return tree;
}

bool copyTree(const QString& from, const QString& to) {
  QDir src(from);
  if (!src.exists()) return false;
  QDir().mkpath(to);
  QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    const QString rel = src.relativeFilePath(p);
    if (it.fileInfo().isDir()) QDir().mkpath(to + '/' + rel);
    else QFile::copy(p, to + '/' + rel);
  }
  return true;
}

}  // namespace qelda::test
