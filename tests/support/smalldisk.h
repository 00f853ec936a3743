#pragma once
// A small file system of its own (tmpfs of 64 KiB) for one test, so that a write can run out
// of space for real. Mounting needs root; without it, `mounted()` is false and the test skips
// with the reason:  if (!disk.mounted()) GTEST_SKIP() << disk.whyNotMounted();
#include <QString>
#include <QTemporaryDir>

namespace qelda::test {

class SmallDisk {
 public:
  SmallDisk();
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount failed, for the skip message; empty when mounted.
  QString whyNotMounted() const { return whyNot_; }
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.path() + '/' + name; }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  QString whyNot_;
};

}  // namespace qelda::test
