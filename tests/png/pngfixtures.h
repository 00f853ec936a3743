#pragma once
// PNG files built in the tests: chunks with their checksums, zlib data, rows filtered with every
// filter type, Adam7 passes; and libpng as the independent reader the decode is compared with.
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qelda {
class PngBitmap;
}

namespace qelda::test {

QByteArray pngSignature();
QByteArray be32(quint32 v);
// A chunk with its length and checksum (or the given checksum).
QByteArray chunk(const char* type, const QByteArray& data);
QByteArray chunkWithCrc(const char* type, const QByteArray& data, quint32 crc);
QByteArray ihdrData(quint32 width, quint32 height, int depth, int colorType, int interlace = 0,
                    int compression = 0, int filter = 0);
QByteArray zlibCompress(const QByteArray& raw);
// A zlib stream of stored (uncompressed) blocks holding `data`, closed by the check value
// `check` as given (right or wrong): the bytes stand in the stream as written.
QByteArray storedStream(const QByteArray& data, quint32 check);

// A picture to encode: samples per pixel, channel by channel, at the bit depth.
struct TestPicture {
  int width = 0;
  int height = 0;
  int depth = 8;
  int colorType = 2;
  bool interlaced = false;
  std::vector<quint16> samples;  // width × height × channels
  QByteArray palette;            // PLTE data
  QByteArray trns;               // tRNS data (empty: none)
  int filterSeed = 0;            // row n of each pass uses filter type (n + seed) mod 5
  int channels() const;
};

// Random samples (seeded), with transparent keys and alpha extremes mixed in.
TestPicture randomPicture(int width, int height, int depth, int colorType, bool interlaced, bool withTrns,
                          unsigned seed);
// The filtered (and interlaced) image data before compression.
QByteArray filteredData(const TestPicture& picture);
// A complete file: IHDR, PLTE, tRNS, IDAT (split in pieces of `idatPiece` bytes), IEND.
QByteArray encodePng(const TestPicture& picture, int idatPiece = 1 << 20);
// A file of the given chunks between the signature and IEND.
QByteArray pngOf(const QList<QByteArray>& chunks);
// A small valid file: 8-bit RGB, width × height, every pixel (r, g, b).
QByteArray smallRgbPng(int width, int height, bool interlaced = false);

// libpng's decode: 8-bit RGBA (palette and low depths expanded, 16 bits cut to the high byte,
// tRNS as alpha). False when libpng refuses the file. `transparent`, when given, says whether
// the picture has alpha (an alpha channel or tRNS); `error`, libpng's message when it refuses.
// libpng's warnings are not printed.
bool libpngRgba(const QByteArray& file, int* width, int* height, std::vector<std::uint8_t>* rgba,
                bool* transparent = nullptr, std::string* error = nullptr);

// While one lives, every picture's image data is inflated as it is read, a strip of rows at a
// time (the way of data too large to inflate in one go), instead of in one go.
class InflateAsRead {
 public:
  InflateAsRead();
  ~InflateAsRead();
  InflateAsRead(const InflateAsRead&) = delete;
  InflateAsRead& operator=(const InflateAsRead&) = delete;

 private:
  qint64 saved_;
};

// A pixel of the bitmap as premultiplied R, G, B, A, read from its layout directly.
struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
Rgba bitmapPixel(const qelda::PngBitmap& bitmap, int x, int y);

// The pixel our reader must give for libpng's RGBA pixel `p` in the transparent styles 0
// (flattened onto black), -1 (kept, premultiplied) and -2 (dropped).
Rgba expectedPixel(const std::uint8_t* p, bool transparent, qint32 style);

}  // namespace qelda::test
