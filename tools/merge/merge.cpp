#include "merge.h"

#include "common/linereader.h"
#include "common/textfiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda::merge {
namespace {

constexpr qsizetype kChunk = 1 << 20;
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// Opens the target for appending (made when missing) into `out`. Only a regular file, or a
// link to one, is written: a pipe would block the merge until something reads it, and a device
// would swallow the text or never fill. False, with the reason in `error`, otherwise.
bool openTarget(const QString& target, QFile& out, QString& error) {
  const QByteArray path = QFile::encodeName(target);
  const auto notRegular = [&] {
    error = QStringLiteral("不是普通文件");
    return false;
  };
  struct stat st {};
  if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (!S_ISDIR(st.st_mode)) return notRegular();
    error = QString::fromLocal8Bit(std::strerror(EISDIR));
    return false;
  }
  // Not blocking, in case a pipe took the name since the look above.
  const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = lastSystemError().error;
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular();
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    error = out.errorString();
    return false;
  }
  return true;
}

MergeResult failure(const QList<ListedFile>& sources, int merged, const QString& file, const QString& error,
                    bool target) {
  return {false, file, error, merged, int(sources.size()), sources[merged].shownPath(), target};
}

// Writes `chunk` and empties it; false (and the system's reason) on a write error.
bool writeChunk(QFile& out, QByteArray& chunk, QString& error) {
  const WriteResult r = writeAll(out.handle(), chunk.constData(), chunk.size());
  chunk.resize(0);  // keeps its room
  if (!r) error = r.error;
  return r.ok;
}

}  // namespace

MergeResult mergeFiles(const QList<ListedFile>& sources, const QString& target) {
  int merged = 0;
  QFile out;
  qint64 atStart = 0;  // the target's length before the merge
  for (const ListedFile& source : sources) {
    LineReader reader;
    // Read as it was when opened: a target that is itself listed gets its own text appended
    // once, not what is appended meanwhile.
    if (!reader.openAsOpened(source)) return failure(sources, merged, source.shownPath(), reader.error(), false);
    QString targetError;
    if (!out.isOpen()) {
      if (!openTarget(target, out, targetError)) return failure(sources, merged, target, targetError, true);
      atStart = out.size();
    }
    const qint64 before = out.size();

    // Lines of any length go out in bounded pieces, each line followed by CR LF.
    QByteArray chunk;
    chunk.reserve(2 * kChunk);
    LineSpan piece;
    QString writeError;
    bool written = true;
    while (written && reader.readLinePiece(piece)) {
      chunk += piece.text;
      if (!piece.more) chunk += kCrLf;
      if (chunk.size() >= kChunk) written = writeChunk(out, chunk, writeError);
    }
    const QString readError = reader.error();
    reader.close();
    if (written && readError.isEmpty()) {
      chunk += kCrLf;
      written = writeChunk(out, chunk, writeError);
    }
    if (!written || !readError.isEmpty()) {
      const QString error = written ? readError : writeError;
      out.resize(before);  // take back what this source had appended
      return failure(sources, merged, written ? source.shownPath() : target, error, !written);
    }
    ++merged;
  }
  // The merged text is on the disk before the merge says it is done (the target is often on a
  // phone's memory card). Where it cannot be written through, none of it is counted as merged:
  // the target is cut back to what it held before.
  if (out.isOpen() && ::fsync(out.handle()) != 0) {
    const QString error = lastSystemError().error;
    out.resize(atStart);
    return failure(sources, 0, target, error, true);
  }
  return {true, {}, {}, merged, int(sources.size()), {}, false};
}

QString failureMessage(const MergeResult& r) {
  const QString progress = QStringLiteral("已合并 %1 个文件（列表共 %2 个），第 %3 个没有合并：%4")
                               .arg(r.merged)
                               .arg(r.listed)
                               .arg(r.merged + 1)
                               .arg(r.failedSource);
  const QString failed = r.targetFailed ? writeFailure(r.failedFile, r.error)
                                        : readFailure(r.failedFile, r.error);
  return QStringLiteral("增加失败\n") + progress + '\n' + failed;
}

}  // namespace qelda::merge
