#pragma once
// Illustrations and background pictures of a book: numbered picture files with their notes in
// a book's res folder (the working folder's, or a stored book's), the notes' three forms and
// the readers of the text files the picture windows show.
#include "common/numbering.h"
#include "listeditem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qelda {

// A text file as our UTF-8 writers write it: standard UTF-8 after EF BB BF, else modified
// UTF-8. An empty path, or one that names no regular file, gives the empty text. A second
// EF BB BF right after the first is a mark too (a file marked again by another editor) and is
// dropped; a later one stays as U+FEFF. Either way a byte that starts no well-formed sequence
// reads as one U+FFFD, and reading goes on at the next byte.
QString readUtf8(const QString& path);
// The same for a text in code page 936 (a chapter's body).
QString readCodePageText(const QString& path);

// Where each paragraph of the text starts, as a text box splits it: at CR LF, a lone CR, LF and
// the paragraph and frame marks. The first starts at 0.
QList<qint64> paragraphStarts(const QString& text);

enum class PictureKind { Illustration, Background };

// <n>.png, pic<n>.txt for illustrations; select<n>.png, select<n>.txt for backgrounds.
NumberedGroup pictureGroup(const QString& resFolder, PictureKind kind);

// How a note is written.
enum class NoteForm {
  Chapter,     // modified UTF-8 and one zero byte
  InText,      // modified UTF-8, nothing appended
  StoredBook,  // EF BB BF and UTF-8; a new file only
};

// "entry*description"
QString chapterNote(const QString& entry, const QString& description);
// "k*description~position"
QString inTextNote(qint64 chapter, const QString& description, const QString& position);

// A note read back: split at its first "*". Without one the chapter part is empty and the whole
// text is the description. A trailing zero character is not part of either.
struct NoteParts {
  QString chapter;
  QString description;
};
NoteParts splitNote(const QString& note);

// One row of a picture list: "<n>.png" and what its note says.
struct PictureRow {
  QString name;
  QString chapter;      // illustrations only
  QString description;
  ListedItem listed;    // which picture the row shows
};
QList<PictureRow> listPictures(const QString& resFolder, PictureKind kind);

// The chapter labels of the working folder: title<k>.txt for k = 1, 2, … up to the first gap.
QStringList workChapterLabels(const QString& resFolder);

// The res folder of a stored book, when the book's name is usable and its folder and res are
// real folders; nullopt otherwise.
std::optional<QString> bookResFolder(const QString& name);

// What picture n is now, as a list shows it: its note as read and its picture file; nullopt when
// there is no picture n.
std::optional<ListedItem> listedPicture(const QString& resFolder, PictureKind kind, qint64 n);

struct PictureResult {
  bool ok = true;
  bool listChanged = false;  // refused: the number no longer holds the picture the list shows
  qint64 number = 0;
  QString message;  // what to show on failure
  explicit operator bool() const { return ok; }
};

// Writes the note and copies the picture under the first free number. Either both files are
// in place, or nothing this call wrote is left.
PictureResult insertPicture(const QString& resFolder, PictureKind kind, const QString& note, NoteForm form,
                            const QString& source);

// Deletes picture k and its note, then moves the later ones down by one. With `shown` (the
// list's row of that picture), only while number k still holds it: otherwise nothing is
// deleted and the result says the list changed.
PictureResult deletePicture(const QString& resFolder, PictureKind kind, qint64 k,
                            const std::optional<ListedItem>& shown = std::nullopt);

}  // namespace qelda
