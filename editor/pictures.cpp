/*
 * Reads, lists, inserts and deletes the numbered picture files and their notes in a res folder.
 * Listing walks the numbers from 1 and stops at the first missing picture, reading each note with
 * readUtf8. Each row carries a ListedItem, the note plus the picture's file identity, so that
 * deletePicture can check through listedPicture that the number still holds the picture the list
 * showed. insertPicture checks the source and the folder before writing anything, writes the note
 * before the picture, and removes what it wrote if a step fails.
 */
#include "pictures.h"

#include "bookproject.h"
#include "common/codepage.h"
#include "common/paths.h"
#include "common/replacefile.h"
#include "common/textfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>

#include <sys/stat.h>

namespace qelda {

namespace {

const QString kInsertFailed = QStringLiteral("插入图片失败");
const QString kDeleteFailed = QStringLiteral("删除失败!");

// A path is read only when stat says it names a regular file, so a folder or other non-regular
// path gives nullopt, just as a missing file does. Because stat follows links, a link to a regular
// file is read.
std::optional<QByteArray> regularFileBytes(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

// lstat does not follow links, so a symbolic link to a folder does not count as a real folder
// here.
bool isRealFolder(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

PictureResult failure(const QString& message) {
  PictureResult r;
  r.ok = false;
  r.message = message;
  return r;
}

// With an empty reason the message has two lines: the heading and the file.
QString insertFailed(const QString& file, const QString& reason) {
  return reason.isEmpty() ? QStringLiteral("%1\n%2").arg(kInsertFailed, file)
                          : QStringLiteral("%1\n%2\n%3").arg(kInsertFailed, file, reason);
}

QString deleteFailed(const QString& file, const QString& reason) {
  return QStringLiteral("%1\n%2\n%3").arg(kDeleteFailed, file, reason);
}

}  // namespace

QString readUtf8(const QString& path) {
  const std::optional<QByteArray> bytes = regularFileBytes(path);
  if (!bytes) return {};
  // Example: EF BB BF EF BB BF 41 loses both marks and decodes to "A".
  const QByteArrayView mark("\xEF\xBB\xBF");
  if (bytes->startsWith(mark)) {
    QByteArrayView text = QByteArrayView(*bytes).sliced(3);
    if (text.startsWith(mark)) text = text.sliced(3);
    // Any mark left is a character of the text.
    using Flag = QStringDecoder::Flag;
    // ConvertInitialBom keeps a third mark at the start as U+FEFF rather than dropping it.
    return QStringDecoder(QStringDecoder::Utf8, Flag::ConvertInitialBom | Flag::Stateless)(text);
  }
  return fromModifiedUtf8(*bytes);
}

QString readCodePageText(const QString& path) {
  const std::optional<QByteArray> bytes = regularFileBytes(path);
  return bytes ? cp936::decode(*bytes) : QString();
}

// Example: "a\r\nb\nc" gives 0, 3, 5. A trailing break adds a start equal to the text's size, for
// the empty last paragraph.
QList<qint64> paragraphStarts(const QString& text) {
  QList<qint64> starts{0};
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // CR LF is tested before a lone CR and skips its LF, so the pair makes one break.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      starts << i + 2;
      ++i;
    } else if (c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
      starts << i + 1;
    }
  }
  return starts;
}

NumberedGroup pictureGroup(const QString& resFolder, PictureKind kind) {
  if (kind == PictureKind::Illustration) return {resFolder, {{"", ".png"}, {"pic", ".txt"}}};
  return {resFolder, {{"select", ".png"}, {"select", ".txt"}}};
}

QString chapterNote(const QString& entry, const QString& description) { return entry + '*' + description; }

QString inTextNote(qint64 chapter, const QString& description, const QString& position) {
  return QString::number(chapter) + '*' + description + '~' + position;
}

NoteParts splitNote(const QString& note) {
  QString text = note;
  // A Chapter-form note ends in a zero byte, which reads back as U+0000. It is chopped here so
  // that it does not end up in the description.
  if (text.endsWith(QChar(0))) text.chop(1);
  const qsizetype star = text.indexOf('*');
  if (star < 0) return {QString(), text};
  return {text.left(star), text.mid(star + 1)};
}

QList<PictureRow> listPictures(const QString& resFolder, PictureKind kind) {
  const NumberedGroup group = pictureGroup(resFolder, kind);
  QList<PictureRow> rows;
  // A gap in the numbers hides every later picture. A missing note reads as empty text and still
  // gives a row.
  for (qint64 n = 1; pathExists(group.leading(n)); ++n) {
    const QString note = readUtf8(group.path(1, n));
    PictureRow row;
    row.name = QString::number(n) + ".png";
    row.listed = {note, fileIdentity(group.leading(n))};
    if (kind == PictureKind::Illustration) {
      const NoteParts parts = splitNote(note);
      row.chapter = parts.chapter;
      row.description = parts.description;
    } else {
      // Background notes are not split at "*": the whole note is the description.
      row.description = note.endsWith(QChar(0)) ? note.chopped(1) : note;
    }
    rows << row;
  }
  return rows;
}

QStringList workChapterLabels(const QString& resFolder) {
  QStringList labels;
  for (qint64 k = 1;; ++k) {
    const QString path = joinPath(resFolder, "title" + QString::number(k) + ".txt");
    if (!pathExists(path)) break;
    labels << readUtf8(path);
  }
  return labels;
}

std::optional<ListedItem> listedPicture(const QString& resFolder, PictureKind kind, qint64 n) {
  const NumberedGroup group = pictureGroup(resFolder, kind);
  // Without the picture file this gives nullopt, even when a note for n remains.
  const std::optional<FileIdentity> file = fileIdentity(group.leading(n));
  if (!file) return std::nullopt;
  return ListedItem{readUtf8(group.path(1, n)), file};
}

std::optional<QString> bookResFolder(const QString& name) {
  if (!isUsableBookName(name) || projectFolderState(name) != FolderState::RealFolder) return std::nullopt;
  const QString res = joinPath(bookProjectFolder(name), "res");
  if (!isRealFolder(res)) return std::nullopt;
  return res;
}

PictureResult insertPicture(const QString& resFolder, PictureKind kind, const QString& note, NoteForm form,
                            const QString& source) {
  {
    // The probe open tests readability before anything is written. The file closes when this block
    // ends.
    struct stat st;
    QFile probe(source);
    if (::stat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
      return failure(insertFailed(source, QStringLiteral("不是可读的文件")));
    if (!probe.open(QIODevice::ReadOnly)) return failure(insertFailed(source, probe.errorString()));
  }
  if (!isRealFolder(resFolder)) return failure(insertFailed(resFolder, QStringLiteral("文件夹不存在")));

  const NumberedGroup group = pictureGroup(resFolder, kind);
  const qint64 n = firstFreeNumber(group);
  const QString picture = group.path(0, n);
  const QString notePath = group.path(1, n);

  // A note left for a free number belongs to no picture: it is replaced.
  if (pathExists(notePath) && !QFile::remove(notePath))
    return failure(insertFailed(notePath, QStringLiteral("无法替换旧的说明文件")));

  QString error;
  bool written = false;
  switch (form) {
    case NoteForm::Chapter: {
      const WriteResult w = saveToUTF(note, notePath, Durability::Synced);
      written = w.ok;
      error = w.error;
      break;
    }
    case NoteForm::InText: {
      const WriteResult w = saveToMF(note, notePath, Durability::Synced);
      // Success also requires the note file to exist after the write.
      written = w.ok && pathExists(notePath);
      error = w.error;
      break;
    }
    case NoteForm::StoredBook: {
      const FileResult w = writeUtf8WithBom(notePath, note, true);
      written = w.ok;
      error = w.error;
      break;
    }
  }
  // Removing the note keeps number n free of a note that belongs to no picture.
  if (!written) {
    QFile::remove(notePath);
    return failure(insertFailed(notePath, error));
  }
  // The picture is copied last. Since the lists and listedPicture look for the picture file, n
  // shows up only once both files are in place. A note left behind by a stop before this point is
  // replaced by the next insert.
  const WriteResult copied = copyFile(source, picture, Durability::Synced);
  if (!copied) {
    QFile::remove(picture);
    QFile::remove(notePath);
    return failure(insertFailed(QStringLiteral("%1 → %2").arg(source, picture), copied.error));
  }
  PictureResult r;
  r.number = n;
  return r;
}

PictureResult deletePicture(const QString& resFolder, PictureKind kind, qint64 k,
                            const std::optional<ListedItem>& shown) {
  // Without `shown` no check is made. listChanged lets the window tell a stale list apart from a
  // failed deletion.
  if (shown && !stillListed(*shown, listedPicture(resFolder, kind, k))) {
    PictureResult r = failure(listChangedElsewhere(kDeleteFailed, ListKind::Pictures));
    r.listChanged = true;
    return r;
  }
  // The picture, its note and the renumbering of the later ones as one result: a folder in a
  // file's place refuses it before anything goes, and a crash on the way is put right by the
  // next run in this folder.
  const RenumberResult moved = deleteAndRenumber({pictureGroup(resFolder, kind)}, k, resFolder);
  // moved.failed names the path the deletion or renumbering stopped at.
  if (!moved) return failure(deleteFailed(moved.failed, moved.error));
  PictureResult r;
  r.number = k;
  return r;
}

}  // namespace qelda
