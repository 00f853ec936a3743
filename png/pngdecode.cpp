// Decoding the pixels: inflating the image data as it is read, undoing the row filters, walking
// the rows or the Adam7 passes, and converting every sample into the bitmap.
#include "pngreader_p.h"

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

namespace qelda {
namespace {

constexpr qint64 kPiece = 64 * 1024;
// Rows are inflated 16 at a time (one strip) unless 16 rows would exceed this.
constexpr qint64 kGroupBytes = 4 * 1024 * 1024;

// c × a ÷ 255 rounded down, exact for c, a in 0..255.
inline std::uint32_t mul255(std::uint32_t c, std::uint32_t a) {
  const std::uint32_t t = c * a;
  return (t + 1 + (t >> 8)) >> 8;
}

inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// A pixel B, G, R, A (premultiplied) as the 32-bit value stored little-endian.
inline std::uint32_t premultiplied(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return (a << 24) | (mul255(r, a) << 16) | (mul255(g, a) << 8) | mul255(b, a);
}

// Calls f(i, x) for the pixels i of a pass row, x being the image column.
template <typename F>
inline void forEachPixel(int count, int colStart, int colStep, F&& f) {
  if (colStep == 1) {
    for (int i = 0; i < count; ++i) f(i, colStart + i);
  } else {
    for (int i = 0, x = colStart; i < count; ++i, x += colStep) f(i, x);
  }
}

// Sample i of a row at a bit depth below 8, most significant bits first.
inline int subByteSample(const std::uint8_t* src, int i, int depth) {
  const qint64 bit = qint64(i) * depth;
  return (src[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
}

inline int sampleAt(const std::uint8_t* src, int i, int depth) {
  if (depth == 8) return src[i];
  if (depth == 16) return src[2 * qint64(i)];
  return subByteSample(src, i, depth);
}

// --- Unfiltering (filter method 0), in place. row[0] is the filter type, row[1..n] the bytes;
// prev holds the previous row of the same image or pass, unfiltered (zeros for the first). ---

inline std::uint8_t paethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return std::uint8_t(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// Up: every byte plus the one above, 16 at a time where the machine can.
inline void unfilterUp(std::uint8_t* x, const std::uint8_t* prev, qint64 n) {
  qint64 i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), v);
  }
#endif
  for (; i < n; ++i) x[i] = std::uint8_t(x[i] + prev[i]);
}

// Sub with 1-byte pixels: running sums of the row, 16 bytes at a time where the machine can.
inline void unfilterSub1(std::uint8_t* x, qint64 n) {
  qint64 i = 0;
#if defined(__SSE2__)
  __m128i carry = _mm_setzero_si128();  // the last byte so far, in every lane
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi8(v, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), v);
    const __m128i last = _mm_srli_si128(v, 15);
    carry = _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_unpacklo_epi8(last, last), 0), 0);
  }
#endif
  for (i = std::max<qint64>(i, 1); i < n; ++i) x[i] = std::uint8_t(x[i] + x[i - 1]);
}

template <int Bpp>
bool unfilterFixed(std::uint8_t* row, const std::uint8_t* prev, qint64 n) {
  std::uint8_t* x = row + 1;
  const qint64 lead = std::min<qint64>(Bpp, n);
  switch (row[0]) {
    case 0: return true;
    case 1:
      if (Bpp == 1) {
        unfilterSub1(x, n);
        return true;
      }
      for (qint64 i = Bpp; i < n; ++i) x[i] = std::uint8_t(x[i] + x[i - Bpp]);
      return true;
    case 2:
      unfilterUp(x, prev, n);
      return true;
    case 3:
      for (qint64 i = 0; i < lead; ++i) x[i] = std::uint8_t(x[i] + (prev[i] >> 1));
      for (qint64 i = Bpp; i < n; ++i) x[i] = std::uint8_t(x[i] + ((x[i - Bpp] + prev[i]) >> 1));
      return true;
    case 4:
      for (qint64 i = 0; i < lead; ++i) x[i] = std::uint8_t(x[i] + prev[i]);
      for (qint64 i = Bpp; i < n; ++i)
        x[i] = std::uint8_t(x[i] + paethPredictor(x[i - Bpp], prev[i], prev[i - Bpp]));
      return true;
    default: return false;
  }
}

#if defined(__SSE2__)
// Sub, Average and Paeth for 3- and 4-byte pixels, one pixel at a time in 16-bit lanes.
// A 3-byte pixel is read as 4 bytes (but the row's last) and written as its 3 bytes, so that no
// store overlaps the next pixel's load; lanes never mix, so the 4th one is simply left out.
inline __m128i loadBytes(const std::uint8_t* p, int bytes) {
  std::uint32_t v;
  if (bytes == 4) {
    std::memcpy(&v, p, 4);
  } else {
    v = p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
  }
  return _mm_cvtsi32_si128(int(v));
}

inline __m128i loadPixel(const std::uint8_t* p, int bytes) {
  return _mm_unpacklo_epi8(loadBytes(p, bytes), _mm_setzero_si128());
}

inline void storeBytes(std::uint8_t* p, __m128i v, int bytes) {
  const std::uint32_t out = std::uint32_t(_mm_cvtsi128_si32(v));
  if (bytes == 4) {
    std::memcpy(p, &out, 4);
  } else {
    p[0] = std::uint8_t(out);
    p[1] = std::uint8_t(out >> 8);
    p[2] = std::uint8_t(out >> 16);
  }
}

inline void storePixel(std::uint8_t* p, __m128i v, int bytes) { storeBytes(p, _mm_packus_epi16(v, v), bytes); }

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The Paeth predictor of 16-bit lanes: of a (left), b (above) and c (above left), the one
// nearest to a + b - c, preferring a, then b.
inline __m128i paethNearest(__m128i a, __m128i b, __m128i c) {
  const __m128i bc = _mm_sub_epi16(b, c);
  const __m128i ac = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(bc);
  const __m128i pb = abs16(ac);
  const __m128i pc = abs16(_mm_add_epi16(bc, ac));
  // b where pb <= pc, else c; then a where pa <= both.
  const __m128i cOverB = _mm_cmpgt_epi16(pb, pc);
  const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(cOverB, b), _mm_and_si128(cOverB, c));
  const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
  return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
}

