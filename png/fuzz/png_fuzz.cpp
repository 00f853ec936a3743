// libFuzzer entry: loads the input as a PNG file held in memory, in the modes the reader has,
// and checks the picture against libpng's decode of the same bytes (tests/png/pngfixtures.h).
// In the modes whose pixels libpng's decode shows (transparency flattened onto black, kept or
// dropped; no constant alpha; the palette left alone) every pixel must be libpng's as the
// decode tests compare them, whenever both readers accept the file. Where one accepts and the
// other refuses, only these differences are allowed (`knownDifference`):
//   - a chunk whose checksum is wrong: each reader has its own rule for which chunks it checks
//     and which it skips;
//   - chunks out of order: IHDR not first or again (our reader takes the later one), PLTE after
//     the image data or twice, image data not in one run of IDAT chunks;
//   - the end: no IEND, a chunk longer than the rest of the file, or bytes after IEND;
//   - pictures wider or taller than 1,000,000 pixels, which libpng refuses;
//   - image data that ends before the last row: our reader shows the rows it has, libpng
//     refuses ("Not enough image data");
//   - a palette index beyond the palette: our reader refuses ("Failed to properly read PNG image
//     data."), libpng shows the pixel black;
//   - a chunk type with a byte that is no ASCII letter: libpng refuses the file, our reader passes
//     over the chunk as one it does not know;
//   - a critical chunk (its type's first letter upper case) other than IHDR, PLTE, IDAT and IEND:
//     libpng refuses the file ("unhandled critical chunk"), our reader passes over it as over
//     every chunk it does not know;
//   - image data that inflates to more bytes than the picture's rows hold: libpng warns ("Too
//     much image data") and shows the picture, our reader refuses it;
//   - image data whose compressed stream is damaged after the last row's bytes: libpng stops
//     inflating once it has every row and takes the damage that follows for a warning, our
//     reader inflates the whole stream and refuses it.
// Pixels are compared only where libpng keeps every tRNS chunk (not misplaced, repeated or of
// the wrong length for the colour type: our reader uses what such a chunk holds, libpng drops
// it), and in the combinations the decode tests compare (32-bit only with transparency kept or
// flattened).
#include "png/pngbitmap.h"
#include "png/pngdisplay.h"
#include "png/stdpng.h"
#include "common/quietdesktop.h"
#include "common/fuzz/fuzzinput.h"
#include "tests/png/pngfixtures.h"

#include <QImage>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

quint32 be32(const char* p) {
  return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) |
         quint8(p[3]);
}

void putBe32(QByteArray& b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
}

// Rewrites the file so that mutations get past the checks they would rarely pass by chance:
// every IDAT's data is compressed first (when `compress`), every chunk gets its right checksum.
QByteArray repaired(const QByteArray& file, bool compress) {
  if (file.size() < 8) return file;
  QByteArray out = file.left(8);
  qsizetype pos = 8;
  while (pos + 12 <= file.size()) {
    const quint32 length = be32(file.constData() + pos);
    if (length > quint32(file.size() - pos - 12)) break;
    const QByteArray type = file.mid(pos + 4, 4);
    QByteArray data = file.mid(pos + 8, length);
    if (compress && type == "IDAT") {
      uLongf size = compressBound(uLong(data.size()));
      QByteArray z(qsizetype(size), '\0');
      compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                uLong(data.size()), 1);
      data = z.left(qsizetype(size));
    }
    QByteArray c(4, '\0');
    putBe32(c, 0, quint32(data.size()));
    const QByteArray body = type + data;
    out += c + body;
    putBe32(c, 0, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    out += c;
    pos += 12 + qsizetype(length);
  }
  return out + file.mid(pos);
}

// Pictures that would be decoded at more than 4 megapixels (zero-filled from a few bytes) only
// slow the fuzzer down; sizes the reader refuses still go through. Every IHDR counts, since a
// later one replaces the first.
bool tooLargeToDecode(const QByteArray& file) {
  qsizetype pos = 8;
  while (pos + 8 <= file.size()) {
    const qint64 length = be32(file.constData() + pos);
    if (file.mid(pos + 4, 4) == "IHDR" && pos + 16 <= file.size()) {
      const qint64 w = be32(file.constData() + pos + 8), h = be32(file.constData() + pos + 12);
      const bool accepted = w * 32 + 31 <= 0x7FFFFFFF && w * 4 * h <= 0x7FFFFFFF;
      if (accepted && w * h > (qint64(1) << 22)) return true;
    }
    pos += 12 + length;
  }
  return false;
}

// What the chunks of a file are, as far as the documented differences ask.
struct ChunkFacts {
  bool badCrc = false;        // a chunk whose checksum is wrong
  bool badOrder = false;      // IHDR not first, or again; PLTE or tRNS after IDAT; IDAT not in one run
  bool noEnd = false;         // no IEND after the image data, or the file cut inside a chunk
  bool cut = false;           // a chunk longer than the rest of the file
  bool large = false;         // an IHDR of more than 4 megapixels
  bool afterEnd = false;      // bytes after IEND
  bool droppedTrns = false;   // a tRNS chunk libpng drops: misplaced, repeated, or of the wrong length
  bool huge = false;          // an IHDR wider or taller than 1,000,000 pixels
  bool palette = false;       // the first IHDR says colour type 3
  bool brokenStream = false;  // the IDAT data does not inflate to the end of its stream
  bool badName = false;       // a chunk type with a byte that is no ASCII letter
  bool unknownCritical = false;  // a critical chunk type other than IHDR, PLTE, IDAT and IEND
  bool tooMuchData = false;   // the IDAT data inflates to more bytes than the rows hold
};

