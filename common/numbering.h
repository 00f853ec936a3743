#pragma once
// Numbered items (chapters, pictures, saved texts): each is a group of files that carry the
// item's number in their names, numbered from 1 without gaps. The first file of a group leads:
// its existence alone says whether a number is in use.
#include <QList>
#include <QString>

namespace qelda {

struct NumberedName {
  QString prefix;  // before the number, e.g. "title"
  QString suffix;  // after it, e.g. ".txt"
};

struct NumberedGroup {
  QString folder;
  QList<NumberedName> names;  // the leading name first, then the rest in renaming order

  // The path of member `member` for number `n`: decimal digits, no sign, no leading zeros.
  QString path(qsizetype member, qint64 n) const;
  QString leading(qint64 n) const { return path(0, n); }
};

// True when something (a file, a folder, even a dangling link) stands at exactly this path.
bool pathExists(const QString& path);

// The smallest number from 1 upward whose leading file does not exist.
qint64 firstFreeNumber(const NumberedGroup& group);

struct RenumberResult {
  bool ok = true;
  QString failed;  // the file that could not be renamed
  QString error;
  explicit operator bool() const { return ok; }
};

// Deletes every file of number n of each group and renumbers the later ones: for k = n+1, n+2, …
// as long as the group's leading file of k exists, each member is renamed from k to k-1 in the
// group's order (a missing member is passed over). One result through a save record in
// `recordFolder` (saverecord.h): a crash at any point is put right by the next recovery of that
// folder, wholly before or wholly after. A rename that would replace a file, and a folder in
// place of a file of number n, are refused before anything changes, naming that file.
RenumberResult deleteAndRenumber(const QList<NumberedGroup>& groups, qint64 n, const QString& recordFolder);

}  // namespace qelda
