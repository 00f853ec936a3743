#pragma once
// Replacing a file the user keeps (a JAR, a JAD, a part, an executable book, a saved text, a
// chapter file). The new content is written under a short temporary name in the target's own
// folder and renamed over the target only when it is complete: until then the older file stays
// as it was, and a failure removes the temporary file and nothing else. This is the only way the
// programs replace such a file.
#include "textfiles.h"

#include <QByteArray>
#include <QString>

namespace qelda {

class FileReplacement {
 public:
  explicit FileReplacement(QString target);
  ~FileReplacement();  // an unfinished or uncommitted replacement removes its temporary file
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the temporary file. Refuses a target that is a folder, a device or a pipe: only a
  // regular file (or a link to one) is ever replaced.
  WriteResult open() { return open(nullptr); }
  // As open(), the older file's bytes (when there is one) starting the new content: a file that
  // is appended to.
  WriteResult openAppending();
  WriteResult write(const char* data, qint64 size);
  WriteResult write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
  // Writes over bytes written before, at `at` from the start (a header filled in once the data
  // after it is out); the next write() still goes on at the end.
  WriteResult writeAt(const char* data, qint64 size, qint64 at);
  // Writes the rest of an open file, from its current offset.
  WriteResult copyFrom(int fd);
  // The whole of `source` as the new content: a hard link to it where both share a file system
  // (no second copy of the bytes), a copy otherwise. Instead of open() and write().
  WriteResult takeFrom(const QString& source);
  // Completes the new file under its temporary name (mode from the umask, closed).
  WriteResult finish();
  // Writes the new content through to the disk, so that a crash right after the commit cannot
  // leave an empty file where the older one was. Before finish().
  WriteResult sync();
  // Renames the finished file over the target (finishing it first when needed).
  WriteResult commit();
  // As commit(), but only while no file of the target's name exists: an existing file is never
  // replaced. When one exists the finished new file is kept, so that the caller may give it
  // another name in the same folder (retarget) and try again, or give it up.
  WriteResult commitNew();
  void retarget(QString target) { target_ = std::move(target); }
  // Gives the replacement up: the temporary file is removed, the target is untouched.
  void abandon();

  const QString& target() const { return target_; }
  // The temporary file's descriptor while it is open (-1 otherwise), for a writer that hands it
  // to a system call of its own (copy_file_range); write() and writeAt() remain the usual way.
  int descriptor() const { return fd_; }

 private:
  WriteResult open(bool* targetExists);
  WriteResult refuseTarget(bool* exists = nullptr) const;
  WriteResult failed(WriteResult r);

  QString target_;
  QByteArray temp_;  // the temporary file's path, empty when there is none
  int fd_ = -1;
  bool finished_ = false;
};

// Replaces `target` with `bytes` as above.
WriteResult replaceFile(const QString& target, const QByteArray& bytes);

// Replaces two files as a pair (a JAR and its JAD): both must be complete under their temporary
// names before either replaces anything; then `first`, then `second`. A failure before the first
// rename leaves both older files as they were.
WriteResult replacePair(FileReplacement& first, FileReplacement& second);

}  // namespace qelda
