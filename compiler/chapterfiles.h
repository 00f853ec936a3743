#pragma once
// Writing the chapter files of a split: a chapter too long to hold in memory goes to a hidden
// file in the folder it ends up in, and whole chapters with their title files are written on
// worker threads while the text is still being cut.
#include "common/textfiles.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qelda {

// The first bytes of one chapter, already on disk in a hidden file (".chapter" and a random
// tail) beside where the chapter goes. Removed again unless placed.
class SpillFile {
 public:
  // Nullptr (and the reason in `error`) when no such file can be made in `folder`.
  static std::unique_ptr<SpillFile> create(const QString& folder, QString* error);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  QString path() const;
  WriteResult append(const char* data, qsizetype size);
  // Appends `rest`, closes the file and renames it to `target`.
  WriteResult place(const QByteArray& rest, const QString& target);

 private:
  SpillFile(QByteArray name, int fd) : name_(std::move(name)), fd_(fd) {}
  QByteArray name_;
  int fd_ = -1;
  bool placed_ = false;
};

// Writes a chapter file: `bytes` alone, or after what `spill` holds already.
WriteResult writeChapterFile(const QByteArray& bytes, SpillFile* spill, const QString& path);

// Chapter and title files written on worker threads, in any order; the caller hands them over
// in its order and learns of the first failure in that order. Holds a bounded amount of
// chapter text: add() waits while the writers are that far behind.
class ChapterWriter {
 public:
  struct Job {
    QByteArray chapter;
    std::shared_ptr<SpillFile> spill;
    QString chapterPath;
    QString title;  // written as modified UTF-8
    QString titlePath;
  };
  struct Failure {
    QString path;
    QString error;
  };

  ChapterWriter();
  ~ChapterWriter();
  ChapterWriter(const ChapterWriter&) = delete;
  ChapterWriter& operator=(const ChapterWriter&) = delete;

  // False once a write has failed: nothing more is taken.
  bool add(Job job);
  // An empty buffer, with the room of a chapter written before where there is one: the text
  // of the next chapter goes there without new memory.
  QByteArray spareBuffer();
  // Waits for every write; the failure of the earliest job that failed, if any.
  std::optional<Failure> finish();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable roomReady_;
  std::deque<std::pair<qint64, Job>> queue_;
  std::vector<QByteArray> spare_;
  std::vector<std::thread> threads_;
  qint64 nextJob_ = 0;
  qint64 heldBytes_ = 0;
  qint64 failedJob_ = -1;
  Failure failure_;
  bool stop_ = false;
};

}  // namespace qelda
