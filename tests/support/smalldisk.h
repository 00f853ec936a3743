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
  // Mounted over the existing folder `at` (a program's own folder that is to fill up); what the
  // folder held is hidden until the test ends.
  explicit SmallDisk(const QString& at);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount failed, for the skip message; empty when mounted.
  QString whyNotMounted() const { return whyNot_; }
  QString path() const { return at_; }
  QString file(const QString& name) const { return at_ + '/' + name; }

 private:
  void mount();

  QTemporaryDir dir_;
  QString at_;
  bool mounted_ = false;
  QString whyNot_;
};

}  // namespace qelda::test
