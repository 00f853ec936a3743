#pragma once
// The program folder, the writable folder and the fixed folders inside them.
#include <QString>

namespace qelda {

// Joins a folder and a name with exactly one '/' between them. Only '/' is a separator.
QString joinPath(const QString& folder, const QString& name);

// The folder of the running program (read-only data: 0Vizivo, fenlo.bup, help).
// QELDA_HOME overrides it for every program of the set.
QString programFolder();

// Where the programs write: the program folder when it is writable,
// otherwise $XDG_DATA_HOME/qelda (~/.local/share/qelda).
QString writableFolder();

QString templateFolder();   // <program>/0Vizivo
QString workFolder();       // <writable>/0temp
QString booksFolder();      // <writable>/books
QString homeFolder();       // $HOME, the stand-in for "c:\"

// Creates 0temp (with res, bin, templete, classes) and books when missing.
// Returns false when one of them could not be made or is a symbolic link (`error` names it).
bool ensureWorkFolders(QString* error = nullptr);

// Names the program folder uses itself; never a book or file name typed by the user.
bool isReservedName(const QString& name);

// A name that can stand as one file or folder name: not empty, not "." or "..", no '/',
// '\\' or NUL.
bool isPlainName(const QString& name);

// A name typed by the user that becomes a file or folder name in the program folder: a plain
// name that is not one of the program folder's own names.
bool isSafeFileName(const QString& name);

}  // namespace qelda
