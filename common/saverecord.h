#pragma once
// Results of several files (a JAR and its JAD, the files of one chapter, a renumbering of
// chapters or pictures, a cut's parts) survive a crash, a kill or a pulled card at any point:
// the next run that touches the folder finishes or undoes the interrupted result and removes
// every hidden file it left, so each group is wholly older or wholly newer.
//
// How:
// - A save of several files first makes its record: a hidden file ".qelda-j<random>" in the folder
//   that owns the result (the output folder, the book project, the parts' folder), locked
//   (flock) by the saving process for as long as the save runs. Every hidden file the save may
//   leave behind is named in the record before it is made (`hidden`, `hiddenStem`); a
//   replacement's temporary file made before the record is named right after, and is held
//   locked from its making (FileReplacement), so that only a dead save's is ever removed.
// - When every new file is complete (and, where the save promises it, on the disk), the save
//   writes its steps (`rename`, `renameNew`, `drop`) and seals the record: the closing line is
//   written and the record synced, with its folder. Only then does the first step change a
//   name the user sees.
// - The save carries out its steps in their order (`run()`, or its own renames), then
//   `finish()` syncs the folders renamed into, notes the steps as done and removes the dropped
//   files, the hidden files still there and the record.
// - A save that fails before sealing removes its hidden files and the record; one that fails
//   after sealing may undo its steps itself (`abandon()` after putting things back), or stop
//   (`leave()`) so that the next run carries it forward.
//
// Recovery (`recoverFolder`), for every record in the folder that no live process holds:
// - sealed: the steps are carried out again in their order, each only where it is still to
//   do (a rename whose source is gone has happened; a renameNew whose target is taken too),
//   then the dropped and hidden names are removed: the result is wholly newer;
// - not sealed (the crash came while the new files were still being made): every hidden file it
//   names is removed: the result is wholly older, as no name the user sees was changed.
// - sealed, its steps noted as done: only the dropped and hidden names are removed.
// Then the folder's own hidden temporary files (".qelda-t…") that no live process holds open are
// removed, but those a live record names. A record in another folder is never touched.
//
// Names are bytes, as everywhere: a record holds any name, a line break included.
#include "textfiles.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qelda {

// What our hidden files' names begin with: a replacement's temporary file (and an older file kept
// aside), a save's record. A random part of 1 to 7 base-36 digits follows; a hidden file of any
// other name is never taken for ours.
inline constexpr char kTemporaryPrefix[] = ".qelda-t";
inline constexpr char kRecordPrefix[] = ".qelda-j";
// What a cut's temporaries begin with: this, a random part, '.', the part's number.
inline constexpr char kStemPrefix[] = ".qs";

class SaveRecord {
 public:
  SaveRecord() = default;
  ~SaveRecord();  // not finished: as abandon()
  SaveRecord(const SaveRecord&) = delete;
  SaveRecord& operator=(const SaveRecord&) = delete;

  // Makes the record in `folder`, locked for this process. Nothing else is written before it.
  // Cached: neither the record nor the folders are synced (files the next compile makes again).
  WriteResult open(const QString& folder, Durability durability = Durability::Synced);
  bool isOpen() const { return fd_ >= 0; }
  // The record's own file, while open.
  const QByteArray& path() const { return path_; }

  // Before the hidden file `path` (any folder) is made: removed by a recovery of an unsealed
  // record, and by finish() when it is still there. Relative names are taken from the current
  // folder and recorded whole.
  WriteResult hidden(const QByteArray& path);
  // Before hidden files whose names all begin with `stem` (a full path; the cut's temporaries
  // are one stem and a number) are made in the stem's folder.
  WriteResult hiddenStem(const QByteArray& stem);
  // A hidden name (kTemporaryPrefix and a random part) in `folder` that no file has yet, named in the record
  // as hidden(): for a file the save moves aside or keeps.
  WriteResult newHidden(const QByteArray& folder, QByteArray* name);

  // A save of very many steps that carries them out itself (a cut into hundreds of thousands of
  // parts) has them written to the record alone, not kept in memory as well: run() is not for it,
  // and finish() neither syncs their folders nor notes them done. It fits steps whose sources are
  // hidden names that are gone once carried out (a later recovery finds nothing left to do).
  void streamSteps() { streamSteps_ = true; }

  // The steps, in order; written only into an open, unsealed record.
  // Renames `from` over `to` (replacing it) while `from` exists.
  WriteResult rename(const QByteArray& from, const QByteArray& to);
  // Renames `from` to `to` while `from` exists and nothing stands at `to` (never replaces).
  WriteResult renameNew(const QByteArray& from, const QByteArray& to);
  // Removes `path` once every step is done (an older file kept aside).
  WriteResult drop(const QByteArray& path);

  // Writes the closing line and syncs the record and its folder: from now on the result goes
  // forward, also after a crash.
  WriteResult seal();
  bool sealed() const { return sealed_; }

  // Carries out the steps in their order, after seal(). A rename that fails, and a renameNew
  // whose target exists, stop there; `done` tells how many steps were carried out.
  WriteResult run(qsizetype* done = nullptr);

  // Every step done: syncs the folders the steps renamed into, notes in the record that the steps
  // are done, removes the dropped files and the hidden files still there, then the record. A
  // failure to remove one is a failure with its cause (the record then stays for the next run).
  WriteResult finish();
  // Gives the save up: removes the hidden files it names (never a step's target) but those in
  // `keep`, and the record.
  void abandon(const QList<QByteArray>& keep = {});
  // Stops without removing anything: a sealed record stays for the next run to carry forward.
  void leave();

  struct Entry {
    char kind;  // H hidden, P hidden stem, R rename, N renameNew, X drop, S sealed, D steps done
    QByteArray a, b;
  };

 private:
  WriteResult line(const Entry& entry);
  void close();

  QByteArray path_;
  int fd_ = -1;
  Durability durability_ = Durability::Synced;
  bool sealed_ = false;
  bool streamSteps_ = false;
  QList<Entry> entries_;
};

// Opens `path` (a regular file; a link is not followed) and locks it for this process, as a live
// save holds its hidden files from their making to their rename: Held (locked; `fd` open), Busy
// (another live holder), Gone (no longer at that name), CantTell (the file system has no locks, or
// it is no regular file: never taken for a dead save's; `fd` may be open).
enum class Hold { Held, Busy, Gone, CantTell };
Hold holdFile(const QByteArray& path, int* fd);

// Puts right what interrupted saves left in `folder` (see above). A folder that does not exist,
// or holds nothing of ours, is fine. A step or removal that fails is a failure with its cause;
// the record then stays for the next run.
WriteResult recoverFolder(const QString& folder);
// The message shown when a recovery failed.
QString recoveryFailure(const WriteResult& r);

}  // namespace qelda
