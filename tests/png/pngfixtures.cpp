/*
 * Builds PNG files byte by byte for the tests and reads them back with libpng for comparison.
 * randomPicture makes a seeded TestPicture, and encodePng turns it into a file. It packs each row
 * at the bit depth (packRow) and filters rows pass by pass with a rotating filter type
 * (filterRows, filteredData). It then compresses the result with zlib and wraps IHDR, PLTE, tRNS,
 * IDAT and IEND in checksummed chunks. libpngRgba decodes a file to 8-bit RGBA, and bitmapPixel
 * and expectedPixel turn the reader's bitmap and libpng's pixel into comparable premultiplied
 * values. InflateAsRead swaps a global limit for as long as it lives.
 */
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/pngreader_p.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>

namespace qelda::test {
namespace {

// Adam7 pass tables indexed by pass 1 to 7; index 0 is never read because filteredData loops from
// pass 1. Pass 1 starts at (0, 0) and steps 8 both ways, while pass 7 takes every pixel of the odd
// rows.
constexpr int kRowStart[8] = {0, 0, 0, 4, 0, 2, 0, 1};
constexpr int kColStart[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr int kRowStep[8] = {0, 8, 8, 8, 4, 4, 2, 2};
constexpr int kColStep[8] = {0, 8, 8, 4, 4, 2, 2, 1};

// Example: a = 10, b = 20, c = 15 gives p = 15, pa = 5, pb = 5, pc = 0, so c wins; ties prefer a,
// then b.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Packs one row of pixels (their samples in order) at the bit depth.
QByteArray packRow(const std::vector<quint16>& samples, int depth) {
  QByteArray row;
  // 16-bit samples go high byte first.
  if (depth == 16) {
    for (quint16 s : samples) row.append(char(s >> 8)).append(char(s & 0xFF));
  } else if (depth == 8) {
    for (quint16 s : samples) row.append(char(s));
  } else {
    // Below 8 bits, samples fill each byte from its high bits down. At depth 2, sample i = 1
    // shifts by 8 - 2 - 2 = 4. Five samples at depth 4 take (5 + 1) / 2 = 3 bytes, with the last
    // one half zero.
    const int perByte = 8 / depth;
    row.fill('\0', qsizetype((samples.size() + perByte - 1) / perByte));
    for (size_t i = 0; i < samples.size(); ++i)
      row[qsizetype(i / perByte)] = char(row[qsizetype(i / perByte)] |
                                         (samples[i] << (8 - depth - int(i % perByte) * depth)));
  }
  return row;
}

// Filters consecutive raw rows of one pass; row n uses type (n + seed) mod 5.
QByteArray filterRows(const QList<QByteArray>& rows, int bpp, int seed) {
  QByteArray out;
  QByteArray prev;
  for (int n = 0; n < rows.size(); ++n) {
    const QByteArray& raw = rows[n];
    // The first row of each call is filtered against a row of zeros, so each Adam7 pass, being a
    // separate call, starts fresh.
    if (prev.isEmpty()) prev.fill('\0', raw.size());
    // Type 0 leaves predicted at 0, so the byte is copied. Types 1 to 4 predict from the left byte
    // a (bpp bytes back), the byte above b and the upper-left c, taking 0 before the row's start.
    const int type = (n + seed) % 5;
    out.append(char(type));
    for (int i = 0; i < raw.size(); ++i) {
      const int x = quint8(raw[i]);
      const int a = i >= bpp ? quint8(raw[i - bpp]) : 0;
      const int b = quint8(prev[i]);
      const int c = i >= bpp ? quint8(prev[i - bpp]) : 0;
      int predicted = 0;
      switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
      }
      // Differences are kept modulo 256, as PNG filtering is defined.
      out.append(char((x - predicted) & 0xFF));
    }
    // prev holds the raw, unfiltered row, because predictions use the bytes a decoder will have
    // reconstructed.
    prev = raw;
  }
  return out;
}

}  // namespace

QByteArray pngSignature() { return QByteArray::fromHex("89504e470d0a1a0a"); }

// Big-endian, the byte order of PNG lengths, checksums and IHDR sizes.
QByteArray be32(quint32 v) {
  QByteArray b(4, '\0');
  b[0] = char(v >> 24);
  b[1] = char(v >> 16);
  b[2] = char(v >> 8);
  b[3] = char(v);
  return b;
}

QByteArray storedStream(const QByteArray& data, quint32 check) {
  QByteArray out = QByteArray::fromHex("7801");
  qsizetype i = 0;
  // The do-while emits at least one block, so empty data still gives one empty final block. Blocks
  // hold at most 65535 bytes: 70000 bytes give 65535 then 4465, the second flagged last since
  // 65535 + 65535 >= 70000.
  do {
    const QByteArray block = data.mid(i, 65535);
    const bool last = i + 65535 >= data.size();
    const quint16 n = quint16(block.size());
    out += char(last ? 1 : 0);
    // LEN is written little-endian, followed by its one's complement NLEN.
    out += char(n & 0xFF);
    out += char(n >> 8);
    out += char(~n & 0xFF);
    out += char((~n >> 8) & 0xFF);
    out += block;
    i += 65535;
  } while (i < data.size());
  // The check value goes in big-endian exactly as given, never recomputed, so a test can plant a
  // wrong one.
  return out + be32(check);
}

QByteArray chunkWithCrc(const char* type, const QByteArray& data, quint32 crc) {
  // The length counts only the data, not the type or the checksum.
  return be32(quint32(data.size())) + QByteArray(type, 4) + data + be32(crc);
}

QByteArray chunk(const char* type, const QByteArray& data) {
  const QByteArray body = QByteArray(type, 4) + data;
  // The checksum covers the type and the data but not the length; zlib's crc32 is the CRC that PNG
  // uses.
  const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
  return chunkWithCrc(type, data, crc);
}

QByteArray ihdrData(quint32 width, quint32 height, int depth, int colorType, int interlace, int compression,
                    int filter) {
  // Parameters run depth, colour type, interlace, compression, filter. The bytes, however, are
  // written compression, filter, interlace, in IHDR order, 13 bytes in all.
  return be32(width) + be32(height) + char(depth) + char(colorType) + char(compression) + char(filter) +
         char(interlace);
}

QByteArray zlibCompress(const QByteArray& raw) {
  // compressBound is the largest size compress2 can produce, so the buffer starts that big and is
  // cut to the size compress2 writes back; 6 is the compression level.
  uLongf size = compressBound(uLong(raw.size()));
  QByteArray out(qsizetype(size), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
            uLong(raw.size()), 6);
  out.resize(qsizetype(size));
  return out;
}

int TestPicture::channels() const {
  // Grey (0) and palette (3) fall to the default of one sample per pixel; RGB has three, grey with
  // alpha two, RGBA four.
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

TestPicture randomPicture(int width, int height, int depth, int colorType, bool interlaced, bool withTrns,
                          unsigned seed) {
  TestPicture p;
  p.width = width;
  p.height = height;
  p.depth = depth;
  p.colorType = colorType;
  p.interlaced = interlaced;
  // filterSeed comes from the seed, so each seed also fixes the rows' filter types. Every random
  // value is drawn from rng in a fixed order, so one seed always gives the same picture; drawing
  // one more value anywhere changes all later ones.
  p.filterSeed = int(seed % 5);
  std::mt19937 rng(seed);
  const int maxSample = (1 << depth) - 1;
  // any(most) returns a value from 0 to most inclusive.
  auto any = [&](int most) { return int(rng() % unsigned(most + 1)); };
  const int ch = p.channels();
  int entries = 0;
  if (colorType == 3) {
    // Palette size is random but at most 2^depth and at least 2: at depth 1 the cap is 2, at depth
    // 8 up to 256 entries. Each entry takes three bytes.
    entries = std::min(1 << depth, 1 + any(255));
    if (entries < 2 && depth > 0) entries = std::min(2, 1 << depth);
    for (int i = 0; i < 3 * entries; ++i) p.palette.append(char(any(255)));
  }
  // Transparent keys (grey or RGB), written as 16-bit values as the chunk stores them.
  std::vector<quint16> key;
  if (withTrns) {
    if (colorType == 0) {
      key = {quint16(any(maxSample))};
    } else if (colorType == 2) {
      key = {quint16(any(maxSample)), quint16(any(maxSample)), quint16(any(maxSample))};
    } else if (colorType == 3) {
      // A palette tRNS covers the first half of the entries (at least one), cycling alpha 0, 255,
      // 128 and a random value so every kind of entry appears.
      const int n = std::max(1, entries / 2);
      for (int i = 0; i < n; ++i) {
        const int pick = i % 4;
        p.trns.append(char(pick == 0 ? 0 : pick == 1 ? 255 : pick == 2 ? 128 : any(255)));
      }
    }
    // Grey and RGB keys are appended as big-endian 16-bit values whatever the depth. Colour types
    // 4 and 6 get no tRNS at all.
    for (quint16 k : key) p.trns.append(char(k >> 8)).append(char(k & 0xFF));
  }
  for (int i = 0; i < width * height; ++i) {
    // mode picks a pixel kind from 0 to 9. With a key, modes 0 and 1, about a fifth of the pixels,
    // repeat the key exactly.
    const int mode = any(9);
    if (!key.empty() && mode < 2) {
      for (quint16 k : key) p.samples.push_back(k);
      continue;
    }
    if (!key.empty() && depth == 16 && mode == 2) {
      // The key's bytes swapped, or only its first byte equal: these stay opaque.
      for (quint16 k : key) p.samples.push_back(quint16((k << 8) | (k >> 8)));
      continue;
    }
    if (!key.empty() && depth == 16 && mode == 3) {
      // Keeps the high byte and replaces the low byte with its successor, wrapping within the
      // byte: key 0x12FF gives 0x1200.
      for (quint16 k : key) p.samples.push_back(quint16((k & 0xFF00) | ((k + 1) & 0xFF)));
      continue;
    }
    for (int c = 0; c < ch; ++c) {
      const bool alpha = (colorType == 4 && c == 1) || (colorType == 6 && c == 3);
      int v = colorType == 3 ? any(entries - 1) : any(maxSample);
      // In modes 0, 1 and 2, alpha channels take 0, the maximum or half of it, so fully
      // transparent, opaque and partial pixels all occur; at depth 8 half is 127.
      if (alpha && mode < 3) v = mode == 0 ? 0 : mode == 1 ? maxSample : (maxSample / 2);
      p.samples.push_back(quint16(v));
    }
  }
  return p;
}

QByteArray filteredData(const TestPicture& p) {
  const int ch = p.channels();
  // Filters step back whole pixels, but never less than one byte. RGB at 16 bits gives 6, while
  // grey at 1 bit gives 0 and so 1.
  const int bpp = std::max(1, ch * p.depth / 8);
  auto rowOf = [&](int y, int x0, int step) {
    std::vector<quint16> s;
    for (int x = x0; x < p.width; x += step)
      for (int c = 0; c < ch; ++c) s.push_back(p.samples[size_t((y * p.width + x) * ch + c)]);
    return packRow(s, p.depth);
  };
  if (!p.interlaced) {
    QList<QByteArray> rows;
    for (int y = 0; y < p.height; ++y) rows << rowOf(y, 0, 1);
    return filterRows(rows, bpp, p.filterSeed);
  }
  QByteArray out;
  for (int pass = 1; pass <= 7; ++pass) {
    // A pass with no pixel is skipped and writes no bytes: a 1 × 1 picture has only pass 1, a 1 ×
    // 8 picture passes 1, 3, 5 and 7.
    if (kColStart[pass] >= p.width || kRowStart[pass] >= p.height) continue;
    QList<QByteArray> rows;
    for (int y = kRowStart[pass]; y < p.height; y += kRowStep[pass]) rows << rowOf(y, kColStart[pass], kColStep[pass]);
    // Adding the pass number varies the filter types from pass to pass.
    out += filterRows(rows, bpp, p.filterSeed + pass);
  }
  return out;
}

QByteArray pngOf(const QList<QByteArray>& chunks) {
  QByteArray file = pngSignature();
  for (const QByteArray& c : chunks) file += c;
  // Every file ends with an empty IEND; callers pass only the chunks before it.
  return file + chunk("IEND", {});
}

QByteArray encodePng(const TestPicture& p, int idatPiece) {
  QList<QByteArray> chunks{chunk("IHDR", ihdrData(quint32(p.width), quint32(p.height), p.depth, p.colorType,
                                                  p.interlaced ? 1 : 0))};
  if (!p.palette.isEmpty()) chunks << chunk("PLTE", p.palette);
  if (!p.trns.isEmpty()) chunks << chunk("tRNS", p.trns);
  const QByteArray z = zlibCompress(filteredData(p));
  // The zlib stream is cut into IDAT chunks of idatPiece bytes: 10 bytes in pieces of 4 give 4, 4
  // and 2.
  for (qsizetype i = 0; i < z.size(); i += idatPiece) chunks << chunk("IDAT", z.mid(i, idatPiece));
  return pngOf(chunks);
}

QByteArray smallRgbPng(int width, int height, bool interlaced) {
  TestPicture p;
  p.width = width;
  p.height = height;
  p.interlaced = interlaced;
  // TestPicture defaults to 8-bit RGB, so each pixel is three samples.
  for (int i = 0; i < width * height; ++i) p.samples.insert(p.samples.end(), {200, 100, 50});
  return encodePng(p);
}

bool libpngRgba(const QByteArray& file, int* width, int* height, std::vector<std::uint8_t>* rgba, bool* transparent,
                std::string* error) {
  std::string message;
  // The error handler stores libpng's message through the error pointer and jumps back to the
  // setjmp below. The warning handler does nothing, so warnings stay silent.
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &message,
      [](png_structp p, png_const_charp text) {
        *static_cast<std::string*>(png_get_error_ptr(p)) = text;
        png_longjmp(p, 1);
      },
      [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  struct Reader {
    const QByteArray* data;
    qsizetype pos;
  } reader{&file, 0};
  std::vector<png_bytep> rows;
  // Any libpng error after this point, including a short read, lands here, frees libpng's
  // structures and returns false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = message;
    return false;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // Reading past the data's end is turned into a libpng error, so no copy runs past the buffer.
    if (r->pos + qsizetype(n) > r->data->size()) png_error(p, "short");
    std::memcpy(out, r->data->constData() + r->pos, n);
    r->pos += qsizetype(n);
  });
  png_read_info(png, info);
  if (transparent)
    *transparent = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  // Together these transforms give 8-bit RGBA for every input. Palette, low depths and tRNS are
  // expanded, 16 bits are cut to the high byte, grey is copied into RGB, and opaque 0xFF alpha is
  // added where none exists. Interlaced passes are merged by png_read_image.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = int(png_get_image_width(png, info));
  *height = int(png_get_image_height(png, info));
  rgba->assign(size_t(*width) * size_t(*height) * 4, 0);
  // Every row pointer addresses the one buffer, 4 × width bytes per row, so libpng writes straight
  // into rgba.
  for (int y = 0; y < *height; ++y) rows.push_back(rgba->data() + size_t(y) * size_t(*width) * 4);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Rgba bitmapPixel(const qelda::PngBitmap& bitmap, int x, int y) {
  // Rows are read top-down at the bitmap's stride, and sub-byte pixels come from the high bits
  // first.
  const std::uint8_t* row = bitmap.bits() + qint64(y) * bitmap.stride();
  auto entry = [&](int index) {
    // Colour table entries are read with red in bits 16 to 23; an index past the table gives
    // opaque black.
    const quint32 c = index < bitmap.colorTable().size() ? bitmap.colorTable()[index] : 0;
    return Rgba{int(c >> 16) & 0xFF, int(c >> 8) & 0xFF, int(c) & 0xFF, 255};
  };
  switch (bitmap.bitCount()) {
    case 1: return entry((row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return entry(x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
    case 8: return entry(row[x]);
    // 24- and 32-bit rows store blue, green, red (then alpha) for each pixel.
    case 24: return {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
    case 32: return {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
    // Any other depth returns -1 in every channel, which no real pixel can equal.
    default: return {-1, -1, -1, -1};
  }
}

Rgba expectedPixel(const std::uint8_t* p, bool transparent, qint32 style) {
  const int r = p[0], g = p[1], b = p[2], a = p[3];
  // Style -2 and pictures without transparency keep libpng's colour, opaque.
  if (!transparent || style == -2) return {r, g, b, 255};
  // Premultiplying truncates: (200, 100, 0, 128) gives 200 × 128 / 255 = 100 and 100 × 128 / 255 =
  // 50.
  const Rgba pre{r * a / 255, g * a / 255, b * a / 255, a};
  // Style -1 keeps the premultiplied pixel with its alpha; every other style is flattened below.
  if (style == -1) return pre;
  return {pre.r, pre.g, pre.b, 255};  // over black at full opacity
}

// Saves the global limit and sets it to 0 while the object lives; the destructor restores it.
// Copying is deleted, so the restore happens exactly once.
InflateAsRead::InflateAsRead() : saved_(inflateAtOnceLimit) { inflateAtOnceLimit = 0; }

InflateAsRead::~InflateAsRead() { inflateAtOnceLimit = saved_; }

}  // namespace qelda::test
