/*
 * Formats the two kinds of list entry and reads them back. parseEntry anchors its pattern at the
 * end, so only the last bracketed size counts.
 */
#include "txtlistentry.h"

#include <QRegularExpression>

namespace qelda {

QString browsedEntry(const QString& fileName, qint64 sizeBytes) {
  // The lower-casing covers the file name too.
  return (fileName + '(' + QString::number(sizeBytes) + QStringLiteral("字节)")).toLower();
}

QString refreshedEntry(const QString& fileName, qint64 sizeBytes) {
  // Integer division: an entry for 123 bytes shows 61.
  return fileName + '(' + QString::number(sizeBytes / 2) + QStringLiteral("字)");
}

std::optional<ParsedEntry> parseEntry(const QString& entry) {
  // Example: "a(1).txt(12字节)" matches "(12字节)", which gives fileName "a(1).txt", baseName "a(1)"
  // and number 12.
  static const QRegularExpression tail(QStringLiteral("\\((\\d+)字节?\\)$"));
  const QRegularExpressionMatch m = tail.match(entry);
  if (!m.hasMatch()) return std::nullopt;
  ParsedEntry p;
  p.fileName = entry.left(m.capturedStart());
  if (!p.fileName.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) return std::nullopt;
  p.baseName = p.fileName.left(p.fileName.size() - 4);
  bool ok = false;
  p.number = m.captured(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return p;
}

}  // namespace qelda
