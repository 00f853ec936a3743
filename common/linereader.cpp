#include "linereader.h"

#include "codepage.h"
#include "listedfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace qelda {

namespace {
constexpr qsizetype kBufferSize = 1 << 20;
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const QString& path) { return open(ListedFile::fromPath(path)); }

bool LineReader::open(const ListedFile& file) {
  close();
  path_ = file.shownPath();
  error_.clear();
  eof_ = false;
  pos_ = len_ = 0;
  const int fd = file.openDescriptor(&error_);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return false;
  }
  buf_.resize(kBufferSize);
  return true;
}

void LineReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// Moves the unread rest to the front and reads more. False when nothing more came.
bool LineReader::fill() {
  if (!file_ || eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);  // a line longer than the buffer
  const size_t got = std::fread(buf_.data() + len_, 1, buf_.size() - len_, file_);
  if (got == 0) {
    if (std::ferror(file_)) error_ = QString::fromLocal8Bit(std::strerror(errno));
    eof_ = true;
    return false;
  }
  len_ += static_cast<qsizetype>(got);
  return true;
}

bool LineReader::atEnd() {
  if (pos_ < len_) return false;
  return !fill();
}

bool LineReader::readLineBytes(QByteArray& line) {
  if (atEnd()) return false;
  qsizetype scan = pos_;
  for (;;) {
    const char* start = buf_.constData() + scan;
    const char* end = buf_.constData() + len_;
    const char* hit = start;
    while (hit < end && *hit != '\r' && *hit != '\n') ++hit;
    if (hit < end) {
      const qsizetype at = hit - buf_.constData();
      line = QByteArray(buf_.constData() + pos_, at - pos_);
      pos_ = at + 1;
      if (*hit == '\r') {
        if (pos_ == len_) {
          // the LF of a CR LF may lie in the next block
          fill();
        }
        if (pos_ < len_ && buf_[pos_] == '\n') ++pos_;
      }
      return true;
    }
    const qsizetype scanned = len_ - pos_;
    if (!fill()) {  // last line without a line end
      line = QByteArray(buf_.constData() + pos_, len_ - pos_);
      pos_ = len_;
      return true;
    }
    scan = pos_ + scanned;
  }
}

bool LineReader::readLine(QString& line) {
  QByteArray bytes;
  if (!readLineBytes(bytes)) return false;
  cp936::decodeInto(bytes.constData(), bytes.size(), line);
  return true;
}

}  // namespace qelda