// The bytes the rows of a picture hold once inflated (each row with its filter byte), the seven
// passes of an interlaced one added up; -1 where the header makes no sense or the picture is large.
qint64 rowBytes(quint32 width, quint32 height, int depth, int colorType, bool interlaced) {
  const int channels = colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 3 ? 1 : colorType == 4 ? 2 : colorType == 6 ? 4 : 0;
  // Beyond 4 megapixels nothing is inflated to compare (and no sum may overflow).
  if (channels == 0 || depth <= 0 || quint64(width) * height > (quint64(1) << 22)) return -1;
  const auto rows = [&](quint64 w, quint64 h) -> qint64 {
    return w == 0 || h == 0 ? 0 : qint64(h * (1 + (w * quint64(channels * depth) + 7) / 8));
  };
  if (!interlaced) return rows(width, height);
  static const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
  static const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  qint64 total = 0;
  for (int p = 0; p < 7; ++p)
    total += rows((quint64(width) + step[p][0] - 1 - start[p][0]) / step[p][0],
                  (quint64(height) + step[p][1] - 1 - start[p][1]) / step[p][1]);
  return total;
}

// The image data, all IDAT chunks in turn, inflated: how many bytes it gives and whether it ends
// its stream without an error.
struct Inflated {
  qint64 size = 0;
  bool ended = false;
};

Inflated inflateImageData(const QByteArray& data) {
  Inflated result;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return result;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = uInt(data.size());
  std::vector<Bytef> out(1 << 16);
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    r = inflate(&z, Z_NO_FLUSH);
    result.size += qint64(out.size() - z.avail_out);
    if (r == Z_BUF_ERROR && z.avail_out != 0) break;  // the data ended before the stream
    if (r == Z_BUF_ERROR) r = Z_OK;
  }
  inflateEnd(&z);
  result.ended = r == Z_STREAM_END;
  return result;
}

ChunkFacts chunkFacts(const QByteArray& file) {
  ChunkFacts f;
  qsizetype pos = 8;
  int ihdrs = 0, colorType = -1, paletteEntries = -1, trns = 0;
  qint64 expected = -1;
  bool inIdat = false, idatDone = false, ended = false;
  QByteArray idat;
  while (pos + 12 <= file.size()) {
    const qint64 length = be32(file.constData() + pos);
    if (length > file.size() - pos - 12) {
      f.cut = true;
      break;
    }
    const QByteArray type = file.mid(pos + 4, 4);
    const char* body = file.constData() + pos + 4;
    for (const char c : type)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) f.badName = true;
    if (type[0] >= 'A' && type[0] <= 'Z' && type != "IHDR" && type != "PLTE" && type != "IDAT" && type != "IEND")
      f.unknownCritical = true;
    if (be32(body + 4 + length) != quint32(crc32(0, reinterpret_cast<const Bytef*>(body), uInt(length + 4)))) f.badCrc = true;
    if (type == "IHDR") {
      if (ihdrs++ > 0 || pos != 8) f.badOrder = true;
      if (length >= 13) {
        colorType = quint8(body[4 + 9]);
        if (ihdrs == 1) f.palette = colorType == 3;
        if (ihdrs == 1)
          expected = rowBytes(be32(body + 4), be32(body + 8), quint8(body[4 + 8]), colorType, body[4 + 12] != 0);
        if (be32(body + 4) > 1000000 || be32(body + 8) > 1000000) f.huge = true;
        if (quint64(be32(body + 4)) * be32(body + 8) > (quint64(1) << 22)) f.large = true;
      }
    } else if (pos == 8) {
      f.badOrder = true;
    }
    if (type == "IDAT") {
      if (idatDone) f.badOrder = true;
      inIdat = true;
      idat.append(body + 4, length);
    } else if (inIdat) {
      inIdat = false;
      idatDone = true;
    }
    if (type == "PLTE") {
      if (idatDone || inIdat || paletteEntries >= 0) f.badOrder = true;
      paletteEntries = int(length / 3);
    }
    if (type == "tRNS") {
      const bool rightLength = colorType == 0 ? length == 2 : colorType == 2 ? length == 6
                               : colorType == 3 ? paletteEntries >= 0 && length <= paletteEntries : false;
      if (trns++ > 0 || idatDone || !rightLength) f.droppedTrns = true;
    }
    pos += 12 + length;
    if (type == "IEND") {
      ended = true;
      break;
    }
  }
  f.noEnd = !ended;
  const Inflated inflated = inflateImageData(idat);
  f.brokenStream = !inflated.ended;
  f.tooMuchData = expected >= 0 && !f.large && inflated.size > expected;
  f.afterEnd = ended && pos < file.size();
  return f;
}

