#pragma once
// Marks a file immutable for as long as this object lives: no rename replaces it and no write
// changes it, root's neither, so that a replacement fails for real at that file. Not every file
// system has the flag: `set()` says whether it took.
#include <QByteArray>
#include <QString>

namespace qelda::test {

class Immutable {
 public:
  explicit Immutable(const QString& file);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool set() const { return set_; }

 private:
  bool flag(bool on) const;
  QByteArray path_;
  bool set_ = false;
};

}  // namespace qelda::test
