#pragma once
// A temporary program folder for one test: QELDA_HOME and HOME point into it, and the
// shipped data (0Vizivo) is copied in when asked.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace qelda::test {

class TestFolder {
 public:
  explicit TestFolder(bool withData = false);
  ~TestFolder();

  QString path() const { return dir_.path(); }          // the program folder
  QString home() const;                                 // $HOME for the test
  QString file(const QString& relative) const;          // path below the program folder

  // Writes bytes to a path below the program folder (creating folders); returns the path.
  QString write(const QString& relative, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
  QByteArray oldHome_, oldQeldaHome_;
};

QByteArray readBytes(const QString& path);
// Writes a file whose name is given as raw bytes (a name made on Windows in code page 936)
// into `folder`, creating the folder.
void writeRawName(const QString& folder, const QByteArray& rawName, const QByteArray& bytes);
QByteArray gbk(const QString& text);  // text in code page 936

// Everything below a folder, for "nothing changed": each entry's relative path with its bytes
// (a folder as "<folder>", a link as "-> " and its target, a pipe or device as "<special>"),
// hidden ones included, links not followed. Empty when the folder is missing.
QMap<QString, QByteArray> treeBytes(const QString& folder);

// Copies a folder tree (used to bring the shipped data into a test folder).
bool copyTree(const QString& from, const QString& to);

}  // namespace qelda::test