template <int Bpp>
bool unfilterWide(std::uint8_t* row, const std::uint8_t* prev, qint64 n) {
  std::uint8_t* x = row + 1;
  const __m128i low = _mm_set1_epi16(0xFF);
  const qint64 pixels = n / Bpp;
  __m128i a = _mm_setzero_si128();
  switch (row[0]) {
    case 1: {
      // Prefix sums of 4 pixels at a time, carrying the last pixel into the next group.
      __m128i carry = _mm_setzero_si128();
      qint64 i = 0;
      if (Bpp == 4) {
        for (; i + 16 <= n; i += 16) {
          __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
          v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
          v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
          v = _mm_add_epi8(v, carry);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), v);
          carry = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
        }
      } else {
        const __m128i threeBytes = _mm_cvtsi32_si128(0x00FFFFFF);
        for (; i + 16 <= n; i += 12) {
          __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
          v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
          v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
          v = _mm_add_epi8(v, carry);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(x + i), v);
          const std::uint32_t tail = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
          std::memcpy(x + i + 8, &tail, 4);
          __m128i last = _mm_and_si128(_mm_srli_si128(v, 9), threeBytes);
          last = _mm_or_si128(last, _mm_slli_si128(last, 3));
          carry = _mm_or_si128(last, _mm_slli_si128(last, 6));
        }
      }
      for (i = std::max<qint64>(i, Bpp); i < n; ++i) x[i] = std::uint8_t(x[i] + x[i - Bpp]);
      return true;
    }
    case 3: {
      // In byte lanes: floor((a + b) / 2) = avg_up(a, b) − ((a ^ b) & 1).
      const __m128i ones = _mm_set1_epi8(1);
      __m128i left = _mm_setzero_si128();
      qint64 i = 0;
      // Four pixels per 16 bytes read, each pixel's lanes worked out at the bottom of the
      // register (the lanes above left over) and put in place when the four are stored. The
      // left pixel is kept complemented: with L = ~left, floor((left + b) / 2) = ~avg_up(L, ~b),
      // so the next L is avg_up(L, ~b) − x, two steps a pixel.
      const __m128i pixelMask = _mm_cvtsi32_si128(Bpp == 4 ? -1 : 0x00FFFFFF);
      const __m128i allOnes = _mm_set1_epi8(-1);
      __m128i notLeft = allOnes;
      for (; (i + 4) * Bpp + (Bpp == 4 ? 0 : 4) <= n; i += 4) {
        const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i * Bpp));
        const __m128i notBs = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i * Bpp)), allOnes);
        auto step = [&](int k) {
          const __m128i xk = k == 0 ? xs : k == 1 ? _mm_srli_si128(xs, Bpp) : k == 2 ? _mm_srli_si128(xs, 2 * Bpp)
                                                                                   : _mm_srli_si128(xs, 3 * Bpp);
          const __m128i bk = k == 0 ? notBs : k == 1 ? _mm_srli_si128(notBs, Bpp)
                                              : k == 2 ? _mm_srli_si128(notBs, 2 * Bpp) : _mm_srli_si128(notBs, 3 * Bpp);
          notLeft = _mm_sub_epi8(_mm_avg_epu8(notLeft, bk), xk);
          return _mm_and_si128(notLeft, pixelMask);
        };
        __m128i out = step(0);
        out = _mm_or_si128(out, _mm_slli_si128(step(1), Bpp));
        out = _mm_or_si128(out, _mm_slli_si128(step(2), 2 * Bpp));
        out = _mm_or_si128(out, _mm_slli_si128(step(3), 3 * Bpp));
        out = _mm_xor_si128(out, allOnes);
        if (Bpp == 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i * Bpp), out);
        } else {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(x + i * Bpp), out);
          const std::uint32_t high = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
          std::memcpy(x + i * Bpp + 8, &high, 4);
        }
      }
      left = _mm_xor_si128(notLeft, allOnes);
      for (; i < pixels; ++i) {
        const int bytes = i + 1 < pixels ? 4 : Bpp;
        const __m128i b = loadBytes(prev + i * Bpp, bytes);
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(left, b), _mm_and_si128(_mm_xor_si128(left, b), ones));
        left = _mm_add_epi8(loadBytes(x + i * Bpp, bytes), avg);
        storeBytes(x + i * Bpp, left, Bpp);
      }
      return true;
    }
    case 4: {
      __m128i c = _mm_setzero_si128();
      for (qint64 i = 0; i < pixels; ++i) {
        const int bytes = i + 1 < pixels ? 4 : Bpp;
        const __m128i b = loadPixel(prev + i * Bpp, bytes);
        a = _mm_and_si128(_mm_add_epi16(loadPixel(x + i * Bpp, bytes), paethNearest(a, b, c)), low);
        storePixel(x + i * Bpp, a, Bpp);
        c = b;
      }
      return true;
    }
    default: return unfilterFixed<Bpp>(row, prev, n);
  }
}
#endif

#if defined(__SSE2__)
// Sub, Average and Paeth for 6- and 8-byte pixels (16-bit RGB, RGBA), one pixel at a time in the
// eight 16-bit lanes. A 6-byte pixel is read as 8 bytes (but the row's last) and written as its
// 6 bytes, so that no store overlaps the next pixel's load.
template <int Bpp>
inline __m128i loadWide(const std::uint8_t* p, bool last) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, Bpp == 8 || !last ? 8 : 6);
  return _mm_cvtsi64_si128(static_cast<long long>(v));
}

template <int Bpp>
inline void storeWide(std::uint8_t* p, __m128i v) {
  const std::uint64_t out = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
  std::memcpy(p, &out, Bpp);
}

template <int Bpp>
bool unfilterWider(std::uint8_t* row, const std::uint8_t* prev, qint64 n) {
  std::uint8_t* x = row + 1;
  const qint64 pixels = n / Bpp;
  const __m128i zero = _mm_setzero_si128();
  switch (row[0]) {
    case 1: {
      __m128i a = zero;
      for (qint64 i = 0; i < pixels; ++i) {
        a = _mm_add_epi8(loadWide<Bpp>(x + i * Bpp, i + 1 == pixels), a);
        storeWide<Bpp>(x + i * Bpp, a);
      }
      return true;
    }
    case 3: {
      const __m128i ones = _mm_set1_epi8(1);
      __m128i left = zero;
      for (qint64 i = 0; i < pixels; ++i) {
        const bool last = i + 1 == pixels;
        const __m128i b = loadWide<Bpp>(prev + i * Bpp, last);
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(left, b), _mm_and_si128(_mm_xor_si128(left, b), ones));
        left = _mm_add_epi8(loadWide<Bpp>(x + i * Bpp, last), avg);
        storeWide<Bpp>(x + i * Bpp, left);
      }
      return true;
    }
    case 4: {
      const __m128i low = _mm_set1_epi16(0xFF);
      __m128i a = zero, c = zero;
      for (qint64 i = 0; i < pixels; ++i) {
        const bool last = i + 1 == pixels;
        const __m128i b = _mm_unpacklo_epi8(loadWide<Bpp>(prev + i * Bpp, last), zero);
        const __m128i nearest = paethNearest(a, b, c);
        a = _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(loadWide<Bpp>(x + i * Bpp, last), zero), nearest), low);
        storeWide<Bpp>(x + i * Bpp, _mm_packus_epi16(a, a));
        c = b;
      }
      return true;
    }
    default: return unfilterFixed<Bpp>(row, prev, n);
  }
}
#endif

