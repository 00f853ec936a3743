#pragma once
// The text of one entry of the txt list, and reading it back.
#include <QString>

#include <optional>

namespace qelda {

// "name(123字节)", the whole entry lower-cased: the form after browsing.
QString browsedEntry(const QString& fileName, qint64 sizeBytes);

// "Name(61字)": the size halved and rounded down, case kept: the form after refreshing.
QString refreshedEntry(const QString& fileName, qint64 sizeBytes);

struct ParsedEntry {
  QString fileName;  // up to and including ".txt"
  QString baseName;  // the file name less ".txt"
  qint64 number = 0; // the listed size: bytes after browsing, half of them after refreshing
};

// Reads an entry back. The size is the number in the last "(<digits>字节)" or "(<digits>字)",
// so a file name that itself holds ".txt(" or brackets still reads back whole.
std::optional<ParsedEntry> parseEntry(const QString& entry);

}  // namespace qelda
