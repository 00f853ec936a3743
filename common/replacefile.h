#pragma once
// Replacing a file the user keeps (a JAR, a JAD, a part, an executable book, a saved text, a
// chapter file). The new content is written under a short temporary name in the target's own
// folder and renamed over the target only when it is complete: until then the older file stays
// as it was, and a failure removes the temporary file and nothing else. This is the only way the
// programs replace such a file.
//
// A target that is a symbolic link is followed, as `cp` and editors do: the file it names (in
// turn, through every link) is replaced, its temporary file in that file's own folder, and the
// link stays a link. A link naming a file that does not exist yet makes that file when its
// folder exists; otherwise the replacement is refused with a message naming the folder.
//
// The new file keeps the older file's permission bits (and owner and group where the process
// may set them), and a file that nobody may write is not replaced (filemode.h).
#include "textfiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <sys/stat.h>

namespace qelda {

class SaveRecord;
class ReplacementGroup;

class FileReplacement {
 public:
  explicit FileReplacement(QString target, Durability durability = Durability::Cached);
  ~FileReplacement();  // an unfinished or uncommitted replacement removes its temporary file
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the temporary file, with the older file's mode where there is one. Refuses a target
  // that is a folder, a device or a pipe: only a regular file (or a link to one) is ever
  // replaced, and only one that may be written.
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
  // Completes the new file under its temporary name (closed).
  WriteResult finish();
  // Writes the new content through to the disk, so that a crash right after the commit cannot
  // leave an empty file where the older one was. Open or finished; a Synced replacement does it
  // by itself before its rename.
  WriteResult sync();
  // Renames the finished file over the target (finishing it first when needed). A Synced one is
  // written through before, and its folder's entry after, the rename; an error of that last
  // sync is a failure too, though the new file has its name.
  WriteResult commit();
  // As commit(), but only while no file of the target's name exists: an existing file is never
  // replaced. When one exists the finished new file is kept, so that the caller may give it
  // another name in the same folder (retarget) and try again, or give it up. A link at the name
  // is an existing file here: it is never followed into a new file. On a file system with
  // neither rename flags nor hard links (a memory card), the name is first taken by an empty
  // file made only where none is, and the new file renamed over it.
  WriteResult commitNew();
  void retarget(QString target);
  // Gives the replacement up: the temporary file is removed, the target is untouched.
  void abandon();

  // Names its temporary file in `record` (open) before making it, so that a crash on the way
  // leaves nothing the next run does not remove (saverecord.h). While that record is open, its
  // lock keeps a recovery from taking the temporary for a dead save's; a temporary in no record
  // is held (locked) itself from its making to its rename or abandon.
  void recordIn(SaveRecord* record) { record_ = record; }

  // The name as the caller gave it (for messages); the file replaced is the one its links name.
  const QString& target() const { return target_; }
  // The temporary file's descriptor while it is open (-1 otherwise), for a writer that hands it
  // to a system call of its own (copy_file_range); write() and writeAt() remain the usual way.
  int descriptor() const { return fd_; }

 private:
  friend class ReplacementGroup;
  friend WriteResult replaceAll(std::span<FileReplacement* const> files, const QString& recordFolder);
  friend WriteResult createAll(std::span<FileReplacement* const> files, SaveRecord& record);

  WriteResult open(bool* targetExists);
  WriteResult resolve();
  WriteResult makeTemp(const std::function<bool(const QByteArray&)>& make);
  WriteResult refuseTarget(bool* exists = nullptr, struct stat* older = nullptr) const;
  WriteResult failed(WriteResult r);
  WriteResult rename();
  WriteResult renameOverPlaceholder(const QByteArray& target);
  WriteResult syncFolder() const;
  void release();

