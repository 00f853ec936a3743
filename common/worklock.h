#pragma once
// One process at a time uses the working folder (0temp, books/, qq.bup): an exclusive lock on a
// file in the writable folder, held from a compile until its build window closes (fenlo: until
// its save ends). A second holder, in another process or in this one, is refused at once.
#include <QString>

namespace qelda {

// What a refused compile tells the user.
QString workFolderBusyMessage();

class WorkFolderLock {
 public:
  WorkFolderLock() = default;
  ~WorkFolderLock() { release(); }
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  // Takes the lock without waiting. True when it is held (already held by this holder
  // included); false, with the user's message in `why`, when another holder has it.
  bool acquire(QString* why = nullptr);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qelda