bool unfilterRow(std::uint8_t* row, const std::uint8_t* prev, qint64 n, int bpp) {
  switch (bpp) {
    case 1: return unfilterFixed<1>(row, prev, n);
    case 2: return unfilterFixed<2>(row, prev, n);
#if defined(__SSE2__)
    case 3: return unfilterWide<3>(row, prev, n);
    case 4: return unfilterWide<4>(row, prev, n);
#else
    case 3: return unfilterFixed<3>(row, prev, n);
    case 4: return unfilterFixed<4>(row, prev, n);
#endif
#if defined(__SSE2__)
    case 6: return unfilterWider<6>(row, prev, n);
    default: return unfilterWider<8>(row, prev, n);
#else
    case 6: return unfilterFixed<6>(row, prev, n);
    default: return unfilterFixed<8>(row, prev, n);
#endif
  }
}

// --- The zlib check value (Adler-32), computed here 32 bytes at a time ---

std::uint32_t adler32Of(std::uint32_t adler, const std::uint8_t* p, size_t n) {
  constexpr std::uint32_t kBase = 65521;
  std::uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
#if defined(__SSE2__)
  // Per block of 32 bytes: s2 += 32·s1 + Σ (32 − i)·byte[i], s1 += Σ byte[i]. At most 173 blocks
  // (5536 bytes) between reductions, so that no 32-bit sum overflows.
  const __m128i zero = _mm_setzero_si128();
  const __m128i taps[4] = {_mm_set_epi16(25, 26, 27, 28, 29, 30, 31, 32), _mm_set_epi16(17, 18, 19, 20, 21, 22, 23, 24),
                           _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16), _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8)};
  size_t blocks = n / 32;
  n -= blocks * 32;
  while (blocks) {
    size_t k = std::min<size_t>(blocks, 5552 / 32);
    blocks -= k;
    __m128i ps = _mm_cvtsi32_si128(int(s1 * k));
    __m128i vs2 = _mm_cvtsi32_si128(int(s2));
    __m128i vs1 = zero;
    do {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      ps = _mm_add_epi32(ps, vs1);
      vs1 = _mm_add_epi32(vs1, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
      vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpacklo_epi8(a, zero), taps[0]));
      vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), taps[1]));
      vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpacklo_epi8(b, zero), taps[2]));
      vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), taps[3]));
      p += 32;
    } while (--k);
    vs2 = _mm_add_epi32(vs2, _mm_slli_epi32(ps, 5));
    auto total = [](__m128i v) {
      v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
      v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
      return std::uint32_t(_mm_cvtsi128_si32(v));
    };
    s1 = (s1 + total(vs1)) % kBase;
    s2 = total(vs2) % kBase;
  }
#endif
  while (n > 0) {
    const size_t k = std::min<size_t>(n, 5552);
    n -= k;
    for (size_t i = 0; i < k; ++i) {
      s1 += p[i];
      s2 += s1;
    }
    p += k;
    s1 %= kBase;
    s2 %= kBase;
  }
  return (s2 << 16) | s1;
}

// --- The image data, inflated as it is read: never more than the rows need is produced. ---

class ImageStream {
 public:
  ImageStream(ByteSource& source, const std::vector<DataSpan>& spans) : source_(source), spans_(spans) {
    std::memset(&z_, 0, sizeof z_);
  }
  ~ImageStream() {
    if (started_) inflateEnd(&z_);
  }
  // zlib's own check value is turned off: the stream's is computed here, faster, and compared
  // with the one stored at its end.
  bool start() {
    started_ = inflateInit(&z_) == Z_OK;
    return started_ && inflateValidate(&z_, 0) == Z_OK;
  }

  // Fills `n` bytes; once the stream has ended the rest read as zero. False when the data is
  // damaged or ends before the stream does.
  bool read(std::uint8_t* out, qint64 n) {
    while (n > 0) {
      if (ended_) {
        std::memset(out, 0, static_cast<size_t>(n));
        return true;
      }
      const uInt want = static_cast<uInt>(std::min<qint64>(n, 1 << 30));
      z_.next_out = out;
      z_.avail_out = want;
      while (z_.avail_out > 0) {
        if (z_.avail_in == 0 && !feed()) return false;
        const int ret = inflate(&z_, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
          ended_ = true;
          break;
        }
        if (ret != Z_OK && !(ret == Z_BUF_ERROR && z_.avail_in == 0)) return false;
      }
      const qint64 produced = want - z_.avail_out;
      check_ = adler32Of(check_, out, static_cast<size_t>(produced));
      if (ended_ && !checkMatches()) return false;
      out += produced;
      n -= produced;
    }
    return true;
  }

  bool ended() const { return ended_; }

