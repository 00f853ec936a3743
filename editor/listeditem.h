#pragma once
// A list of numbered items (chapters, pictures) shows what their files held when it was read.
// Another window, or another qelda on the same folder, may have deleted, renumbered or replaced
// them since. A command on the list's entry i acts on number i+1 only while that number still
// holds the entry the list shows: the same text, in the same file. Renumbering renames a file
// and keeps it the same file; a replaced or new file is another one, also when it got the inode
// number of a file deleted just before (file systems hand those out again at once).
#include <QMetaType>
#include <QString>

#include <optional>

namespace qelda {

struct FileIdentity {
  quint64 device = 0;
  quint64 inode = 0;
  // What the file system gives a file when it is made and keeps through renames: its birth
  // time in nanoseconds and its inode generation (each 0 where the file system has none).
  qint64 birthNs = 0;
  quint32 generation = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what stands at `path` (a link is not followed); nullopt when nothing does.
std::optional<FileIdentity> fileIdentity(const QString& path);

// What a list shows of one numbered item.
struct ListedItem {
  QString text;                      // the chapter's label, the picture's note
  std::optional<FileIdentity> file;  // the file that held it when the list was read
};

// True while `now` (what the number holds now; nullopt: nothing) is the item `shown`.
bool stillListed(const ListedItem& shown, const std::optional<ListedItem>& now);

enum class ListKind { Chapters, Pictures };

// The failure message of a command refused because its list no longer shows the files: the
// command's own failure text, and why on a second line.
QString listChangedElsewhere(const QString& failure, ListKind kind);

}  // namespace qelda

Q_DECLARE_METATYPE(qelda::ListedItem)
