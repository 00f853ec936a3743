#pragma once
// Takes a fuzz input apart: numbers and byte strings from the front, never past the end (an
// exhausted input gives zeros and empty strings).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qelda::fuzz {

// A fault found: what broke and where (a byte, a line, a part), then an abort that libFuzzer
// and the replay report with the input.
[[noreturn]] inline void fail(const std::string& what, std::size_t at = 0) {
  std::fprintf(stderr, "%s (%zu)\n", what.c_str(), at);
  std::abort();
}

inline void check(bool ok, const char* what, std::size_t at = 0) {
  if (!ok) fail(what, at);
}

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  std::size_t left() const { return std::size_t(end_ - p_); }
  std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // A little-endian number of `bytes` bytes.
  std::uint64_t number(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(byte()) << (8 * i);
    return v;
  }
  // A length (two bytes) and that many bytes, or what is left.
  std::string chunk() {
    const std::size_t n = std::size_t(number(2));
    return bytes(n);
  }
  std::string bytes(std::size_t n) {
    if (n > left()) n = left();
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  std::string rest() { return bytes(left()); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace qelda::fuzz