  // True when the stream ends here, holding no more than what was read.
  bool finish() {
    std::uint8_t extra = 0;
    while (!ended_) {
      z_.next_out = &extra;
      z_.avail_out = 1;
      if (z_.avail_in == 0 && !feed()) return false;
      const int ret = inflate(&z_, Z_NO_FLUSH);
      if (z_.avail_out == 0) return false;
      if (ret == Z_STREAM_END) {
        ended_ = true;
        if (!checkMatches()) return false;
      } else if (ret != Z_OK && !(ret == Z_BUF_ERROR && z_.avail_in == 0)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool feed() {
    while (span_ < spans_.size() && done_ >= spans_[span_].length) {
      ++span_;
      done_ = 0;
    }
    if (span_ >= spans_.size()) return false;
    keepLastBytes(piece_, pieceLength_);
    const DataSpan& s = spans_[span_];
    const qint64 n = std::min(kPiece, s.length - done_);
    const std::uint8_t* p = source_.fetch(s.offset + done_, n);
    if (!p) return false;
    piece_ = p;
    pieceLength_ = n;
    z_.next_in = const_cast<Bytef*>(p);
    z_.avail_in = static_cast<uInt>(n);
    done_ += n;
    return true;
  }

  // The last bytes read so far (up to 4), oldest first.
  void keepLastBytes(const std::uint8_t* p, qint64 n) {
    for (qint64 i = std::max<qint64>(0, n - 4); i < n; ++i) {
      std::memmove(last_, last_ + 1, 3);
      last_[3] = p[i];
    }
  }
  // At the end of the stream: the check value stored big-endian in its last 4 bytes, which
  // may lie across pieces.
  bool checkMatches() {
    keepLastBytes(piece_, z_.next_in - piece_);
    piece_ = z_.next_in;
    pieceLength_ = z_.avail_in;
    const std::uint32_t stored = (std::uint32_t(last_[0]) << 24) | (std::uint32_t(last_[1]) << 16) |
                                 (std::uint32_t(last_[2]) << 8) | last_[3];
    return stored == check_;
  }

  ByteSource& source_;
  const std::vector<DataSpan>& spans_;
  size_t span_ = 0;
  qint64 done_ = 0;
  const std::uint8_t* piece_ = nullptr;  // the input piece zlib reads from
  qint64 pieceLength_ = 0;
  std::uint8_t last_[4] = {0, 0, 0, 0};
  std::uint32_t check_ = 1;
  z_stream z_;
  bool started_ = false;
  bool ended_ = false;
};

// --- The image data inflated in one go, into a buffer of the size the header gives ---

// Holds the inflated data when the whole stream inflates cleanly within the expected size (the
// rest of the buffer zero). Otherwise it holds nothing, and the data is read as it is inflated,
// which meets the same fault at the same row.
class InflatedImage {
 public:
  bool inflate(const std::uint8_t* packed, qint64 packedSize, qint64 expected) {
    libdeflate_decompressor* d = threadDecompressor();
    if (!d || !packed || expected <= 0) return false;
    buffer_.reset(static_cast<std::uint8_t*>(std::malloc(static_cast<size_t>(expected))));
    if (!buffer_) return false;
    size_t in = 0, out = 0;
    if (libdeflate_zlib_decompress_ex(d, packed, static_cast<size_t>(packedSize), buffer_.get(),
                                      static_cast<size_t>(expected), &in, &out) != LIBDEFLATE_SUCCESS) {
      buffer_.reset();
      return false;
    }
    produced_ = qint64(out);
    std::memset(buffer_.get() + out, 0, static_cast<size_t>(expected) - out);
    return true;
  }
  std::uint8_t* data() const { return buffer_.get(); }
  // How many bytes the stream gave; the rest of the buffer is zero.
  qint64 produced() const { return produced_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> buffer_;
  qint64 produced_ = 0;
};

// --- Conversion of unfiltered rows into the bitmap ---

#if defined(__SSE2__)
// Four RGBA pixels to premultiplied B, G, R, A (alpha 255 when `opaque`).
inline void premultiplyFour(const std::uint8_t* src, std::uint8_t* dst, bool opaque) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i alphaLane = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i one = _mm_set1_epi16(1);
  auto half = [&](__m128i v) {
    __m128i m = opaque ? _mm_set1_epi16(255) : _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
    m = _mm_or_si128(_mm_and_si128(m, rgb), alphaLane);
    __m128i t = _mm_mullo_epi16(v, m);  // c × a ≤ 65025
    t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
    t = _mm_shufflelo_epi16(t, _MM_SHUFFLE(3, 0, 1, 2));
    return _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 0, 1, 2));
  };
  const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(px, zero)), half(_mm_unpackhi_epi8(px, zero)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
}
#endif

class RowWriter {
 public:
  // With `flattener`, pixels are made as 32-bit ones and flattened at once into a 24-bit bitmap.
  RowWriter(const PngReaderState& s, const PixelFormat& f, PngBitmap& bitmap, const PngFlattener* flattener);
  // Converts one row of `count` pixels of pass `pass` (8: a whole row) into image row y.
  void write(const std::uint8_t* src, qint64 rowBytes, int pass, qint64 y, int count);
  // True when a row of zero samples leaves the fresh (zero) bitmap as it is.
  bool zeroRowWritesNothing() const;
  // False when a pixel of the row needs the colour of an index the palette lacks (indexes are
  // only looked up where the bitmap holds colours, or for the blocky preview).
  bool indexesKnown(const std::uint8_t* src, int count) const;

 private:
  enum class Kind { Indexed, Bgr24, Lut32, Grey16To32, Rgb32, GreyAlpha32, Rgba32 };
  std::uint32_t colourOf(const std::uint8_t* src, int i) const;
  void fillBlocks(const std::uint8_t* src, int pass, qint64 y, int count);
  template <int Depth>
  void lutRow(const std::uint8_t* src, std::uint8_t* row, int c0, int step, int count) const {
    int done = 0;
    if (Depth == 4 && step == 1) {
      // Two pixels per source byte, 8 bytes out.
      std::uint8_t* d = row + 4 * qint64(c0);
      for (; done + 2 <= count; done += 2) std::memcpy(d + 4 * qint64(done), &pairs_[src[done >> 1]], 8);
    }
    forEachPixel(count - done, c0 + done * step, step, [&](int j, int x) {
      const int i = j + done;
      store32(row + 4 * qint64(x), lut_[Depth == 8 ? src[i] : subByteSample(src, i, Depth)]);
    });
  }
  // The same flattened at once into a 24-bit row.
  template <int Depth>
  void flatLutRow(const std::uint8_t* src, std::uint8_t* row, int c0, int step, int count) const;

