#pragma once
// Saving dropped text as a txt file: the text in code page 936 with CR LF line ends and one
// more CR LF after it, either under a name the user chose (replacing an older file) or, in
// automatic mode, under the first free numbered name in a folder (never replacing anything).
#include <QByteArray>
#include <QString>

namespace qelda::drag {

// What code page 936 cannot hold of a text.
struct TextCheck {
  qsizetype unmappable = 0;   // characters that will be written as '?'
  QString firstUnmappable;    // the first of them
};

TextCheck checkText(const QString& text);

// The question put before a text with characters the code page cannot hold is saved;
// empty when there are none.
QString unmappableQuestion(const TextCheck& check);

// The bytes of the saved file: the text in code page 936, every line end (CR LF, a lone CR, a
// lone LF) as CR LF, then CR LF.
QByteArray fileBytes(const QString& text);

// The file a save writes: <folder>/<name>.txt, one '/' between them.
QString targetPath(const QString& folder, const QString& name);

// The folder the save window proposes: MyQelda in the user's home.
QString defaultFolder();

// Why the folder and name typed into the save window cannot be used, or empty when they can:
// the folder must exist, the name must be a plain file name.
QString refusal(const QString& folder, const QString& name);

// refusal(), after making the proposed folder when `folder` is it (the user kept the proposal),
// it is missing and `name` can be saved in it; a folder the user typed is never made. Also
// why the proposed folder could not be made.
QString prepareSave(const QString& folder, const QString& name);

struct SaveResult {
  bool ok = true;
  QString path;   // the file written, or the one that could not be
  QString error;  // the system's reason
  explicit operator bool() const { return ok; }
};

// Writes the file of `text` (as fileBytes) to `path`, replacing an older file only once the new
// one is whole and on the disk: a failed write leaves the older file as it was. Only a regular
// file is replaced, never a folder or a device.
SaveResult replaceFile(const QString& path, const QString& text);

// Writes the file of `text` as <folder>/<base><k>.txt for the smallest k >= 1 that is free,
// creating it so that nothing that appears meanwhile is replaced. A failed write leaves no file.
SaveResult saveNumbered(const QString& folder, const QString& base, const QString& text);

// The message for a failed save: the fixed text, the file and the reason.
QString failureMessage(const SaveResult& result);

}  // namespace qelda::drag
