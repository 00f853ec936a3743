#pragma once
// The part files of one cut, replaced all together or not at all. Each part is made complete
// under a hidden temporary name in the parts' folder (the older part's bytes first, since a part
// is appended to its file, then the new ones) and closed; only when every part is complete and
// the file system has them on its disk are they renamed into place, each in one step over its
// older file (whose bytes the new one begins with), and the folder is written through after.
// A failure before that removes every temporary and leaves every part file as it was; a failed
// rename puts back the parts renamed before it (a new file removed, an appended one cut back to
// its older length). Per part nothing is kept but one bit (whether an older file was there; for
// a name that is a link, the file it names) and the older file's length: the temporaries' names
// are one stem and the part's number, and only the few made ahead of the writer are open at a
// time, so a cut into hundreds of thousands of parts holds no descriptors for them.
//
// Two part names that lead to the same file are refused before any is renamed.
//
// A part's name that is a symbolic link is followed, as every replaced file is: the file it names
// gets the part (its temporary in that file's folder, the link stays). Only names that the look
// at the folder found may be a part's are looked at, and only links are followed.
#include "common/saverecord.h"
#include "common/textfiles.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qelda::cut {

// A file name of a fixed beginning, a number and a fixed end, made without allocating: valid
// until the next call.
class NumberedName {
 public:
  NumberedName(const QByteArray& head, const char* tail);
  const char* operator()(int k);

 private:
  std::string name_;
  size_t head_;
  const char* tail_;
};

class PartFiles {
 public:
  // Part k is <folder>/<base><k>.txt; `base` holds no '/'.
  PartFiles(const QString& folder, const QString& base);
  ~PartFiles();  // an uncommitted cut removes its temporaries
  PartFiles(const PartFiles&) = delete;
  PartFiles& operator=(const PartFiles&) = delete;

  // Starts the next part: its temporary file, holding the older part's bytes when there is one.
  // Refuses a part whose name is taken by a folder, a device or a pipe.
  WriteResult start();
  WriteResult write(const char* data, qint64 size);
  // Completes the part started last and closes its temporary file.
  WriteResult end();
  // Writes every part through to the disk (one sync of their file system), then renames each
  // over its part file, first to last, then syncs the folders. A failed rename takes back the
  // renames before it.
  WriteResult commit();
  // Gives the cut up: every temporary is removed, no part file is touched.
  void abandon();

  // Parts started so far; the last one is the part a failure of start(), write() or end() is
  // about.
  int parts() const { return parts_; }
  // The part a failed commit() is about (0 when the sync of the folder failed).
  int failedPart() const { return failedPart_; }
  // Part files that a failed commit() could not put back as they were.
  int notRestored() const { return notRestored_; }
  // After a failed commit(): every part was in its place, but their folder could not be written
  // through to the disk.
  bool changed() const { return changed_; }

 private:
  const char* partName(int k) { return partName_(k); }
  const char* tempName(int k) { return tempName_(k); }
  // The folder and the name of the file that part k replaces: the part's own, or the one its
  // link names.
  int dirOf(int k) const;
  const char* targetOf(int k);
  WriteResult followLink(int k, const char* name);
  WriteResult syncFileSystems() const;
  WriteResult syncFolders() const;
  WriteResult refuseSameFile();
  WriteResult sameFile(int linked, int other);
  struct Made {
    int fd = -1;  // the temporary, open for writing
    WriteResult result;
    int older = -1;  // the older part, open for reading: its bytes start the temporary
  };
  Made make(int k);
  void makeAhead(int from);
  void stopAhead();
  WriteResult openFolder();
  WriteResult recordFolder(const QByteArray& folder);
  QByteArray folderOf(int k) const;
  void listNumberedNames();
  bool mayBeThere(int k) const;
  WriteResult copyOlder(int from);
  WriteResult renameIn(int k);
  void takeBack(int upTo);
  void removeTemporaries(int from, int to);

  QString folder_;
  QString base_;
  NumberedName partName_;  // <base><k>.txt
  QByteArray tempStem_;    // every temporary's name begins with it
  NumberedName tempName_;  // the temporary of part k
  QByteArray folderPath_;  // the parts' folder, as opened
  SaveRecord record_;      // in the parts' folder, from the first temporary to the last rename
  int dir_ = -1;       // the parts' folder
  int fd_ = -1;        // the temporary being written
  int parts_ = 0;
  int made_ = 0;       // temporaries made (those of parts 1 to made_), not yet renamed or removed
  std::vector<bool> older_;  // part k + 1 had a file of its name when started
  std::vector<qint64> olderLengths_;  // the bytes of each older part, in the order of the parts
  bool changed_ = false;     // every part is in its place
  static constexpr int kListed = 1 << 22;  // part numbers kept from the folder's names: below this
  bool listed_ = false;      // the folder's names were read when it was opened
  std::vector<bool> numbered_;  // [k]: a name in the folder may be part k's
  bool beyond_ = false;      // a name in the folder may be that of a part from kListed up
  int failedPart_ = 0;
  int notRestored_ = 0;
  // Parts whose name is a link, by part number: the file it names, in one of folders_.
  struct Linked {
    int part;
    int dir;
    std::string name;
  };
  std::vector<Linked> linked_;
  std::vector<std::pair<QByteArray, int>> folders_;  // folders other than the parts', opened

  // Parts are made (found, followed, their temporary created, their older file opened) on a
  // thread of their own a few parts ahead of the writer, which fills and closes them.
  // The thread alone touches older_, made_, linked_ and folders_ while it runs.
  // Parts made ahead at most: each holds a descriptor or two, so an eighth of the descriptors
  // the process may open, from 8 up to 256.
  int aheadLimit_ = 8;
  std::thread ahead_;
  std::mutex mutex_;
  std::condition_variable makerMay_;  // the window moved on, or stop
  std::condition_variable partMade_;
  std::deque<Made> ready_;  // made, not yet taken by the writer, in the order of the parts
  std::deque<Made> taken_;  // taken by the writer, not yet started (the writer's alone)
  int asked_ = 0;           // the parts to make, up to this one
  bool makerWaiting_ = false;
  size_t wanted_ = 0;  // the writer waits for this many parts made (0: it does not wait)
  static constexpr size_t kWoken = 16;
  bool stopping_ = false;
  bool aheadEnded_ = false;  // a part failed: none after it is made
};

}  // namespace qelda::cut