  Kind kind_ = Kind::Indexed;
  const PngFlattener* flattener_;
  std::vector<std::uint8_t> scratch_;  // one 32-bit row while flattening
  int depth_;
  int colorType_;
  bool deep_;
  bool opaque_;
  int bitmapBits_;
  std::uint8_t* bits_;
  qint64 stride_;
  qint32 key_;
  std::uint8_t keyLow_[3] = {0, 0, 0};
  std::uint32_t palette_[256];  // 0x00RRGGBB
  int paletteEntries_ = 256;    // indexes from here on have no colour
  bool checkIndexes_ = false;   // colours are looked up and the palette is short
  std::uint32_t lut_[256];      // sample → 32-bit pixel
  std::uint64_t pairs_[256];    // 4-bit samples: a byte → its two 32-bit pixels
  std::uint32_t flat_[256];     // sample → flattened B, G, R (with a flattener)
  std::uint64_t flatPairs_[256];  // 4-bit samples: a byte → its two flattened pixels (6 bytes)
  int greyScale_;
  // Block fill of the blocky preview.
  bool blockFill_;
  std::uint8_t* blockBits_ = nullptr;
  int blockBpp_ = 3;
  qint64 blockStride_ = 0;
  int width_;
  int height_;
};

RowWriter::RowWriter(const PngReaderState& s, const PixelFormat& f, PngBitmap& bitmap,
                     const PngFlattener* flattener)
    : flattener_(flattener),
      depth_(s.bitDepth),
      colorType_(s.colorType),
      deep_(s.bitDepth == 16),
      opaque_((s.stateWord & kAlphaDropped) != 0),
      bitmapBits_(f.bitmapBits),
      bits_(bitmap.bits()),
      stride_(bitmap.stride()),
      key_(s.transKey),
      greyScale_(s.bitDepth == 1 ? 255 : s.bitDepth == 2 ? 85 : s.bitDepth == 4 ? 17 : 1),
      blockFill_((s.stateWord & kBlockPreview) != 0),
      width_(s.imageWidth),
      height_(s.imageHeight) {
  const auto* pal = reinterpret_cast<const std::uint8_t*>(s.paletteBytes.constData());
  const qint64 entries = s.paletteBytes.size() / 3;
  const auto* trans = reinterpret_cast<const std::uint8_t*>(s.transBytes.constData());
  for (int v = 0; v < 256; ++v)
    palette_[v] = v < entries ? (std::uint32_t(pal[3 * v]) << 16) | (pal[3 * v + 1] << 8) | pal[3 * v + 2] : 0;
  if (colorType_ == 3) {
    paletteEntries_ = int(std::min<qint64>(entries, 256));
    const bool colourNeeded = bitmapBits_ > 8 || (s.stateWord & kBlockPreview);
    checkIndexes_ = colourNeeded && depth_ <= 8 && paletteEntries_ < (1 << depth_);
  }
  if (s.transBytes.size() >= 6)
    for (int c = 0; c < 3; ++c) keyLow_[c] = trans[2 * c + 1];
  else if (s.transBytes.size() >= 2)
    keyLow_[0] = trans[1];
  if (key_ < 0) opaque_ = true;  // nothing to key out
  if (colorType_ == 3 && !s.transBytes.isEmpty() && !(s.stateWord & kAlphaDropped)) opaque_ = false;

  if (bitmapBits_ <= 8) {
    kind_ = Kind::Indexed;
  } else if (bitmapBits_ == 24) {
    kind_ = Kind::Bgr24;
  } else if (colorType_ == 0 && deep_) {
    kind_ = Kind::Grey16To32;
  } else if (colorType_ == 0 || colorType_ == 3) {
    kind_ = Kind::Lut32;
    for (int v = 0; v < 256; ++v) {
      if (colorType_ == 0) {
        const std::uint32_t g = std::uint32_t(std::min(v, (1 << depth_) - 1) * greyScale_);
        lut_[v] = !opaque_ && v == key_ ? 0 : 0xFF000000u | g * 0x010101u;
      } else {
        const std::uint32_t a = opaque_ || v >= s.transBytes.size() ? 255 : trans[v];
        const std::uint32_t c = palette_[v];
        lut_[v] = premultiplied(c >> 16, (c >> 8) & 0xFF, c & 0xFF, a);
      }
    }
  } else if (colorType_ == 2) {
    kind_ = Kind::Rgb32;
  } else if (colorType_ == 4) {
    kind_ = Kind::GreyAlpha32;
  } else {
    kind_ = Kind::Rgba32;
  }
  if (colorType_ == 4 || colorType_ == 6) opaque_ = (s.stateWord & kAlphaDropped) != 0;
  if (kind_ == Kind::Lut32) {
    for (int v = 0; v < 256; ++v) {
      pairs_[v] = (std::uint64_t(lut_[v & 15]) << 32) | lut_[v >> 4];
      if (flattener_) {
        std::uint8_t px[4], out[4] = {0, 0, 0, 0};
        std::memcpy(px, &lut_[v], 4);
        flattener_->apply(px, out);
        std::memcpy(&flat_[v], out, 4);
      }
    }
    for (int v = 0; v < 256 && flattener_; ++v)
      flatPairs_[v] = (std::uint64_t(flat_[v & 15]) << 24) | flat_[v >> 4];
  }
  if (flattener_ && kind_ != Kind::Lut32) scratch_.resize(size_t(width_) * 4);

  if (blockFill_) {
    if (bitmapBits_ > 8) {
      blockBits_ = bits_;
      blockBpp_ = f.bitmapBytesPerPixel;
      blockStride_ = stride_;
    } else {
      blockBits_ = bitmap.previewBits();
      blockBpp_ = 3;
      blockStride_ = PngBitmap::scanlineBytes(24, width_);
    }
    if (!blockBits_) blockFill_ = false;
  }
}

bool RowWriter::zeroRowWritesNothing() const {
  if (blockFill_ || (flattener_ && !flattener_->blackBehind())) return false;
  switch (kind_) {
    case Kind::Indexed:
    case Kind::Bgr24: return true;
    case Kind::Lut32: return lut_[0] == 0;
    case Kind::GreyAlpha32:
    case Kind::Rgba32: return !opaque_;
    case Kind::Rgb32: return !opaque_ && key_ == 0;
    case Kind::Grey16To32: return !opaque_ && key_ == 0 && keyLow_[0] == 0;
  }
  return false;
}

bool RowWriter::indexesKnown(const std::uint8_t* src, int count) const {
  if (!checkIndexes_) return true;
  if (depth_ == 8) {
    std::uint8_t most = 0;
    for (int i = 0; i < count; ++i) most = std::max(most, src[i]);
    return most < paletteEntries_;
  }
  for (int i = 0; i < count; ++i)
    if (subByteSample(src, i, depth_) >= paletteEntries_) return false;
  return true;
}

std::uint32_t RowWriter::colourOf(const std::uint8_t* src, int i) const {
  const int o = deep_ ? 2 : 1;
  switch (colorType_) {
    case 0: return std::uint32_t(sampleAt(src, i, depth_) * greyScale_) * 0x010101u;
    case 3: return palette_[sampleAt(src, i, depth_)];
    case 4: return std::uint32_t(src[qint64(i) * 2 * o]) * 0x010101u;
    case 2: {
      const std::uint8_t* p = src + qint64(i) * 3 * o;
      return (std::uint32_t(p[0]) << 16) | (p[o] << 8) | p[2 * o];
    }
    default: {
      const std::uint8_t* p = src + qint64(i) * 4 * o;
      return (std::uint32_t(p[0]) << 16) | (p[o] << 8) | p[2 * o];
    }
  }
}

template <int Depth>
void RowWriter::flatLutRow(const std::uint8_t* src, std::uint8_t* row, int c0, int step, int count) const {
  int done = 0;
  if (step == 1) {
    // 4 (or 8) bytes are stored for each 3 (or 6); the extra ones land on the next pixel, which
    // is written after. The last pixels byte by byte, so that nothing is written past the row.
    std::uint8_t* d = row + 3 * qint64(c0);
    if (Depth == 8) {
      for (; done + 1 < count; ++done) std::memcpy(d + 3 * qint64(done), &flat_[src[done]], 4);
    } else if (Depth == 4) {
      for (; done + 3 <= count; done += 2) std::memcpy(d + 3 * qint64(done), &flatPairs_[src[done >> 1]], 8);
    }
  }
  forEachPixel(count - done, c0 + done * step, step, [&](int j, int x) {
    const int i = j + done;
    const std::uint32_t c = flat_[Depth == 8 ? src[i] : subByteSample(src, i, Depth)];
    std::uint8_t* d = row + 3 * qint64(x);
    d[0] = std::uint8_t(c);
    d[1] = std::uint8_t(c >> 8);
    d[2] = std::uint8_t(c >> 16);
  });
}

void RowWriter::write(const std::uint8_t* src, qint64 rowBytes, int pass, qint64 y, int count) {
  const int c0 = kPassColStart[pass];
  const int step = kPassColStep[pass];
  if (kind_ == Kind::Lut32 && flattener_) {
    // Indexes straight to flattened colours (a load that flattens paints nothing meanwhile, so
    // there is no block fill either).
    std::uint8_t* out = bits_ + y * stride_;
    switch (depth_) {
      case 1: flatLutRow<1>(src, out, c0, step, count); break;
      case 2: flatLutRow<2>(src, out, c0, step, count); break;
      case 4: flatLutRow<4>(src, out, c0, step, count); break;
      default: flatLutRow<8>(src, out, c0, step, count); break;
    }
    return;
  }
#if defined(__SSE2__)
  if (kind_ == Kind::Rgba32 && flattener_ && flattener_->copies() && !deep_ && step == 1) {
    // Premultiplied and stripped of its alpha in one go, 4 pixels (12 bytes) at a time.
    std::uint8_t* out = bits_ + y * stride_ + 3 * qint64(c0);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      alignas(16) std::uint8_t px[16];
      premultiplyFour(src + 4 * qint64(i), px, opaque_);
      std::uint64_t lo, hi;
      std::memcpy(&lo, px, 8);
      std::memcpy(&hi, px + 8, 8);
      lo = (lo & 0xFFFFFFu) | ((lo >> 8) & 0xFFFFFF000000u);
      hi = (hi & 0xFFFFFFu) | ((hi >> 8) & 0xFFFFFF000000u);
      std::memcpy(out + 3 * qint64(i), &lo, 6);
      std::memcpy(out + 3 * qint64(i) + 6, &hi, 6);
    }
    for (; i < count; ++i) {
      const std::uint8_t* p = src + 4 * qint64(i);
      const std::uint32_t a = opaque_ ? 255 : p[3];
      std::uint8_t* d = out + 3 * qint64(i);
      d[0] = std::uint8_t(mul255(p[2], a));
      d[1] = std::uint8_t(mul255(p[1], a));
      d[2] = std::uint8_t(mul255(p[0], a));
    }
    return;
  }
#endif
  std::uint8_t* row = flattener_ ? scratch_.data() : bits_ + y * stride_;
  switch (kind_) {
    case Kind::Indexed:
      if (bitmapBits_ == depth_ && (pass == 7 || pass == 8)) {
        std::memcpy(row, src, static_cast<size_t>(rowBytes));  // rows already in the bitmap's layout
      } else if (bitmapBits_ == 8) {
        const int o = deep_ ? 2 : 1;
        forEachPixel(count, c0, step, [&](int i, int x) { row[x] = src[qint64(i) * o]; });
      } else if (bitmapBits_ == 4) {
        forEachPixel(count, c0, step, [&](int i, int x) {
          const int v = subByteSample(src, i, depth_);
          row[x >> 1] |= std::uint8_t((x & 1) ? v : v << 4);
        });
      } else {
        forEachPixel(count, c0, step, [&](int i, int x) {
          row[x >> 3] |= std::uint8_t(subByteSample(src, i, 1) << (7 - (x & 7)));
        });
      }
      break;
    case Kind::Bgr24: {
      const int o = deep_ ? 2 : 1;
      const int px = (colorType_ == 2 ? 3 : colorType_ == 4 ? 2 : 4) * o;
      if (colorType_ == 4) {
        forEachPixel(count, c0, step, [&](int i, int x) {
          std::memset(row + 3 * qint64(x), src[qint64(i) * px], 3);
        });
      } else if (o == 1 && px == 3 && step == 1) {
        // R, G, B as 4 bytes to B, G, R (byte-swapped and shifted); the 4th byte written lands
        // on the next pixel, written after. The last pixel byte by byte.
        std::uint8_t* d = row + 3 * qint64(c0);
        for (int i = 0; i + 1 < count; ++i) {
          std::uint32_t v;
          std::memcpy(&v, src + 3 * qint64(i), 4);
          v = __builtin_bswap32(v) >> 8;
          std::memcpy(d + 3 * qint64(i), &v, 4);
        }
        if (count > 0) {
          const std::uint8_t* p = src + 3 * qint64(count - 1);
          std::uint8_t* e = d + 3 * qint64(count - 1);
          e[0] = p[2];
          e[1] = p[1];
          e[2] = p[0];
        }
      } else if (o == 1 && px == 3) {
        forEachPixel(count, c0, step, [&](int i, int x) {
          const std::uint8_t* p = src + 3 * qint64(i);
          std::uint8_t* d = row + 3 * qint64(x);
          d[0] = p[2];
          d[1] = p[1];
          d[2] = p[0];
        });
      } else {
        forEachPixel(count, c0, step, [&](int i, int x) {
          const std::uint8_t* p = src + qint64(i) * px;
          std::uint8_t* d = row + 3 * qint64(x);
          d[0] = p[2 * o];
          d[1] = p[o];
          d[2] = p[0];
        });
      }
      break;
    }
    case Kind::Lut32:
      switch (depth_) {
        case 1: lutRow<1>(src, row, c0, step, count); break;
        case 2: lutRow<2>(src, row, c0, step, count); break;
        case 4: lutRow<4>(src, row, c0, step, count); break;
        default: lutRow<8>(src, row, c0, step, count); break;
      }
      break;
    case Kind::Grey16To32:
      forEachPixel(count, c0, step, [&](int i, int x) {
        const std::uint8_t* p = src + 2 * qint64(i);
        const bool keyed = !opaque_ && p[0] == key_ && p[1] == keyLow_[0];
        store32(row + 4 * qint64(x), keyed ? 0 : 0xFF000000u | p[0] * 0x010101u);
      });
      break;
    case Kind::Rgb32:
      if (!deep_) {
        forEachPixel(count, c0, step, [&](int i, int x) {
          const std::uint8_t* p = src + 3 * qint64(i);
          const qint32 rgb = (p[0] << 16) | (p[1] << 8) | p[2];
          store32(row + 4 * qint64(x), !opaque_ && rgb == key_ ? 0 : 0xFF000000u | std::uint32_t(rgb));
        });
      } else {
        forEachPixel(count, c0, step, [&](int i, int x) {
          const std::uint8_t* p = src + 6 * qint64(i);
          const qint32 rgb = (p[0] << 16) | (p[2] << 8) | p[4];
          const bool keyed = !opaque_ && rgb == key_ && p[1] == keyLow_[0] && p[3] == keyLow_[1] &&
                             p[5] == keyLow_[2];
          store32(row + 4 * qint64(x), keyed ? 0 : 0xFF000000u | std::uint32_t(rgb));
        });
      }
      break;
    case Kind::GreyAlpha32: {
      const int o = deep_ ? 2 : 1;
      forEachPixel(count, c0, step, [&](int i, int x) {
        const std::uint8_t* p = src + qint64(i) * 2 * o;
        const std::uint32_t a = opaque_ ? 255 : p[o];
        store32(row + 4 * qint64(x), premultiplied(p[0], p[0], p[0], a));
      });
      break;
    }
    case Kind::Rgba32:
      if (!deep_) {
        int done = 0;
#if defined(__SSE2__)
        if (step == 1)
          for (; done + 4 <= count; done += 4) premultiplyFour(src + 4 * qint64(done), row + 4 * qint64(c0 + done), opaque_);
#endif
        forEachPixel(count - done, c0 + done * step, step, [&](int j, int x) {
          const int i = j + done;
          const std::uint8_t* p = src + 4 * qint64(i);
          store32(row + 4 * qint64(x), premultiplied(p[0], p[1], p[2], opaque_ ? 255 : p[3]));
        });
      } else {
        forEachPixel(count, c0, step, [&](int i, int x) {
          const std::uint8_t* p = src + 8 * qint64(i);
          store32(row + 4 * qint64(x), premultiplied(p[0], p[2], p[4], opaque_ ? 255 : p[6]));
        });
      }
      break;
  }
  if (flattener_) {
    std::uint8_t* out = bits_ + y * stride_;
    if (step == 1)
      flattener_->applyRow(row + 4 * qint64(c0), out + 3 * qint64(c0), count);
    else
      forEachPixel(count, c0, step, [&](int, int x) { flattener_->apply(row + 4 * qint64(x), out + 3 * qint64(x)); });
  }
  if (blockFill_ && pass >= 1 && pass <= 6) fillBlocks(src, pass, y, count);
}

