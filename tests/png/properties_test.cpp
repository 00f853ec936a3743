// The reader's properties over small files built here: ancillary chunks, header values, the
// palette rules, the drawing context, and the guards while a load decodes.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"

#include <QDate>

#include <gtest/gtest.h>

namespace qelda::test {
namespace {

// Builds a 4 × 3 8-bit RGB file with the given chunks placed between IHDR and IDAT. The IDAT holds
// 3 rows of 13 zero bytes: filter byte 0 plus 4 × 3 samples. So every file decodes to the same
// black picture, whatever ancillary chunks it carries.
QByteArray rgbWith(const QList<QByteArray>& extra) {
  QList<QByteArray> chunks{chunk("IHDR", ihdrData(4, 3, 8, 2))};
  chunks += extra;
  chunks << chunk("IDAT", zlibCompress(QByteArray(3 * 13, '\0')));
  return pngOf(chunks);
}

// Lays out a tIME chunk's seven bytes: year as two big-endian bytes, then month, day, hour, minute
// and second as one byte each. Values are written as given, without range checks, so the rows can
// feed month 13 or second 60; year 10000 still fits the two bytes.
QByteArray timeChunk(int year, int month, int day, int hour, int minute, int second) {
  QByteArray d;
  d.append(char(year >> 8)).append(char(year)).append(char(month)).append(char(day));
  d.append(char(hour)).append(char(minute)).append(char(second));
  return chunk("tIME", d);
}

// The expected lastModified value: whole days counted from 1899-12-30, plus the time of day as a
// fraction. For 2024-06-05 10:20:30 the fraction is 37230 / 86400 ≈ 0.4309.
double oleDate(const QDate& date, int h, int m, int s) {
  return double(QDate(1899, 12, 30).daysTo(date)) + (h * 3600 + m * 60 + s) / 86400.0;
}

TEST(PngProperties, AncillaryValues) {
  // The eight cHRM values are big-endian integers in units of 1/100000. So 31270 is expected back
  // as 0.3127, and the list comes back in the same order as written.
  const QByteArray chrm = be32(31270) + be32(32900) + be32(64000) + be32(33000) + be32(30000) + be32(60000) +
                          be32(15000) + be32(6000);
  // One row per file: its extra chunks and each property's expected value. A zero or an empty list
  // means the property is absent or the chunk was dropped.
  const struct {
    const char* name;
    QList<QByteArray> chunks;
    double gamma;
    QList<double> chromaticity;
    QList<qint32> aspect, offsets;
    // Expected stdRGB value. The rows show 1 for rendering intent 0, 4 for intent 3 and 0 when
    // there is no valid sRGB chunk.
    int srgb;
    // Expected lastModified in days, compared with EXPECT_NEAR because the fraction of a day is
    // not exact in binary.
    double modified;
  } rows[] = {
      {"no ancillary chunks", {}, 0, {}, {}, {}, 0, 0},
      {"all of them",
       {chunk("gAMA", be32(45455)), chunk("cHRM", chrm), chunk("pHYs", be32(2835) + be32(3780) + char(1)),
        chunk("oFFs", be32(quint32(-5)) + be32(7) + char(0)), chunk("sRGB", QByteArray(1, '\0')),
        timeChunk(2024, 6, 5, 10, 20, 30)},
       0.45455,
       {0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06},
       {2835, 3780, 1},
       {-5, 7, 0},
       1,
       oleDate(QDate(2024, 6, 5), 10, 20, 30)},
      {"month 13: January of the next year", {timeChunk(2024, 13, 5, 0, 0, 0)}, 0, {}, {}, {}, 0,
       oleDate(QDate(2025, 1, 5), 0, 0, 0)},
      {"month 0, day 0: the day before the first of the month before", {timeChunk(2024, 0, 0, 12, 0, 0)}, 0, {}, {},
       {}, 0, oleDate(QDate(2023, 11, 30), 12, 0, 0)},
      {"day 32, hour 24, second 60", {timeChunk(2023, 1, 32, 24, 0, 60)}, 0, {}, {}, {}, 0,
       oleDate(QDate(2023, 2, 2), 0, 1, 0)},
      {"before 1899-12-30 the time still counts forward", {timeChunk(1899, 12, 29, 6, 0, 0)}, 0, {}, {}, {}, 0,
       -1.25},
      {"year 99", {timeChunk(99, 1, 1, 0, 0, 0)}, 0, {}, {}, {}, 0, 0},
      {"year 0", {timeChunk(0, 1, 1, 0, 0, 0)}, 0, {}, {}, {}, 0, 0},
      {"year 10000", {timeChunk(10000, 1, 1, 0, 0, 0)}, 0, {}, {}, {}, 0, 0},
      {"wrong lengths and ranges are dropped",
       {chunk("gAMA", be32(1) + char(0)), chunk("cHRM", chrm.left(31)), chunk("pHYs", be32(1) + be32(1)),
        chunk("sRGB", QByteArray(1, '\4')), chunk("tIME", QByteArray(6, '\1'))},
       0, {}, {}, {}, 0, 0},
      {"rendering intent 3", {chunk("sRGB", QByteArray(1, '\3'))}, 0, {}, {}, {}, 4, 0},
  };
  ScriptedDesktop desktop;
  PngReader reader;
  // Loaded after a file with every chunk, so that nothing of it may linger.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row's file is loaded right after the row holding every chunk. An empty expected value
    // therefore proves that the reader clears each property on a new load, rather than keeping the
    // previous file's value.
    ASSERT_TRUE(reader.loadData(rgbWith(rows[1].chunks), true, false, 255));
    ASSERT_TRUE(reader.loadData(rgbWith(row.chunks), true, false, 255));
    EXPECT_DOUBLE_EQ(reader.gammaCorrection(), row.gamma);
    const QList<double> chromaticity = reader.chromaticity();
    ASSERT_EQ(chromaticity.size(), row.chromaticity.size());
    for (int i = 0; i < chromaticity.size(); ++i) EXPECT_DOUBLE_EQ(chromaticity[i], row.chromaticity[i]);
    // Element-wise: Qt's own == on empty integer lists trips the sanitizer build.
    const QList<qint32> aspect = reader.aspectRatio(), offsets = reader.offsets();
    // The four-iterator std::equal also compares lengths. So an empty expected list matches only
    // an empty result.
    EXPECT_TRUE(std::equal(aspect.begin(), aspect.end(), row.aspect.begin(), row.aspect.end()));
    EXPECT_TRUE(std::equal(offsets.begin(), offsets.end(), row.offsets.begin(), row.offsets.end()));
    EXPECT_EQ(reader.stdRGB(), row.srgb);
    EXPECT_NEAR(reader.lastModified(), row.modified, 1e-9);
  }
  // No row, not even one whose chunks are dropped, puts a message on the desktop.
  EXPECT_TRUE(desktop.messages.isEmpty());
}

// Rows give colour type, depth, interlace, transparent style and the expected PNG and bitmap bit
// counts. The PNG count is channels × depth, for example 4 × 16 = 64 for 16-bit RGBA. The bitmap
// count is 32 for alpha kept with style -1 and 24 when alpha is flattened or absent.
TEST(PngProperties, HeaderValuesAndBitCounts) {
  ScriptedDesktop desktop;
  PngReader reader;
  const struct {
    int ct, depth;
    bool interlaced;
    qint32 style;
    int png, bmp;
  } rows[] = {
      {6, 16, false, -1, 64, 32}, {6, 16, false, 0, 64, 24}, {6, 8, true, -2, 32, 24}, {2, 16, false, 0, 48, 24},
      {4, 8, false, -1, 16, 32},  {0, 2, false, 0, 2, 4},    {0, 16, true, 0, 16, 8},  {3, 1, false, 0, 1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "ct " << r.ct << " depth " << r.depth);
    reader.setTransparentStyle(r.style);
    ASSERT_TRUE(reader.loadData(encodePng(randomPicture(9, 5, r.depth, r.ct, r.interlaced, false, 3)), true, false, 255));
    EXPECT_EQ(reader.colorType(), r.ct);
    EXPECT_EQ(reader.isInterlaced(), r.interlaced);
    EXPECT_EQ(reader.bitCountPng(), r.png);
    EXPECT_EQ(reader.bitCountBmp(), r.bmp);
    // The stride is the bitmap row rounded up to a multiple of 32 bits, in bytes. A 24-bit row of
    // 9 pixels is 216 bits, (216 + 31) / 32 = 7 words, so 28 bytes.
    EXPECT_EQ(reader.scanLineWidth(), ((r.bmp * 9 + 31) / 32) * 4);
  }
  // After a failed load: no bitmap, no stride; the header values are the last header read.
  EXPECT_FALSE(reader.loadData(pngOf({chunk("IHDR", ihdrData(7, 2, 8, 0)), chunk("IDAT", QByteArray(30, 'x'))}),
                               true, false, 255));
  // The 30 'x' bytes are no zlib stream, so the load fails. Bitmap, drawing context, bitmap bit
  // count and stride are reset, while width, colour type and PNG bit count still come from the 7 ×
  // 2 8-bit grey header.
  EXPECT_EQ(reader.handle(), nullptr);
  EXPECT_EQ(reader.hDC(), nullptr);
  EXPECT_EQ(reader.bitCountBmp(), 0);
  EXPECT_EQ(reader.scanLineWidth(), 0);
  EXPECT_EQ(reader.width(), 7);
  EXPECT_EQ(reader.colorType(), 0);
  EXPECT_EQ(reader.bitCountPng(), 8);
}

TEST(PngProperties, PaletteGetAndLet) {
  ScriptedDesktop desktop;
  PngReader reader;
  // Builds a 2 × 1 grey picture. Its one row is a filter byte plus (2 × depth + 7) / 8 sample
  // bytes: 1 byte at depth 4, 4 bytes at depth 16.
  auto grey = [](int depth, const QList<QByteArray>& extra = {}) {
    QList<QByteArray> chunks{chunk("IHDR", ihdrData(2, 1, depth, 0))};
    chunks += extra;
    chunks << chunk("IDAT", zlibCompress(QByteArray(1 + (2 * depth + 7) / 8, '\0')));
    return pngOf(chunks);
  };
  ASSERT_TRUE(reader.loadData(grey(8), true, false, 255));
  QByteArray ramp;
  // For 8-bit grey, palette() reports 256 RGB triples i, i, i, which is 768 bytes.
  for (int i = 0; i < 256; ++i) ramp.append(3, char(i));
  EXPECT_EQ(reader.palette(), ramp);
  ASSERT_TRUE(reader.loadData(grey(1), true, false, 255));
  EXPECT_EQ(reader.palette(), QByteArray::fromHex("000000ffffff"));
  ASSERT_TRUE(reader.loadData(smallRgbPng(2, 2), true, false, 255));
  EXPECT_TRUE(reader.palette().isEmpty());
  // setPalette leaves a true-colour picture alone.
  reader.setPalette(QByteArray(6, 'x'));  // a true-colour picture: nothing
  EXPECT_TRUE(reader.palette().isEmpty());
  EXPECT_EQ(reader.colorType(), 2);

  // 6 bytes on a 4-bit grey picture: a palette picture of 16 entries.
  ASSERT_TRUE(reader.loadData(grey(4), true, false, 255));
  // Six bytes are two RGB entries. The palette is padded to the 2^4 = 16 entries of a 4-bit
  // picture, 48 bytes, hence 42 zero bytes after them.
  reader.setPalette(QByteArray::fromHex("010203040506"));
  EXPECT_EQ(reader.colorType(), 3);
  EXPECT_EQ(reader.palette(), QByteArray::fromHex("010203040506") + QByteArray(42, '\0'));
  // Empty on a palette picture without transparency: grey again, with its ramp.
  reader.setPalette({});
  EXPECT_EQ(reader.colorType(), 0);
  QByteArray ramp4;
  for (int i = 0; i < 16; ++i) ramp4.append(3, char(17 * i));
  EXPECT_EQ(reader.palette(), ramp4);
  // A 16-bit grey picture cannot become a palette picture.
  ASSERT_TRUE(reader.loadData(grey(16), true, false, 255));
  // At depth 16 setPalette changes nothing, and palette() reports the same 256-level ramp as 8-bit
  // grey.
  reader.setPalette(QByteArray(6, 'x'));
  EXPECT_EQ(reader.colorType(), 0);
  EXPECT_EQ(reader.palette(), ramp);
  // The next load reads the file's own palette again.
  ASSERT_TRUE(reader.loadData(grey(4), true, false, 255));
  // A palette set with setPalette does not carry over into the next load of a file.
  EXPECT_EQ(reader.colorType(), 0);
}

TEST(PngProperties, PaletteSetInTheFirstEventsShapesTheLoad) {
  ScriptedDesktop desktop;
  PngReader reader;
  // 2 × 1 grey picture, levels 0 and 1, key 1 transparent.
  const QByteArray file = pngOf({chunk("IHDR", ihdrData(2, 1, 8, 0)), chunk("tRNS", QByteArray::fromHex("0001")),
                                 chunk("IDAT", zlibCompress(QByteArray::fromHex("000001")))});
  // The palette is set in the first progressive event, before any pixel is decoded. The two levels
  // then index entries 0 (red) and 1 (green).
  reader.onProgessiveDisplay = [&](PngProgressiveDisplay&) { reader.setPalette(QByteArray::fromHex("ff0000" "00ff00")); };
  reader.setTransparentStyle(-1);
  ASSERT_TRUE(reader.loadData(file, true, false, 255));
  EXPECT_EQ(reader.colorType(), 3);
  EXPECT_EQ(bitmapPixel(*reader.handle(), 0, 0), (Rgba{255, 0, 0, 255}));
  // With style -1 alpha is kept. The grey key now hides entry 1, so the green pixel reads as all
  // zeros.
  EXPECT_EQ(bitmapPixel(*reader.handle(), 1, 0), (Rgba{0, 0, 0, 0}));  // the key became entry 1's alpha
}

TEST(PngProperties, OwnDrawingContext) {
  ScriptedDesktop desktop;
  PngReader reader;
  // The setting starts on, but no context exists until a load has made a bitmap.
  EXPECT_TRUE(reader.hasOwnDC());
  EXPECT_EQ(reader.hDC(), nullptr);
  ASSERT_TRUE(reader.loadData(smallRgbPng(3, 2), true, false, 255));
  ASSERT_NE(reader.hDC(), nullptr);
  EXPECT_EQ(reader.hDC()->selected(), reader.handle());
  // Switching off drops the context at once but keeps the bitmap. Switching on again with a bitmap
  // present creates a context at once.
  reader.setHasOwnDC(false);
  EXPECT_FALSE(reader.hasOwnDC());
  EXPECT_EQ(reader.hDC(), nullptr);
  EXPECT_NE(reader.handle(), nullptr);  // the bitmap stays
  ASSERT_TRUE(reader.loadData(smallRgbPng(3, 2), true, false, 255));
  EXPECT_EQ(reader.hDC(), nullptr);  // and the setting holds for later loads
  reader.setHasOwnDC(true);
  EXPECT_NE(reader.hDC(), nullptr);
}

TEST(PngProperties, ProgressiveDisplaySetting) {
  PngReader reader;
  EXPECT_EQ(reader.progressiveDisplay(), 0);
  EXPECT_TRUE(reader.setProgressiveDisplay(5));
  EXPECT_EQ(reader.progressiveDisplay(), 5);
  // 7 is reported as accepted yet leaves 5 in place, while -1 is refused outright. Both leave the
  // previous value.
  EXPECT_TRUE(reader.setProgressiveDisplay(7));  // ignored
  EXPECT_EQ(reader.progressiveDisplay(), 5);
  EXPECT_FALSE(reader.setProgressiveDisplay(-1));  // refused
  EXPECT_EQ(reader.progressiveDisplay(), 5);
  EXPECT_EQ(reader.transparentStyle(), 0);
}

TEST(PngProperties, EverythingAnswersEmptyWhileDecoding) {
  ScriptedDesktop desktop;
  PngReader reader;
  // The file carries gamma, aspect, a tEXt comment with keyword "A" and text "b", and a tIME
  // chunk. These give every getter something to report outside the decode.
  const QByteArray file = rgbWith({chunk("gAMA", be32(45455)), chunk("pHYs", be32(1) + be32(1) + char(1)),
                                   chunk("tEXt", QByteArray("A\0b", 3)), timeChunk(2020, 1, 1, 0, 0, 0)});
  // This first load leaves a bitmap in place. A null handle during the second load then shows the
  // old one is dropped before decoding starts.
  ASSERT_TRUE(reader.loadData(file, true, false, 255));  // a bitmap from before the load
  bool checked = false;
  int before = 0;
  reader.onProgress = [&](int percentage) {
    // Progress 0 comes after the chunk walk, so header and ancillary values can still be read.
    if (percentage == 0) {  // between the chunk walk and decoding: the header is there
      before = reader.width();
      EXPECT_DOUBLE_EQ(reader.gammaCorrection(), 0.45455);
      return;
    }
    checked = true;
    EXPECT_EQ(reader.width(), 0);
    EXPECT_EQ(reader.height(), 0);
    EXPECT_EQ(reader.handle(), nullptr);
    EXPECT_EQ(reader.hDC(), nullptr);
    EXPECT_FALSE(reader.hasOwnDC());
    EXPECT_EQ(reader.lastModified(), 0);
    EXPECT_EQ(reader.gammaCorrection(), 0);
    EXPECT_TRUE(reader.aspectRatio().isEmpty());
    EXPECT_EQ(reader.scanLineWidth(), 0);
    EXPECT_EQ(reader.comments("none"), "");
    EXPECT_TRUE(reader.palette().isEmpty());
    EXPECT_EQ(reader.colorType(), 0);
    EXPECT_EQ(reader.bitCountPng(), 0);
    EXPECT_EQ(reader.bitCountBmp(), 0);
    EXPECT_EQ(reader.transparentStyle(), 0);
    reader.setTransparentStyle(-2);  // refused while decoding
    EXPECT_TRUE(reader.setProgressiveDisplay(3));
    QImage target(4, 3, QImage::Format_RGB32);
    target.fill(Qt::white);
    // paint does nothing while decoding, so the white target stays white.
    reader.paint(&target, 0, 0);
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255));
  };
  ASSERT_TRUE(reader.loadData(file, true, false, 255));
  EXPECT_TRUE(checked);
  EXPECT_EQ(before, 4);
  EXPECT_EQ(reader.transparentStyle(), 0);
  EXPECT_EQ(reader.progressiveDisplay(), 0);
  // With no argument, comments() gives each keyword and text as "keyword: text".
  EXPECT_EQ(reader.comments(), "A: b");
}

}  // namespace
}  // namespace qelda::test
