#pragma once
// Merging txt files: each source's lines, each followed by CR LF, then one more CR LF, appended
// to the target in list order. The target is only ever appended to.
#include "common/listedfile.h"

#include <QList>
#include <QString>

namespace qelda::merge {

struct MergeResult {
  bool ok = true;
  QString failedFile;  // the source that could not be read or the target that could not be written
  QString error;       // the system's reason
  int merged = 0;      // sources appended before the failure (all of them on success)
  int listed = 0;      // sources in the list
  QString failedSource;  // the source whose text was not appended (the one after the merged ones)
  bool targetFailed = false;  // failedFile is the target (it could not be written), not the source
  explicit operator bool() const { return ok; }
};

// Appends every source to `target` in order (the target is created when missing). Sources are
// read streaming, a line at a time; a source that is the target itself is read whole before
// its text is appended. On the first source that cannot be read or the first failed write the
// merge stops: what earlier sources appended stays, nothing of the failing source does. The
// target is written through to the disk before success; where that fails, the whole merge is
// taken back and the failure names the target.
MergeResult mergeFiles(const QList<ListedFile>& sources, const QString& target);

// The message for a failed merge: the fixed text; how many of the listed files are appended and
// which one is not; the file that could not be read or written; the reason.
QString failureMessage(const MergeResult& result);

}  // namespace qelda::merge
