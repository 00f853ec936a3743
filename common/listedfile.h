#pragma once
// A file found by listing a folder. File names on Linux are bytes: a text unpacked from an
// archive made on Windows carries its name in code page 936, which is not valid UTF-8. Such a
// name is shown decoded from the code page, and the file is always opened by the name's own
// bytes, never by a path rebuilt from the shown text.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

class QFile;

namespace qelda {

class ListedFile {
 public:
  ListedFile() = default;
  // A name as the folder listing gave it.
  ListedFile(const QString& folder, const QByteArray& rawName);
  // A file known by its full path (a file dialog, a typed path): the name's bytes are those the
  // system makes of the path.
  static ListedFile fromPath(const QString& path);

  bool isNull() const { return rawName_.isEmpty(); }
  const QString& folder() const { return folder_; }
  const QByteArray& rawName() const { return rawName_; }
  // The name as the user sees it.
  const QString& name() const { return name_; }
  // The folder and the shown name, for lists and messages.
  QString shownPath() const;
  // The path's bytes as the system opens them.
  QByteArray nativePath() const;

  // Opens the file read-only by its own bytes. Returns the descriptor (the caller closes it or
  // hands it on), or -1 with the reason in `error`. Anything but a regular file is refused.
  int openDescriptor(QString* error = nullptr) const;
  // Opens the file read-only into `file`, which then owns the descriptor.
  bool open(QFile& file, QString* error = nullptr) const;
  // The size in bytes when the file can be opened for reading; nullopt (with the reason) when not.
  std::optional<qint64> readableSize(QString* error = nullptr) const;

  friend bool operator==(const ListedFile& a, const ListedFile& b) {
    return a.folder_ == b.folder_ && a.rawName_ == b.rawName_;
  }

 private:
  QString folder_;
  QByteArray rawName_;
  QString name_;
};

// The shown form of a file name's bytes: UTF-8 when they are valid UTF-8, otherwise code page 936.
QString decodeFileName(const QByteArray& rawName);

// The regular files of `folder` whose names end in ".txt" in any letter case, hidden ones
// included, links not followed, sorted by shown name without regard to case.
QList<ListedFile> listTxtFiles(const QString& folder);

}  // namespace qelda

Q_DECLARE_METATYPE(qelda::ListedFile)
