#pragma once
// Writers of the book's text files and the marker filler of the templates.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qelda {

class ListedFile;

// Whether a file the programs write is written through to the disk before it is done (for a
// replacement: before it takes the target's name).
enum class Durability {
  Cached,  // a file of the working folder, made again by the next compile
  Synced,  // a file the user keeps: written through first, so that a card pulled or power lost
           // right after "完成" cannot leave an empty or short file under the name
};

// The byte form of saveToMF: Java's modified UTF-8. Units 1..127 one byte; U+0000 and
// U+0080..U+07FF two bytes; every other UTF-16 unit (surrogate halves included) three bytes.
QByteArray modifiedUtf8(const QString& text);

// Decodes what modifiedUtf8 writes (our own reader of those files).
QString fromModifiedUtf8(const QByteArray& bytes);

// True when every unit of `text` is below 0x80.
bool isAscii(const QString& text);

struct WriteResult {
  bool ok = true;
  QString error;  // what went wrong, for the caller's message
  explicit operator bool() const { return ok; }
};

// The message shown when `path` could not be written, with the reason.
QString writeFailure(const QString& path, const QString& reason);
// The message shown when `path` could not be read, with the reason.
QString readFailure(const QString& path, const QString& reason);

// The system's own reason for the last failed call ("No space left on device").
WriteResult lastSystemError();

// Writes every byte to an open file; a failure carries the system's reason.
WriteResult writeAll(int fd, const char* data, qint64 size);

// The folder a path names its file in: "." for a bare name, "/" for a file at the root.
QByteArray folderOf(const QByteArray& path);

// Writes a folder's entries (names made, renamed, removed) through to the disk. A file system
// that cannot sync a folder (it says so with EINVAL or ENOTSUP) keeps its entries by other
// means, and a folder this process may not open is left to its owner: neither is a failure. An
// error of the disk is one, with the system's reason.
WriteResult syncFolderEntries(const QByteArray& folder);

// Writes the whole file, replacing an older one. A failure is reported and leaves no
// half-written file behind. Synced: written through to the disk before it is closed (a file
// the user keeps).
WriteResult writeFile(const QString& path, const QByteArray& bytes, Durability durability = Durability::Cached);

// The text in modified UTF-8, nothing else. An empty text writes nothing and leaves an
// existing target as it is.
WriteResult saveToMF(const QString& text, const QString& path, Durability durability = Durability::Cached);

// As saveToMF, followed by one zero byte.
WriteResult saveToUTF(const QString& text, const QString& path, Durability durability = Durability::Cached);

// Fills the markers of a template in turn: each fill() replaces the first marker still left
// in the template's own text, so a marker character inside a value put in earlier is never
// taken for a marker.
class MarkerFiller {
 public:
  explicit MarkerFiller(QString templateText) : text_(std::move(templateText)) {}
  // False when the template holds no further marker of that kind.
  bool fill(QChar marker, const QString& value);
  QString text() const;

 private:
  struct Filled {
    qsizetype at;      // position in text_
    QString value;
  };
  QString text_;               // the template; filled markers are kept as they were
  QList<Filled> filled_;       // which markers have been filled, in text order
};

// Reads a whole text file in code page 936 as lines, each followed by CR LF (the last one
// too), as the compile reads its templates. nullopt when the file cannot be read.
std::optional<QString> readTemplateLines(const QString& path, QString* error = nullptr);

// Copies a file byte for byte, replacing an older target through a FileReplacement
// (replacefile.h); the target appears whole or not at all. A failure carries the system's reason.
WriteResult copyFile(const QString& from, const QString& to, Durability durability = Durability::Cached);
// The same for a listed file, opened by its own name bytes.
WriteResult copyFile(const ListedFile& from, const QString& to);

// As copyFile, from a file already open for reading (read from its current offset).
WriteResult copyDescriptor(int fd, const QString& to, Durability durability = Durability::Cached);

}  // namespace qelda
