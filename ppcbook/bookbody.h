#pragma once
// The body of one chapter of an executable e-book, made from a txt file's bytes as they are
// read: every line followed by CR LF, a line ending at CR LF, at a lone CR or at a lone LF.
// Every valid code page 936 sequence is written with its own bytes; a sequence the code page
// calls illegal or leaves unassigned is written as "?". The length is the number of UTF-16
// units the body decodes to, CR LF counting two.
#include <QByteArray>

#include <cstdint>

namespace qelda::ppc {

class BodyConverter {
 public:
  // Room that feed() may need in `out` for `size` input bytes.
  static constexpr std::int64_t room(std::int64_t size) { return 2 * size + 4; }

  // Converts the next bytes of the file into `out` (at least room(size) bytes); returns how
  // many bytes were written. A sequence cut by the end of `data` is finished by the next call.
  std::int64_t feed(const char* data, std::int64_t size, char* out);
  // The end of the file: the last line's CR LF, a lead byte left alone. At most 4 bytes.
  std::int64_t finish(char* out);

  // UTF-16 units of the body written so far.
  std::int64_t length() const { return length_; }

 private:
  int lead_ = -1;         // a lead byte waiting for its trail byte
  bool afterCr_ = false;  // the last byte was a CR: an LF now ends nothing
  bool lineOpen_ = false; // bytes since the last line end
  std::int64_t length_ = 0;
};

// The whole body of a text held in memory, and its length.
QByteArray convertBody(const QByteArray& text, std::int64_t* length = nullptr);

}  // namespace qelda::ppc
