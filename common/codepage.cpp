#include "codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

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

struct CountingContext {
  qsizetype count = 0;
  UChar32 first = -1;
};

void countingSubstitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                        int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                        UErrorCode* err) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    auto* ctx = static_cast<CountingContext*>(const_cast<void*>(context));
    if (ctx->count++ == 0) ctx->first = codePoint;
  }
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, err);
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

namespace {

QByteArray encodeCounting(const QString& text, CountingContext& ctx) {
  ConverterPtr conv = openConverter();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), "?", 1, &err);
  err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv.get(), countingSubstitute, &ctx, nullptr, nullptr, &err);
  QByteArray out(text.size() * 2 + 4, Qt::Uninitialized);
  char* target = out.data();
  const UChar* source = reinterpret_cast<const UChar*>(text.constData());
  err = U_ZERO_ERROR;
  ucnv_fromUnicode(conv.get(), &target, out.data() + out.size(), &source, source + text.size(), nullptr,
                   true, &err);
  out.resize(target - out.data());
  return out;
}

}  // namespace

QByteArray encode(const QString& text, qsizetype* unmappable) {
  CountingContext ctx;
  QByteArray out = encodeCounting(text, ctx);
  if (unmappable) *unmappable = ctx.count;
  return out;
}

QByteArray encode(const QString& text, Unmappable& report) {
  CountingContext ctx;
  QByteArray out = encodeCounting(text, ctx);
  report.count = ctx.count;
  report.first.clear();
  if (ctx.first > 0xFFFF) {
    report.first.append(QChar::highSurrogate(char32_t(ctx.first)));
    report.first.append(QChar::lowSurrogate(char32_t(ctx.first)));
  } else if (ctx.first >= 0) {
    report.first.append(QChar(char16_t(ctx.first)));
  }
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
  if (c.unicode() < 0x80) return false;
  qsizetype lost = 0;
  const QByteArray b = encode(QString(c), &lost);
  return lost == 0 && b.size() == 2;
}

bool containsDoubleByte(const QString& text) {
  for (QChar c : text)
    if (isDoubleByte(c)) return true;
  return false;
}

}  // namespace qelda::cp936