  QString target_;
  QByteArray path_;  // the file replaced: the target with its links followed
  Durability durability_;
  QByteArray temp_;  // the temporary file's path, empty when there is none
  int fd_ = -1;
  int held_ = -1;  // the temporary file, locked while this replacement may still rename it
  SaveRecord* record_ = nullptr;
  bool finished_ = false;
  bool synced_ = false;
};

// Replaces `target` with `bytes` as above.
WriteResult replaceFile(const QString& target, const QByteArray& bytes,
                        Durability durability = Durability::Cached);

// Replaces files that belong together (the files of one chapter) all or none: every one is
// complete under its temporary name (and, when Synced, on the disk) before any replaces
// anything; each older file but the last is kept under a hidden second name in its folder (a
// second link, or a copy where the file system has no links) until every new file has taken its
// place. A failure at any step, a rename included, puts the older files back (and removes a new
// file that had no older one): they are as they were, byte for byte. A crash at any point is put
// right by the next recovery of `recordFolder` (default: the first target's folder), which holds
// the save's record (saverecord.h). A failure to remove a kept older file after success is a
// failure with its cause. Two targets that lead to the same file are refused before anything
// replaces anything: "<a> 和 <b> 是同一个文件".
WriteResult replaceAll(std::span<FileReplacement* const> files, const QString& recordFolder = {});

// A JAR and its JAD as a pair, as replaceAll: `first`, then `second`; both or neither.
WriteResult replacePair(FileReplacement& first, FileReplacement& second, const QString& recordFolder = {});

// The pairs of a build of one book per file (a JAR and its JAD each) through one record, in
// place of one record a pair: each pair both or neither, as replacePair, and the pairs in their
// order, as one replacePair after another would leave them. The record (open, in the folder
// that holds the pairs) names their temporaries already (recordIn). add() writes each pair's
// steps and seal() closes the record; writeThrough() then writes the file systems through once
// (the new files with the sealed record), next() renames the pairs one by one, writeThrough()
// again keeps the new names, and finish() removes what was kept aside and the record. A crash
// after seal() is carried forward by the next recovery of the record's folder: every pair added
// is then the newer one.
class PairDelivery {
 public:
  explicit PairDelivery(SaveRecord& record);
  ~PairDelivery();
  PairDelivery(const PairDelivery&) = delete;
  PairDelivery& operator=(const PairDelivery&) = delete;

  // The pair's new files finished and its steps written, its older JAR kept aside. A pair
  // refused here (its two names lead to one file; an older file that may not be replaced or
  // cannot be kept) is not added and its temporaries are removed; the pairs added before it
  // still go.
  WriteResult add(FileReplacement& first, FileReplacement& second);
  WriteResult seal();
  // Writes through, once for each file system, those that hold the record and the pairs' new
  // files (their targets' folders, links followed): after seal(), the files and the sealed record
  // before any pair takes its name; after the last next(), the new names.
  WriteResult writeThrough();
  // Renames the next pair added into place. When it fails, that pair is put back as it was, the
  // pairs after it are given up (their temporaries removed) and so is the record.
  WriteResult next();
  size_t delivered() const { return delivered_; }
  size_t size() const { return pairs_.size(); }
  // Every pair delivered: removes the older files kept aside and the record.
  WriteResult finish();

 private:
  SaveRecord& record_;
  std::vector<std::unique_ptr<ReplacementGroup>> pairs_;
  size_t delivered_ = 0;
};

// Makes files that belong together where none of them exists yet (a new chapter), all or none:
// the finished files, their temporaries named in `record` (open, see recordIn()), are renamed to
// their names in order through the sealed record; a name taken meanwhile fails and removes those
// already made. A crash at any point is put right by the next recovery of the record's folder.
WriteResult createAll(std::span<FileReplacement* const> files, SaveRecord& record);

// Writes everything of the file system that holds `path` (a file or folder) through to the
// disk: one call in place of a sync per file, for many files renamed into place together (the
// parts of a cut) after it.
WriteResult syncFileSystemOf(const QString& path);
// The same for the file system of an open file or folder.
WriteResult syncFileSystemOf(int fd);

// The file that replacing `name` replaces: `name` with every symbolic link followed in turn (a
// relative one read from the link's own folder), as the system follows them; the file at the end
// need not exist, but its folder must ("链接指向的文件夹不存在：<folder>"). Too many links give
// the system's message for a loop. A name that is no link is given back as it is.
WriteResult followLinks(const QByteArray& name, QByteArray* file);

}  // namespace qelda
