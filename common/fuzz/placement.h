#pragma once
// Where a fuzzed text lies in the file a reader gets: after a filler of a chosen size, so that
// the text falls across the end of a reader's 1 MiB buffer, its second MiB, or follows a line
// longer than the buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qelda::fuzz {

constexpr std::size_t kReaderBuffer = std::size_t(1) << 20;  // the readers' buffer and block

// `size` bytes of one of eight patterns (single bytes, lead bytes alone, whole characters,
// lines, lone CRs, bytes no character starts with); a pattern cut short ends in 'b's.
inline std::string filler(std::uint8_t pattern, std::size_t size) {
  static const char* const kPatterns[] = {"a", "\x81", "\xD6\xD0", "ab\r\n", "\x81\x40\x81", "x\r", "\xFE", "\x80\xFF"};
  const std::string unit = kPatterns[pattern % 8];
  std::string out = unit;
  while (out.size() < size) out += out;  // doubling: a few copies, not a loop per byte
  if (out.size() > size) out.resize(size);
  if (size % unit.size() != 0) std::fill(out.end() - std::ptrdiff_t(size % unit.size()), out.end(), 'b');
  return out;
}

// The filler before the text for `place` (of eight): none, or one ending `back` bytes before
// the end of the buffer's first or second MiB, or a line longer than the buffer (pattern 0,
// no line end) ending half a buffer after the first MiB.
inline std::string placedFile(std::uint8_t place, std::uint8_t pattern, std::size_t back, const std::string& text) {
  std::size_t size = 0;
  switch (place % 8) {
    case 4: size = kReaderBuffer; break;
    case 5: size = 2 * kReaderBuffer; break;
    case 6: size = kReaderBuffer + 1 + kReaderBuffer / 2; break;
    default: break;
  }
  size -= std::min(size, back);
  return filler(place % 8 == 6 ? 0 : pattern, size) + text;
}

}  // namespace qelda::fuzz
