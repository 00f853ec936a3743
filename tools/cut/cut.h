#pragma once
// Cutting a txt file into numbered parts of a fixed number of characters. Counting follows the
// decoded text read as lines, each followed by CR LF: a character of code page 936 (or an
// undefined byte sequence) counts 1, every line end 2, whether it is CR LF, a lone CR, a lone LF
// or the missing end of the last line. Each part carries the source's own bytes of its
// characters (none for a line end the source lacks), followed by CR LF: without that CR LF the
// parts, joined, give the source back exactly. Part k is <folder>/<base name><k>.txt; a part is
// appended to an existing file. A cut is all or nothing: the part files change only when every
// part has been written (see partfiles.h).
#include <QString>

#include <optional>

namespace qelda::cut {

// The characters per part typed by the user: a whole number from 1 up, or nothing.
std::optional<qint64> parsePartSize(const QString& text);

// <folder>/<base><k>.txt, with exactly one '/' after the folder.
QString partPath(const QString& folder, const QString& base, int k);

struct CutRequest {
  QString source;    // the file to cut
  QString folder;    // where the parts go
  QString partSize;  // characters per part, as typed
  QString baseName;  // the part files' name before the number
};

enum class Outcome { Done, NoSource, NoFolder, BadPartSize, BadBaseName, Unreadable, TooShort, Unwritable };

struct CutResult {
  Outcome outcome = Outcome::Done;
  QString file;   // the file that could not be read or written
  QString error;  // the system's reason
  int parts = 0;  // part files written (none after a failure)
  int notRestored = 0;  // after a failure: part files that could not be put back as they were
  bool changed = false;  // after a failure: every part file is new, not known to be on the disk
};

// Checks the request, then cuts. Every refusal comes before anything is written, and a failure
// leaves every part file as it was. The source is read as it was when the cut began, so a
// source that is itself one of the part files is cut whole and then has its part appended.
CutResult cutFile(const CutRequest& request);

// The message for the user; empty after a successful cut.
QString message(const CutResult& result);

}  // namespace qelda::cut
