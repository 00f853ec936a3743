#include "codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qelda::cp936 {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr openConverter() {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open("windows-936", &err);
  if (U_FAILURE(err) || !c) throw std::runtime_error("code page 936 converter is missing");
  return ConverterPtr(c);
}

// ICU converters are not thread-safe: one per thread and direction.
UConverter* toUnicode() {
  thread_local ConverterPtr conv = openConverter();
  return conv.get();
}

// The code page's bytes for every UTF-16 unit, read from the converter once: below 0x100 one
// byte, otherwise lead byte and trail byte. kNone: the code page lacks the unit (surrogate
// halves too), it is written as '?'; kDropped: the converter leaves it out (invisible format
// characters such as U+00AD, U+200D, U+FEFF). Both are counted as characters the code page
// cannot hold. The code page is stateless, so a text's bytes are its units' bytes in turn.
constexpr std::uint16_t kNone = 0xFFFF;     // no lead byte is 0xFF
constexpr std::uint16_t kDropped = 0xFFFE;

struct EncodeTable {
  std::array<std::uint16_t, 0x10000> code;

  EncodeTable() {
    code.fill(kNone);
    // Every unit but the surrogate halves in one conversion; the offsets tell which unit each
    // byte came from.
    std::vector<UChar> units;
    units.reserve(0x10000);
    for (char32_t u = 0; u < 0x10000; ++u)
      if (u < 0xD800 || u > 0xDFFF) units.push_back(UChar(u));
    std::vector<char> bytes(units.size() * 4);
    std::vector<int32_t> offsets(bytes.size());
    ConverterPtr conv = openConverter();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setSubstChars(conv.get(), "?", 1, &err);
    char* target = bytes.data();
    const UChar* source = units.data();
    err = U_ZERO_ERROR;
    ucnv_fromUnicode(conv.get(), &target, bytes.data() + bytes.size(), &source, units.data() + units.size(),
                     offsets.data(), true, &err);
    if (U_FAILURE(err)) throw std::runtime_error("code page 936 converter failed");
    for (const UChar u : units) code[u] = kDropped;  // until a byte says otherwise
    const std::size_t n = std::size_t(target - bytes.data());
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && offsets[j] == offsets[i]) ++j;
      const UChar unit = units[std::size_t(offsets[i])];
      const auto b0 = std::uint8_t(bytes[i]);
      if (j - i == 1)
        code[unit] = (b0 == '?' && unit != u'?') ? kNone : b0;
      else if (j - i == 2 && b0 != 0xFF)
        code[unit] = std::uint16_t(b0 << 8 | std::uint8_t(bytes[i + 1]));
      else
        code[unit] = kNone;
      i = j;
    }
  }
};

const EncodeTable& encodeTable() {
  static const EncodeTable table;
  return table;
}

// The invisible format characters beyond U+FFFF that the converter leaves out.
bool droppedBeyondBmp(char32_t c) {
  return (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace

void decodeInto(const char* data, qsizetype size, QString& out) {
  out.resize(size);  // never more units than bytes
  if (size == 0) return;
  UConverter* conv = toUnicode();
  ucnv_reset(conv);
  UChar* target = reinterpret_cast<UChar*>(out.data());
  UChar* const begin = target;
  const char* source = data;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(conv, &target, begin + size, &source, data + size, nullptr, true, &err);
  out.resize(target - begin);
}

QString decode(const char* data, qsizetype size) {
  QString out;
  decodeInto(data, size, out);
  return out;
}

void encodeAppend(QStringView text, QByteArray& out, Unmappable* report) {
  const auto& code = encodeTable().code;
  const qsizetype start = out.size();
  out.resize(start + text.size() * 2);
  char* p = out.data() + start;
  const auto* u = text.utf16();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const std::uint16_t c = code[u[i]];
    if (c < 0x100) {
      *p++ = char(c);
    } else if (c < kDropped) {
      *p++ = char(c >> 8);
      *p++ = char(c & 0xFF);
    } else {
      // Not in the code page: '?', or nothing for the invisible ones the converter leaves out.
      const bool pair = QChar::isHighSurrogate(u[i]) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]);
      if (report && report->count++ == 0) report->first = text.sliced(i, pair ? 2 : 1).toString();
      const bool dropped = pair ? droppedBeyondBmp(QChar::surrogateToUcs4(u[i], u[i + 1])) : c == kDropped;
      if (pair) ++i;
      if (!dropped) *p++ = '?';
    }
  }
  out.resize(p - out.data());
}

