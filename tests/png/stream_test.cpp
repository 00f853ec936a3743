// The image data stream: streams that end early, run long, are cut short or carry a wrong check
// value, each read from memory and from a file, whole and split into small IDAT chunks.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <zlib.h>

namespace qelda::test {
namespace {

// The first message belongs to faults in the zlib stream itself: too long, cut short, a bad check
// value or a bad header. The second belongs to a row with an invalid filter byte.
const QString kNotCompressed = QStringLiteral("This PNG file is not compressed correctly.");
const QString kBadPixels = QStringLiteral("Failed to properly read PNG image data.");

// Adler-32 seeded with 1 is the check value stored at the end of a zlib stream. The cases use it
// to build stored streams with a correct or a deliberately flipped check value.
quint32 adlerOf(const QByteArray& data) {
  return quint32(adler32(1, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Takes its data by value, so the caller's array stays unchanged and only the returned copy
// differs.
QByteArray withByte(QByteArray data, qsizetype at, char value) {
  data[at] = value;
  return data;
}

// Everything a load shows: its result, the desktop messages, the progress percentages in order,
// and the bitmap's pixels row by row (empty when there is no bitmap).
struct Outcome {
  bool loaded = false;
  QStringList messages;
  QList<int> progress;
  std::vector<Rgba> pixels;
};

Outcome load(PngReader& reader, const QByteArray& file, const QString& path) {
  // The desktop lives only for this call, so the messages collected are this load's alone.
  ScriptedDesktop desktop;
  Outcome out;
  reader.onProgress = [&](int p) { out.progress << p; };
  if (path.isEmpty()) {
    out.loaded = reader.loadData(file, true, false, 255);
  } else {
    QFile f(path);
    // The same path is reused for every case. Truncate keeps a shorter file from inheriting the
    // tail of a longer previous one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(file);
    f.close();
    out.loaded = reader.loadFile(path, true, false, 255);
  }
  out.messages = desktop.texts();
  if (const PngBitmap* b = reader.handle())
    for (int y = 0; y < reader.height(); ++y)
      for (int x = 0; x < reader.width(); ++x) out.pixels.push_back(bitmapPixel(*b, x, y));
  return out;
}

// The pixels libpng reads from the filtered data `raw`, with the picture's header.
std::vector<Rgba> libpngPixels(const TestPicture& p, const QByteArray& raw) {
  // The raw data is recompressed into a fresh, valid stream, so libpng decodes exactly the rows
  // the reader was expected to show.
  const QByteArray file = pngOf({chunk("IHDR", ihdrData(quint32(p.width), quint32(p.height), p.depth, p.colorType,
                                                        p.interlaced ? 1 : 0)),
                                 chunk("IDAT", zlibCompress(raw))});
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  EXPECT_TRUE(libpngRgba(file, &w, &h, &rgba));
  std::vector<Rgba> out;
  // The pictures are RGB, so alpha is set to 255 for each pixel.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) out.push_back({rgba[i], rgba[i + 1], rgba[i + 2], 255});
  return out;
}

TEST(PngStream, ShortLongCutAndDamagedStreams) {
  // 8-bit RGB, 7 × 40: three strips of 16 rows, the last one short.
  for (bool interlaced : {false, true}) {
    const TestPicture p = randomPicture(7, 40, 8, 2, interlaced, false, 5);
    // Each row is one filter byte plus 7 × 3 samples, a line of 22 bytes, 880 bytes for 40 rows.
    const QByteArray raw = filteredData(p);
    const qsizetype line = 7 * 3 + 1;
    const QByteArray z = zlibCompress(raw);
    // The last rows' filter byte made 7 (no such filter type) for the non-interlaced picture.
    const QByteArray badLastRow = withByte(raw, 39 * line, 7);
    const QByteArray badFirstRow = withByte(raw, 0, 7);
    struct Case {
      const char* name;
      QByteArray stream;
      QString message;         // empty: the picture loads
      QByteArray shownData;    // the data the picture shows when it loads (zero-filled)
      // Progress is 0 at the start, 40 when row 16 is reached, 80 at row 32 and 100 at the end. A
      // stream that fails stops the list where decoding stopped.
      QList<int> progress;     // non-interlaced only; empty: not checked
    } cases[] = {
        {"whole", z, {}, raw, {0, 40, 80, 100}},
        {"empty stream", zlibCompress({}), {}, QByteArray(raw.size(), '\0'), {0, 40, 80, 100}},
        {"half a row", zlibCompress(raw.left(line / 2)), {}, raw.left(line / 2), {}},
        {"16 rows", zlibCompress(raw.left(16 * line)), {}, raw.left(16 * line), {0, 40, 80, 100}},
        {"all but one byte", zlibCompress(raw.left(raw.size() - 1)), {}, raw.left(raw.size() - 1), {}},
        {"stored blocks", storedStream(raw, adlerOf(raw)), {}, raw, {}},
        {"bytes after the stream", z + QByteArray("trailing"), {}, raw, {}},
        {"one byte too many", zlibCompress(raw + QByteArray(1, '\0')), kNotCompressed, {}, {0, 40, 80, 100}},
        {"a row too many", zlibCompress(raw + raw.left(line)), kNotCompressed, {}, {}},
        {"twice the data", zlibCompress(raw + raw), kNotCompressed, {}, {}},
        {"check value cut", z.left(z.size() - 1), kNotCompressed, {}, {0, 40, 80, 100}},
        {"check value missing", z.left(z.size() - 4), kNotCompressed, {}, {}},
        {"cut in the middle", z.left(z.size() / 2), kNotCompressed, {}, {}},
        {"header only", z.left(2), kNotCompressed, {}, {0}},
        {"short stream cut", zlibCompress(raw.left(100)).chopped(2), kNotCompressed, {}, {0}},
        {"check value wrong", withByte(z, z.size() - 1, char(z.back() ^ 0x10)), kNotCompressed, {}, {}},
        {"short stream, check value wrong", storedStream(raw.left(30), adlerOf(raw.left(30)) ^ 1), kNotCompressed, {},
         {}},
        {"long stream, check value wrong", storedStream(raw + "x", adlerOf(raw + "x") ^ 1), kNotCompressed, {}, {}},
        {"header check wrong", withByte(z, 1, char(z[1] ^ 1)), kNotCompressed, {}, {0}},
        {"not deflate", withByte(z, 0, 0x77), kNotCompressed, {}, {}},
        {"window too large", QByteArray::fromHex("881c") + storedStream(raw, adlerOf(raw)).mid(2), kNotCompressed, {}, {}},
        {"preset dictionary", QByteArray::fromHex("78bb") + be32(1) + z.mid(2), kNotCompressed, {}, {}},
        {"block type 3", QByteArray::fromHex("7801") + char(7) + z.mid(3), kNotCompressed, {}, {}},
        {"distance before the start", QByteArray::fromHex("789c03020000") + be32(1), kNotCompressed, {}, {}},
    };
    // Streams with both a bad row and damage: what is met first decides.
    struct Order {
      const char* name;
      QByteArray stream;
      QString message;
      QList<int> progress;
    } orders[] = {
        {"bad first row, cut at the end", zlibCompress(badFirstRow).chopped(1), kBadPixels, {0}},
        {"bad last row, cut at the end", zlibCompress(badLastRow).chopped(1), kBadPixels, {0, 40, 80}},
        {"bad first row, too long", zlibCompress(badFirstRow + "x"), kBadPixels, {0}},
        {"bad last row, too long", zlibCompress(badLastRow + "x"), kBadPixels, {0, 40, 80}},
        {"bad first row, check value wrong", storedStream(badFirstRow, 1), kBadPixels, {0}},
        {"bad last row, cut in the first strip", zlibCompress(badLastRow).left(40), kNotCompressed, {0}},
        {"bad last row, stored, cut after two strips", storedStream(badLastRow, adlerOf(badLastRow)).left(2 + 5 + 33 * line),
         kNotCompressed, {0, 40}},
    };

    QTemporaryDir dir;
    for (bool asRead : {false, true}) {
      std::optional<InflateAsRead> inflateAsRead;
      if (asRead) inflateAsRead.emplace();
      for (const QString& path : {QString(), dir.filePath("stream.png")}) {
        // One piece of 1 << 20 bytes puts the stream in a single IDAT. Pieces of 7 bytes split it
        // so that chunk boundaries fall inside the header, the blocks and the check value.
        for (int piece : {1 << 20, 7}) {
          auto file = [&](const QByteArray& stream) {
            QList<QByteArray> chunks{chunk("IHDR", ihdrData(7, 40, 8, 2, interlaced ? 1 : 0))};
            for (qsizetype i = 0; i < stream.size(); i += piece) chunks << chunk("IDAT", stream.mid(i, piece));
            return pngOf(chunks);
          };
          // One reader serves every case, so each case also shows that nothing lingers from the
          // one before.
          PngReader reader;
          for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (interlaced ? ", interlaced" : "") << ", piece " << piece
                                            << (path.isEmpty() ? ", memory" : ", file")
                                            << (asRead ? ", inflated as read" : ""));
            const Outcome out = load(reader, file(c.stream), path);
            EXPECT_EQ(out.loaded, c.message.isEmpty());
            EXPECT_EQ(out.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
            if (!interlaced && !c.progress.isEmpty()) {
              EXPECT_EQ(out.progress, c.progress);
            }
            if (c.message.isEmpty()) {
              // Rows missing from a short stream are compared as zero bytes: filter 0 with zero
              // samples.
              const QByteArray shown = c.shownData + QByteArray(raw.size() - c.shownData.size(), '\0');
              EXPECT_EQ(out.pixels, libpngPixels(p, shown));
            } else {
              EXPECT_EQ(reader.handle(), nullptr);
            }
          }
          if (interlaced) continue;
          for (const Order& c : orders) {
            SCOPED_TRACE(testing::Message() << c.name << ", piece " << piece << (path.isEmpty() ? ", memory" : ", file")
                                            << (asRead ? ", inflated as read" : ""));
            // A bad row met before the stream's damage wins. For example, a bad last row cut at
            // the end reports progress 0, 40, 80 and the pixel message. A cut inside the first
            // strip is noticed before row 39 is reached.
            const Outcome out = load(reader, file(c.stream), path);
            EXPECT_FALSE(out.loaded);
            EXPECT_EQ(out.messages, QStringList{c.message});
            EXPECT_EQ(out.progress, c.progress);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qelda::test