void RowWriter::fillBlocks(const std::uint8_t* src, int pass, qint64 y, int count) {
  const qint64 rows = std::min<qint64>(kPassBlockHeight[pass], height_ - y);
  forEachPixel(count, kPassColStart[pass], kPassColStep[pass], [&](int i, int x) {
    const std::uint32_t c = colourOf(src, i);
    const std::uint8_t px[4] = {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 255};
    const qint64 cols = std::min<qint64>(kPassBlockWidth[pass], width_ - x);
    std::uint8_t* first = blockBits_ + y * blockStride_ + qint64(x) * blockBpp_;
    for (qint64 k = 0; k < cols; ++k) std::memcpy(first + k * blockBpp_, px, static_cast<size_t>(blockBpp_));
    for (qint64 r = 1; r < rows; ++r)
      std::memcpy(first + r * blockStride_, first, static_cast<size_t>(cols * blockBpp_));
  });
}

}  // namespace

PixelFormat PngReaderState::pixelFormat() const {
  PixelFormat f;
  const int d = bitDepth;
  const bool dropAlpha = (stateWord & kAlphaDropped) != 0;
  switch (colorType) {
    case 0:
    case 3:
      f.bitmapBits = d == 2 ? 4 : d == 16 ? 8 : d;
      f.bitmapBytesPerPixel = 1;
      f.pngBits = d;
      break;
    case 2:
      f.bitmapBits = 24;
      f.bitmapBytesPerPixel = 3;
      f.pngBits = 3 * d;
      break;
    case 4:
      f.bitmapBits = dropAlpha ? 24 : 32;
      f.bitmapBytesPerPixel = dropAlpha ? 3 : 4;
      f.pngBits = 2 * d;
      break;
    default:
      f.bitmapBits = dropAlpha ? 24 : 32;
      f.bitmapBytesPerPixel = dropAlpha ? 3 : 4;
      f.pngBits = 4 * d;
      break;
  }
  f.filterStride = std::max(1, f.pngBits / 8);
  if ((transKey >= 0 && !dropAlpha) || (stateWord & kNeed32Bit) ||
      (interlaceMethod != 0 && (stateWord & kRowByRowPasses))) {
    f.bitmapBits = 32;
    f.bitmapBytesPerPixel = 4;
  }
  return f;
}

