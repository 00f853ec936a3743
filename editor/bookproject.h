#pragma once
// A book project: its folder <writable folder>/<name>, the name rule, the files the wizard
// writes there, and the chapters (each one twice: UTF-8 for the book, code page 936 for the
// editor).
#include "bookdatabase.h"
#include "common/numbering.h"
#include "listeditem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qelda {

// <writable folder>/<name>
QString bookProjectFolder(const QString& name);

// True when the name may name a book project folder: a safe file name that is none of the
// program's own files, no hidden name, and no name a book's own pictures use.
bool isUsableBookName(const QString& name);

// The message for a name that cannot be used.
QString unusableNameMessage();

// The first character (a whole surrogate pair where there is one) that code page 936 cannot
// hold; nullopt when it holds the whole text.
std::optional<QString> unsavableCharacter(const QString& text);
QString unsavableMessage(const QString& character);

// Text boxes give LF; the files and counts use CR LF. And back for showing.
QString withCrLf(const QString& boxText);
QString forTextBox(const QString& text);

// Writes EF BB BF and the UTF-8 form of the text. `createOnly`: fails when the file exists.
// A failed write leaves no file behind (and never removes one it did not create).
struct FileResult {
  bool ok = true;
  QString error;
  explicit operator bool() const { return ok; }
};
FileResult writeUtf8WithBom(const QString& path, const QString& text, bool createOnly);
// Writes the bytes into a new file only.
FileResult writeNewFile(const QString& path, const QByteArray& bytes);

// What the first step of the wizard was given.
struct NewBook {
  QString name, title, author, remark;
  bool password = false;
  QString pass1, pass2;
  bool midp2 = false;
};

// The checks of the first step that need nothing on disk, in order: the name's first
// character, missing fields, the passwords, the name rule, texts the code page cannot hold.
// The refusal's text, or nullopt.
std::optional<QString> refuseNewBook(const NewBook& book);

// The template copies of a new project, in copying order: {from, to}.
QList<std::pair<QString, QString>> projectTemplates(const QString& name, bool midp2);

// What stands at a project's path.
enum class FolderState { Missing, RealFolder, Other };
FolderState projectFolderState(const QString& name);

// Removes a project folder with everything in it. Only a real folder directly in the writable
// folder is removed; a missing one counts as removed. `perEntry` runs after every entry.
enum class RemoveResult { Removed, Missing, NotAFolder, Failed };
RemoveResult removeProjectFolder(const QString& name, const std::function<void()>& perEntry = {});

// Makes the project: folders, password, templates, manifest, title files, then its database
// row. Nothing of that name may exist yet. On failure everything this call made is removed
// and the message (naming the file) is returned.
std::optional<QString> createBookProject(const NewBook& book);

// The label of a chapter: title, " 字数:" and the body's length (CR LF counts 2).
QString chapterLabel(const QString& title, const QString& body);
// The label after an edit: the old entry up to and including its last ":", then the count.
QString rebuiltLabel(const QString& oldEntry, const QString& body);

// An entry without the CR LF that reopened entries end in, for showing.
QString shownEntry(const QString& entry);

struct ChapterResult {
  bool ok = true;
  QString error;
  bool listChanged = false;  // refused: the chapter the list shows is no longer where it shows it
  qint64 number = 0;
  QString label;
  std::optional<FileIdentity> file;  // the chapter's title file as written
  explicit operator bool() const { return ok; }
};

class BookChapters {
 public:
  explicit BookChapters(const QString& name);

  QString folder() const { return folder_; }
  NumberedGroup resGroup() const;
  NumberedGroup gbGroup() const;

  // Adds the next chapter: all four files or none of them. A failure names the system's reason.
  ChapterResult add(const QString& title, const QString& body) const;
  // The body of chapter n as stored (without the final CR LF the code page copy ends in).
  std::optional<QString> body(qint64 n) const;
  // What chapter n is now, as a list shows it: its label (without a final CR LF) and its code
  // page title file; nullopt when it has none or it cannot be read.
  std::optional<ListedItem> listed(qint64 n) const;
  // The chapter the list shows at number n: its entry as kept and the file it was read from.
  static ListedItem shown(const QString& entry, const std::optional<FileIdentity>& file);
  // The title file of chapter n, for a list entry read from it or written just now.
  std::optional<FileIdentity> titleFile(qint64 n) const;
  // The number the chapter `shown` stands at now, found by its title file: `hint` when that
  // still holds it, else wherever deletes elsewhere moved it; nullopt when it is gone (deleted,
  // or its files replaced by an edit elsewhere).
  std::optional<qint64> numberOf(const ListedItem& shown, qint64 hint = 0) const;
  // Replaces the body of the chapter `shown` (listed at number n), wherever it stands now; the
  // result's number says where. When the chapter is gone nothing is written and the result says
  // so (with listChanged set, so that the list is read again). Its label is rebuilt from the
  // shown entry. On failure the old chapter stays whole.
  ChapterResult edit(qint64 n, const ListedItem& shown, const QString& body) const;
  // Deletes chapter n and renumbers the later ones in both groups. With `shown` (the list's
  // entry of that chapter), deletes only while number n still holds it: when the chapter's
  // files are gone, or another chapter holds its number now, nothing is deleted and the result
  // says the list changed.
  ChapterResult remove(qint64 n, const std::optional<ListedItem>& shown = std::nullopt) const;

  // The book title: the first line of jardir/jartitle.txt.
  std::optional<QString> title() const;
  // The chapter entries from the code page title files, each ending in CR LF, up to the first
  // missing number.
  std::optional<QStringList> entries() const;

 private:
  QString folder_;
};

}  // namespace qelda
