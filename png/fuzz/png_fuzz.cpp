// libFuzzer entry: loads the input as a PNG file held in memory, in the modes the reader has.
#include "png/pngbitmap.h"
#include "png/pngdisplay.h"
#include "png/stdpng.h"
#include "common/fuzz/fuzzdesktop.h"

#include <QImage>

#include <zlib.h>

#include <cstddef>
#include <cstdint>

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

class Window final : public qelda::PngWindow {
 public:
  void refresh(const QRect&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qelda::fuzz::FuzzDesktop desktop;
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
  reader.loadData(file, (mode & 2) != 0, (mode & 4) != 0, (mode & 8) ? 128 : 255);
  if (const qelda::PngBitmap* bitmap = reader.handle()) (void)bitmap->toImage();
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