DecodeResult PngReaderState::decode(ByteSource& source, const PaintTarget& target, bool flatten) {
  const PixelFormat f = pixelFormat();
  if (!bitmap || bitmap->bitCount() != (flatten ? 24 : f.bitmapBits)) return DecodeResult::BadPixels;
  std::optional<PngFlattener> flattener;
  if (flatten) flattener.emplace(backColor, target.alpha);
  RowWriter writer(*this, f, *bitmap, flatten ? &*flattener : nullptr);

  // The image data in one piece: kept by the source when it is one chunk, else joined.
  InflatedImage whole;
  if (expectedSize <= inflateAtOnceLimit && !joinGivenUp) {
    std::vector<std::uint8_t> joinedHere;
    const std::uint8_t* packed = nullptr;
    qint64 packedSize = 0;
    if (!source.keepsBytes()) {
      packed = joinedData.data();
      packedSize = qint64(joinedData.size());
    } else if (imageData.size() == 1) {
      packedSize = imageData[0].length;
      packed = source.fetch(imageData[0].offset, packedSize);
    } else {
      // Without the memory to join them the chunks are inflated as they are read.
      for (const DataSpan& span : imageData) packedSize += span.length;
      try {
        joinedHere.resize(static_cast<size_t>(packedSize));
      } catch (const std::bad_alloc&) {
        joinedHere = {};
      }
      std::uint8_t* to = joinedHere.data();
      for (const DataSpan& span : imageData) {
        const std::uint8_t* from = joinedHere.empty() ? nullptr : source.fetch(span.offset, span.length);
        if (!from) break;
        std::memcpy(to, from, static_cast<size_t>(span.length));
        to += span.length;
      }
      if (!joinedHere.empty() && to == joinedHere.data() + packedSize) packed = joinedHere.data();
    }
    whole.inflate(packed, packedSize, expectedSize);
    joinedData = {};
  }
  ImageStream stream(source, imageData);
  if (!whole.data() && !stream.start()) return DecodeResult::BadCompression;

  const qint64 fullRow = rowBytes(imageWidth, f.pngBits);
  const qint64 fullLine = fullRow + 1;
  const qint64 group = fullLine * 16 <= kGroupBytes ? 16 : 1;
  std::vector<std::uint8_t> buffer(whole.data() ? 0 : static_cast<size_t>(group * fullLine));
  std::vector<std::uint8_t> prior(static_cast<size_t>(fullRow));
  qint64 offset = 0;  // into the data inflated in one go
  auto paint = [&](qint64 first, qint64 rows, bool last, bool strip) {
    bitmap->paintProgress(target.dc, target.window, target.x, target.y, int(first), int(rows), last,
                          strip, backColor, target.alpha);
  };
  // Inflates, unfilters and converts the rows of one pass (8: the whole picture).
  auto rows = [&](int pass, qint64 width, qint64 height, auto&& beforeRow) -> DecodeResult {
    const qint64 n = rowBytes(width, f.pngBits);
    const qint64 line = n + 1;
    std::fill(prior.begin(), prior.begin() + n, std::uint8_t(0));
    const std::uint8_t* above = prior.data();  // the row before, unfiltered (zeros for the first)
    for (qint64 r = 0; r < height;) {
      const qint64 count = std::min(group, height - r);
      // Past the end of a short stream every row is a zero row of filter type 0; where such a
      // row writes nothing the bitmap's pages are left untouched.
      std::uint8_t* block = nullptr;
      bool zeros = false;
      if (whole.data()) {
        block = whole.data() + offset;
        zeros = offset >= whole.produced() && writer.zeroRowWritesNothing();
        offset += count * line;
      } else {
        zeros = stream.ended() && writer.zeroRowWritesNothing();
        if (!stream.read(buffer.data(), count * line)) return DecodeResult::BadCompression;
        block = buffer.data();
      }
      for (qint64 i = 0; i < count; ++i, ++r) {
        std::uint8_t* row = block + i * line;
        const std::uint8_t* prev = i == 0 ? above : row - line + 1;
        if (!unfilterRow(row, prev, n, f.filterStride)) return DecodeResult::BadPixels;
        beforeRow(r);
        if (zeros) continue;
        if (!writer.indexesKnown(row + 1, int(width))) return DecodeResult::BadPixels;
        writer.write(row + 1, n, pass, kPassRowStart[pass] + r * kPassRowStep[pass], int(width));
      }
      if (whole.data()) {
        above = block + (count - 1) * line + 1;
      } else {
        std::memcpy(prior.data(), block + (count - 1) * line + 1, static_cast<size_t>(n));
      }
    }
    return DecodeResult::Ok;
  };

  if (interlaceMethod == 0) {
    const qint64 h = imageHeight;
    const DecodeResult result = rows(8, imageWidth, h, [&](qint64 r) {
      if (r % 16 != 0 || r == 0) return;
      raiseProgress(int(r * 100 / h));
      if (stateWord & kStripPaint) paint(r - 16, 16, false, true);
    });
    if (result != DecodeResult::Ok) return result;
    raiseProgress(100);
    const qint64 first = h > 16 ? ((h - 1) / 16) * 16 : 0;
    if (stateWord & kStripPaint) paint(first, h - first, true, true);
  } else {
    int lastPass = 0;
    for (int pass = 1; pass <= 7; ++pass)
      if (passExtent(imageWidth, kPassColStep[pass], kPassColStart[pass]) > 0 &&
          passExtent(imageHeight, kPassRowStep[pass], kPassRowStart[pass]) > 0)
        lastPass = pass;
    int percentage = 0;
    for (int pass = 1; pass <= 7; ++pass) {
      const qint64 w = passExtent(imageWidth, kPassColStep[pass], kPassColStart[pass]);
      const qint64 h = passExtent(imageHeight, kPassRowStep[pass], kPassRowStart[pass]);
      if (w == 0 || h == 0) continue;
      const DecodeResult result = rows(pass, w, h, [](qint64) {});
      if (result != DecodeResult::Ok) return result;
      percentage = pass * 100 / 7;
      raiseProgress(percentage);
      if (!(stateWord & kNoProgressivePaint))
        paint(kPassRowStart[pass], kPassRowStep[pass], pass == lastPass, false);
    }
    // A picture whose last passes are empty (one row or column) still reports its end.
    if (percentage < 100) raiseProgress(100);
  }
  return whole.data() || stream.finish() ? DecodeResult::Ok : DecodeResult::BadCompression;
}

qint64 inflateAtOnceLimit = 256 * 1024 * 1024;

libdeflate_decompressor* threadDecompressor() {
  thread_local const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  return decompressor.get();
}

}  // namespace qelda