QByteArray encode(const QString& text, qsizetype* unmappable) {
  Unmappable report;
  QByteArray out;
  encodeAppend(text, out, &report);
  if (unmappable) *unmappable = report.count;
  return out;
}

QByteArray encode(const QString& text, Unmappable& report) {
  report = {};
  QByteArray out;
  encodeAppend(text, out, &report);
  return out;
}

namespace {

// Bit i of `lead` and `trail` tells whether byte i of the 64 is a lead or a trail byte.
void blockMasks(const unsigned char* p, std::uint64_t& lead, std::uint64_t& trail) {
#ifdef __SSE2__
  // Signed comparisons on the bytes with their top bit flipped: 0x81..0xFE become 1..126 and
  // 0x40..0xFE become -64..126, with 0x7F at -1.
  const __m128i flip = _mm_set1_epi8(char(0x80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi8(127);
  const __m128i belowTrail = _mm_set1_epi8(-65);
  const __m128i del = _mm_set1_epi8(-1);
  lead = trail = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), flip);
    const __m128i belowTop = _mm_cmplt_epi8(v, top);
    const __m128i l = _mm_and_si128(_mm_cmpgt_epi8(v, zero), belowTop);
    const __m128i t = _mm_andnot_si128(_mm_cmpeq_epi8(v, del), _mm_and_si128(_mm_cmpgt_epi8(v, belowTrail), belowTop));
    lead |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(l))) << (16 * k);
    trail |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(t))) << (16 * k);
  }
#else
  lead = trail = 0;
  for (int i = 0; i < 64; ++i) {
    lead |= std::uint64_t(isLeadByte(p[i])) << i;
    trail |= std::uint64_t(isTrailByte(p[i])) << i;
  }
#endif
}

}  // namespace

qsizetype countChars(const char* data, qsizetype size) {
  // The characters are the bytes less the second bytes of pairs. Byte i is one when it is a
  // trail byte after a lead byte that began a character: S[i] = trail[i] & lead[i-1] & ~S[i-1].
  // Within a run of places where trail[i] & lead[i-1] holds, S therefore marks the run's first
  // place and every second one after it; 64 bytes at a time, the runs are found with an add.
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::uint64_t lastLead = 0;    // the byte before the block is a lead byte
  std::uint64_t lastSecond = 0;  // ... and the second byte of a pair
  qsizetype seconds = 0;
  unsigned char tail[64];
  for (qsizetype at = 0; at < size; at += 64) {
    const unsigned char* block = p + at;
    if (size - at < 64) {  // the rest, padded with bytes that are neither lead nor trail
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, block, size_t(size - at));
      block = tail;
    }
    std::uint64_t lead = 0, trail = 0;
    blockMasks(block, lead, trail);
    const std::uint64_t pairable = trail & ((lead << 1) | lastLead);
    const std::uint64_t starts = pairable & ~(pairable << 1);
    // A run that goes on from the block before starts at bit 0; its places are taken at odd
    // offsets when the bit before was a second byte.
    const std::uint64_t evenStarts = starts & kEven & ~lastSecond;
    const std::uint64_t oddRuns = pairable & (pairable + evenStarts);  // even runs carried away
    const std::uint64_t second = (oddRuns & ~kEven) | (pairable & ~oddRuns & kEven);
    seconds += std::popcount(second);
    lastLead = lead >> 63;
    lastSecond = second >> 63;
  }
  return size - seconds;
}

qsizetype skipChars(const char* data, qsizetype size, qint64 chars, qint64* taken) {
  const char* p = data;
  const char* const end = data + size;
  qint64 n = 0;
  while (n < chars && p < end) {
    p += charLength(p, end);
    ++n;
  }
  if (taken) *taken = n;
  return p - data;
}

bool isDoubleByte(QChar c) {
  const std::uint16_t code = encodeTable().code[c.unicode()];
  return code >= 0x100 && code < kDropped;
}

bool containsDoubleByte(const QString& text) {
  for (QChar c : text)
    if (isDoubleByte(c)) return true;
  return false;
}

}  // namespace qelda::cp936
