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

// After every file of number n has been deleted: for k = n+1, n+2, … as long as the leading
// file of k exists, renames each member from k to k-1 in the group's order. A member that is
// missing is passed over; a rename never replaces an existing file, and the first one that
// fails ends the renumbering.
RenumberResult renumberAfterDelete(const NumberedGroup& group, qint64 n);

}  // namespace qelda
