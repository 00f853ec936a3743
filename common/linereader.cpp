#include "linereader.h"

#include "codepage.h"
#include "listedfile.h"

#include <QFile>

#include <bit>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qelda {

namespace {

constexpr qsizetype kBufferSize = 1 << 20;

// The first CR or LF in [p, end), or end.
const char* findLineEnd(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned hits = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    if (hits) return p + std::countr_zero(hits);
  }
#endif
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

// The length of the longest start of [p, p + size) that ends between two characters, a
// line's start being between characters: after any byte that cannot lead a pair, or after an
// even run of bytes that can.
qsizetype wholeCharacters(const char* p, qsizetype size) {
  qsizetype run = 0;
  while (run < size && cp936::isLeadByte(static_cast<unsigned char>(p[size - 1 - run]))) ++run;
  return run % 2 == 0 ? size : size - 1;
}

}  // namespace

LineReader::~LineReader() { close(); }

bool LineReader::open(const QString& path) { return openFile(ListedFile::fromPath(path), false); }

bool LineReader::open(const ListedFile& file) { return openFile(file, false); }

bool LineReader::openAsOpened(const QString& path) { return openFile(ListedFile::fromPath(path), true); }

bool LineReader::openAsOpened(const ListedFile& file) { return openFile(file, true); }

bool LineReader::openFile(const ListedFile& file, bool asOpened) {
  close();
  path_ = file.shownPath();
  error_.clear();
  eof_ = false;
  pos_ = len_ = 0;
  left_ = -1;
  const int fd = file.openDescriptor(&error_);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (asOpened && ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) left_ = st.st_size;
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
  size_t want = static_cast<size_t>(buf_.size() - len_);
  if (left_ >= 0 && static_cast<qint64>(want) > left_) want = static_cast<size_t>(left_);
  const size_t got = want == 0 ? 0 : std::fread(buf_.data() + len_, 1, want, file_);
  if (left_ >= 0) left_ -= static_cast<qint64>(got);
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

bool LineReader::readLineSpan(LineSpan& line) {
  if (atEnd()) return false;
  qsizetype scanned = 0;  // bytes after pos_ known to hold no line end
  for (;;) {
    const char* const base = buf_.constData();
    const char* const end = base + len_;
    const char* const hit = findLineEnd(base + pos_ + scanned, end);
    scanned = hit - (base + pos_);
    if (hit < end) {
      qsizetype endSize = 1;
      if (*hit == '\r') {
        if (hit + 1 == end && !eof_) {
          // the LF of a CR LF may lie in the next block: read on, keeping this line, and
          // look again (a lone CR when nothing more came)
          if (!fill()) eof_ = true;
          continue;
        }
        if (hit + 1 < end && hit[1] == '\n') endSize = 2;
      }
      line.text = QByteArrayView(base + pos_, scanned);
      line.end = QByteArrayView(hit, endSize);
      pos_ += scanned + endSize;
      return true;
    }
    if (!fill()) {  // last line without a line end
      line.text = QByteArrayView(buf_.constData() + pos_, len_ - pos_);
      line.end = QByteArrayView();
      pos_ = len_;
      return true;
    }
  }
}

bool LineReader::readLinePiece(LineSpan& piece) {
  piece.more = false;
  if (atEnd()) return false;
  for (;;) {
    const char* const base = buf_.constData();
    const char* const end = base + len_;
    const char* const hit = findLineEnd(base + pos_, end);
    const bool full = pos_ == 0 && len_ == buf_.size();
    if (hit < end && !(*hit == '\r' && hit + 1 == end && !eof_)) {
      const qsizetype endSize = (*hit == '\r' && hit + 1 < end && hit[1] == '\n') ? 2 : 1;
      piece.text = QByteArrayView(base + pos_, hit - (base + pos_));
      piece.end = QByteArrayView(hit, endSize);
      pos_ = hit - base + endSize;
      return true;
    }
    if (full) {
      // No line end in a full buffer (or only a CR whose LF may follow): hand over what lies
      // before it, keeping at least one byte back, so that the line's last piece is still to
      // come.
      const qsizetype upTo = hit < end ? hit - base : wholeCharacters(base, len_ - 1);
      piece.text = QByteArrayView(base, upTo);
      piece.end = QByteArrayView();
      piece.more = true;
      pos_ = upTo;
      return true;
    }
    if (!fill()) {
      if (hit < end) continue;  // a lone CR at the very end
      piece.text = QByteArrayView(buf_.constData() + pos_, len_ - pos_);
      piece.end = QByteArrayView();
      pos_ = len_;
      return true;
    }
  }
}

bool LineReader::readLineBytes(QByteArray& line) {
  LineSpan span;
  if (!readLineSpan(span)) return false;
  line = span.text.toByteArray();
  return true;
}

bool LineReader::readLine(QString& line) {
  LineSpan span;
  if (!readLineSpan(span)) return false;
  cp936::decodeInto(span.text.data(), span.text.size(), line);
  return true;
}

}  // namespace qelda