// Whether a file one reader accepts and the other refuses is one of the documented differences.
bool knownDifference(const QByteArray& file, bool ours, const std::string& refusal, const QStringList& shown) {
  const ChunkFacts f = chunkFacts(file);
  if (f.badCrc || f.badOrder || f.noEnd || f.afterEnd || f.huge || f.badName || f.unknownCritical) return true;
  if (ours) return refusal == "Not enough image data";
  if (f.brokenStream || f.tooMuchData) return true;
  return shown == QStringList{QStringLiteral("Failed to properly read PNG image data.")} && f.palette;
}

// Our picture beside libpng's decode of the same bytes.
void compareWithLibpng(const QByteArray& file, const qelda::PngReader& reader, bool ours, qint32 style,
                       const QStringList& shown) {
  // libpng takes memory for the length a chunk claims before it finds the file too short, and
  // for a picture before its data: a cut chunk (a documented difference whatever the readers
  // say) and a picture beyond 4 megapixels (which only slows the fuzzer) are not given to it.
  const ChunkFacts facts = chunkFacts(file);
  if (facts.cut || facts.large) return;
  int width = 0, height = 0;
  bool transparent = false;
  std::vector<std::uint8_t> rgba;
  std::string refusal;
  const bool theirs = qelda::test::libpngRgba(file, &width, &height, &rgba, &transparent, &refusal);
  if (ours != theirs) {
    if (knownDifference(file, ours, refusal, shown)) return;
    qelda::fuzz::fail(ours ? "our reader accepts a file libpng refuses" : "our reader refuses a file libpng accepts");
  }
  if (!ours || facts.droppedTrns) return;
  const qelda::PngBitmap* bitmap = reader.handle();
  qelda::fuzz::check(bitmap != nullptr, "an accepted file without a picture");
  qelda::fuzz::check(reader.width() == width && reader.height() == height, "another size than libpng's");
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const qelda::test::Rgba want = qelda::test::expectedPixel(&rgba[std::size_t(y * width + x) * 4], transparent, style);
      if (!(qelda::test::bitmapPixel(*bitmap, x, y) == want)) qelda::fuzz::fail("a pixel differs from libpng's", std::size_t(y * width + x));
    }
}

class Window final : public qelda::PngWindow {
 public:
  void refresh(const QRect&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qelda::QuietDesktop desktop;
  qelda::setDesktop(&desktop);
  desktop.messages.clear();
  if (size < 2) return 0;
  // Two bytes pick the mode; the rest is the file.
  //   first: 1 a Progress handler, 2 validate, 4 32-bit, 8 constant alpha 128, 16 painted while
  //          decoding, 32 a palette set in the first event, 64 checksums repaired, 128 IDAT
  //          compressed first (then repaired)
  //   second: transparent style (low 3 bits), progressive display (next 3 bits)
  const std::uint8_t mode = data[0];
  const std::uint8_t mode2 = data[1];
  QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
  if (mode & 0xC0) file = repaired(file, (mode & 0x80) != 0);
  if (tooLargeToDecode(file)) return 0;
  static const qint32 kStyles[8] = {0, -1, -2, -3, -4, 0x00808080, qint32(0x8000000F), -7};
  qelda::PngReader reader;
  reader.setTransparentStyle(kStyles[mode2 & 7]);
  (void)reader.setProgressiveDisplay((mode2 >> 3) & 7);
  QImage target(40, 30, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::gray);
  Window window;
  if (mode & 1) reader.onProgress = [&](int) { (void)reader.width(); (void)reader.palette(); };
  reader.onProgessiveDisplay = [&](qelda::PngProgressiveDisplay& e) {
    if (mode & 16) {
      e.destinationDC = &target;
      e.destinationHwnd = &window;
      e.x = int(mode2 >> 6) * 7 - 5;
      e.y = 3;
    }
    if (mode & 32) reader.setPalette(mode2 & 0x40 ? QByteArray() : QByteArray("\x10\x20\x30\x40\x50\x60", 6));
  };
  const bool ours = reader.loadData(file, (mode & 2) != 0, (mode & 4) != 0, (mode & 8) ? 128 : 255);
  if (const qelda::PngBitmap* bitmap = reader.handle()) (void)bitmap->toImage();
  const qint32 style = kStyles[mode2 & 7];
  const bool compared = (style == 0 || style == -1 || (style == -2 && !(mode & 4))) && !(mode & (8 | 32));
  if (compared) compareWithLibpng(file, reader, ours, style, desktop.messages);
  (void)reader.comments(QStringLiteral("none"));
  (void)reader.lastModified();
  (void)reader.chromaticity();
  (void)reader.scanLineWidth();
  (void)reader.bitCountPng();
  (void)reader.bitCountBmp();
  reader.setPalette(QByteArray("\x01\x02\x03", 3));
  (void)reader.palette();
  reader.paint(&target, 1, 2, 17, 9, nullptr, 1, 0, 0, 0, 200);
  return 0;
}
