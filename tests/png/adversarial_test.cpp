// Damaged and hostile files: bounds, sizes and state, checked under the sanitizers too.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/pngdisplay.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"

#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

namespace qelda::test {
namespace {

QByteArray header(int w, int h, int depth, int ct, int interlace = 0) {
  return chunk("IHDR", ihdrData(quint32(w), quint32(h), depth, ct, interlace));
}

TEST(PngAdversarial, IndexBeyondAShortPaletteFailsWhereItsColourIsNeeded) {
  // Palette pictures with two entries whose pixels use indexes 0, 1, 2 and 255 (8 bits) or
  // 0, 1, 5 and 15 (4 bits), and pictures whose only index beyond the palette is 2, the
  // palette's size. Where the bitmap keeps indexes the picture loads and an index without a
  // colour shows black; where its colour is needed (a 32-bit bitmap, or a picture with tRNS
  // flattened as the programs load it) the load fails with the pixel-data message.
  const QByteArray plte = QByteArray::fromHex("ff0000" "00ff00");
  struct Source {
    int depth;
    QByteArray raw;
  } sources[] = {{8, QByteArray::fromHex("0000010" "2ff")}, {4, QByteArray::fromHex("00" "01" "5f")},
                 {8, QByteArray::fromHex("00" "00010202")}, {4, QByteArray::fromHex("00" "01" "22")}};
  struct Case {
    bool trns;
    qint32 style;
    bool make32;
    quint8 alpha;
    bool loads;
  } cases[] = {
      {false, 0, false, 255, true},  {false, -1, false, 255, true}, {false, 0, true, 255, false},
      {false, 0, false, 200, false}, {true, 0, false, 255, false},  {true, -1, false, 255, false},
      {true, -2, false, 255, true},  {true, -4, true, 255, false},  // -2: alpha dropped, indexes kept
  };
  for (const Source& source : sources) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "pixels " << source.raw.toHex().constData() << ", tRNS " << c.trns << ", style " << c.style
                                      << ", 32-bit " << c.make32 << ", alpha " << int(c.alpha));
      QList<QByteArray> chunks = {header(4, 1, source.depth, 3), chunk("PLTE", plte)};
      if (c.trns) chunks << chunk("tRNS", QByteArray::fromHex("8000"));
      chunks << chunk("IDAT", zlibCompress(source.raw));
      ScriptedDesktop desktop;
      PngReader reader;
      reader.setTransparentStyle(c.style);
      EXPECT_EQ(reader.loadData(pngOf(chunks), true, c.make32, c.alpha), c.loads);
      if (!c.loads) {
        EXPECT_EQ(desktop.texts(), QStringList{"Failed to properly read PNG image data."});
        EXPECT_EQ(reader.handle(), nullptr);
        continue;
      }
      EXPECT_TRUE(desktop.messages.isEmpty());
      const PngBitmap& b = *reader.handle();
      EXPECT_EQ(b.bitCount(), source.depth);
      EXPECT_EQ(bitmapPixel(b, 0, 0), (Rgba{255, 0, 0, 255}));
      EXPECT_EQ(bitmapPixel(b, 1, 0), (Rgba{0, 255, 0, 255}));
      EXPECT_EQ(bitmapPixel(b, 2, 0), (Rgba{0, 0, 0, 255}));
      const QImage shown = b.toImage();
      EXPECT_EQ(shown.pixel(3, 0), qRgb(0, 0, 0));
    }
  }

  // Interlaced, the blocky preview of an indexed picture needs every pass's colours.
  ScriptedDesktop desktop;
  PngReader reader;
  QImage target(8, 8, QImage::Format_ARGB32_Premultiplied);
  struct : PngWindow {
    void refresh(const QRect&) override {}
  } window;
  reader.onProgessiveDisplay = [&](PngProgressiveDisplay& e) {
    e.destinationDC = &target;
    e.destinationHwnd = &window;
  };
  TestPicture p;
  p.width = 4;
  p.height = 4;
  p.depth = 8;
  p.colorType = 3;
  p.interlaced = true;
  p.palette = plte;
  p.samples = {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 7, 1, 1, 0, 1, 0};
  EXPECT_FALSE(reader.loadData(encodePng(p), true, false, 255));
  EXPECT_EQ(desktop.texts(), QStringList{"Failed to properly read PNG image data."});
  p.samples[10] = 1;
  EXPECT_TRUE(reader.loadData(encodePng(p), true, false, 255));
}

TEST(PngAdversarial, StreamCheckValueIsVerifiedWhereverItLies) {
  // A picture whose image data is many blocks of the check's arithmetic long, its stream cut
  // into IDAT chunks of 1 to 7 bytes and larger, so that the stored check value lies across
  // chunks in every way. Each loads as libpng reads it; with any bit of the stored check value
  // changed, or of a byte the check covers (the first filter byte, chosen so the row still
  // reads), it fails as badly compressed.
  const TestPicture p = randomPicture(301, 23, 8, 6, false, false, 11);
  const QByteArray raw = filteredData(p);
  const QByteArray z = zlibCompress(raw);
  int lw = 0, lh = 0;
  std::vector<std::uint8_t> ref;
  ASSERT_TRUE(libpngRgba(encodePng(p), &lw, &lh, &ref));
  auto file = [&](const QByteArray& stream, int piece) {
    QList<QByteArray> chunks{header(p.width, p.height, 8, 6)};
    for (qsizetype i = 0; i < stream.size(); i += piece) chunks << chunk("IDAT", stream.mid(i, piece));
    return pngOf(chunks);
  };
  ScriptedDesktop desktop;
  PngReader reader;
  reader.setTransparentStyle(-1);
  for (int piece : {1, 2, 3, 5, 7, 61, 4096, 1 << 20}) {
    SCOPED_TRACE(piece);
    ASSERT_TRUE(reader.loadData(file(z, piece), true, false, 255));
    for (int y = 0; y < p.height; y += 7)
      for (int x = 0; x < p.width; x += 13) {
        const std::uint8_t* q = &ref[size_t((y * p.width + x) * 4)];
        const int a = q[3];
        ASSERT_EQ(bitmapPixel(*reader.handle(), x, y), (Rgba{q[0] * a / 255, q[1] * a / 255, q[2] * a / 255, a}));
      }
    for (int bit : {0, 9, 23, 31}) {
      QByteArray damaged = z;
      damaged[damaged.size() - 1 - bit / 8] = char(damaged[damaged.size() - 1 - bit / 8] ^ (1 << (bit % 8)));
      EXPECT_FALSE(reader.loadData(file(damaged, piece), true, false, 255)) << bit;
    }
  }
  // Same stream contents but for one covered byte: stored (uncompressed) blocks make the change
  // land in the data as written, the check value unchanged.
  const quint32 check = quint32(adler32(1, reinterpret_cast<const Bytef*>(raw.constData()), uInt(raw.size())));
  EXPECT_TRUE(reader.loadData(file(storedStream(raw, check), 997), true, false, 255));
  QByteArray changed = raw;
  changed[0] = char(changed[0] == 0 ? 2 : 0);  // filter None ↔ Up on the first row: both read
  EXPECT_FALSE(reader.loadData(file(storedStream(changed, check), 997), true, false, 255));
  EXPECT_EQ(desktop.texts().last(), "This PNG file is not compressed correctly.");
}

TEST(PngAdversarial, BackgroundGreyLevelIsMaskedToTheBitDepth) {
  // 1-bit grey, key 0 transparent; the background level 0x00FF means level 1 (white).
  const QByteArray file = pngOf({header(2, 1, 1, 0), chunk("tRNS", QByteArray::fromHex("0000")),
                                 chunk("bKGD", QByteArray::fromHex("00ff")),
                                 chunk("IDAT", zlibCompress(QByteArray::fromHex("0040")))});
  ScriptedDesktop desktop;
  PngReader reader;
  reader.setTransparentStyle(-4);
  ASSERT_TRUE(reader.loadData(file, true, false, 255));
  EXPECT_EQ(bitmapPixel(*reader.handle(), 0, 0), (Rgba{255, 255, 255, 255}));  // transparent: background
  EXPECT_EQ(bitmapPixel(*reader.handle(), 1, 0), (Rgba{255, 255, 255, 255}));  // level 1: white
}

TEST(PngAdversarial, DataThatInflatesShortIsShownZeroFilled) {
  // 4 × 3 RGB picture whose stream holds only its first row.
  QByteArray row = QByteArray(1, '\0') + QByteArray::fromHex("ff000000ff000000ff808080");
  const QByteArray file = pngOf({header(4, 3, 8, 2), chunk("IDAT", zlibCompress(row))});
  ScriptedDesktop desktop;
  PngReader reader;
  ASSERT_TRUE(reader.loadData(file, true, false, 255));
  EXPECT_TRUE(desktop.messages.isEmpty());
  EXPECT_EQ(bitmapPixel(*reader.handle(), 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(bitmapPixel(*reader.handle(), 3, 0), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(bitmapPixel(*reader.handle(), 0, 2), (Rgba{0, 0, 0, 255}));

  // A large picture declared by a tiny file loads (black), without a message.
  EXPECT_TRUE(reader.loadData(pngOf({header(3000, 2000, 8, 2), chunk("IDAT", zlibCompress(row))}), true, false, 255));
  EXPECT_EQ(reader.width(), 3000);
  EXPECT_EQ(bitmapPixel(*reader.handle(), 2999, 1999), (Rgba{0, 0, 0, 255}));
}

TEST(PngAdversarial, NothingOfAnEarlierLoadServesALaterOne) {
  ScriptedDesktop desktop;
  PngReader reader;
  ASSERT_TRUE(reader.loadData(smallRgbPng(6, 5), true, false, 255));
  // A file with image data but no header of its own is refused, not decoded with the old one.
  EXPECT_FALSE(reader.loadData(pngOf({chunk("IDAT", zlibCompress(QByteArray(6 * 16, '\0'))), chunk("gAMA", be32(1))}),
                               true, false, 255));
  EXPECT_EQ(desktop.texts().last(), "Corrupted Image Header. Cannot continue.");
  EXPECT_EQ(reader.handle(), nullptr);
  // A palette from an earlier file does not stand in for a missing one.
  ASSERT_TRUE(reader.loadData(pngOf({header(2, 1, 8, 3), chunk("PLTE", QByteArray(6, 'a')),
                                     chunk("IDAT", zlibCompress(QByteArray(3, '\0')))}),
                              true, false, 255));
  EXPECT_FALSE(reader.loadData(pngOf({header(2, 1, 8, 3), chunk("IDAT", zlibCompress(QByteArray(3, '\0')))}), true,
                               false, 255));
  EXPECT_EQ(desktop.texts().last(), "Invalid Palette. Cannot continue.");
}

TEST(PngAdversarial, ChunkOrderAndLengths) {
  ScriptedDesktop desktop;
  PngReader reader;
  TestPicture p = randomPicture(9, 7, 8, 2, false, false, 5);
  const QByteArray z = zlibCompress(filteredData(p));
  const QByteArray ihdr = header(9, 7, 8, 2);
  int w = 0, h = 0;
  std::vector<std::uint8_t> ref;
  ASSERT_TRUE(libpngRgba(encodePng(p), &w, &h, &ref));
  auto same = [&]() {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* q = &ref[size_t((y * w + x) * 4)];
        if (!(bitmapPixel(*reader.handle(), x, y) == Rgba{q[0], q[1], q[2], 255})) return false;
      }
    return true;
  };
  // IDAT pieces separated by other chunks, an empty IDAT, an unknown critical chunk: joined
  // in file order.
  ASSERT_TRUE(reader.loadData(pngOf({ihdr, chunk("IDAT", z.left(5)), chunk("IDAT", {}), chunk("tEXt", "a\0b"),
                                     chunk("ZZZZ", "critical but unknown"), chunk("IDAT", z.mid(5))}),
                              true, false, 255));
  EXPECT_TRUE(same());
  // IEND with a length ends the walk; what follows is never read.
  ASSERT_TRUE(reader.loadData(pngSignature() + ihdr + chunk("IDAT", z) + chunk("IEND", "xyz") + "garbage", true,
                              false, 255));
  EXPECT_TRUE(same());
  EXPECT_TRUE(desktop.messages.isEmpty());
}

TEST(PngAdversarial, PaletteTransparencyIsPaddedWithOpaqueEntries) {
  // 4 indexes, tRNS of 3 entries: index 3 is opaque.
  const QByteArray file = pngOf({header(4, 1, 8, 3), chunk("PLTE", QByteArray(12, char(200))),
                                 chunk("tRNS", QByteArray::fromHex("00807f")),
                                 chunk("IDAT", zlibCompress(QByteArray::fromHex("0000010203")))});
  ScriptedDesktop desktop;
  PngReader reader;
  reader.setTransparentStyle(-1);
  ASSERT_TRUE(reader.loadData(file, true, false, 255));
  EXPECT_EQ(bitmapPixel(*reader.handle(), 0, 0).a, 0);
  EXPECT_EQ(bitmapPixel(*reader.handle(), 1, 0), (Rgba{100, 100, 100, 128}));  // 200 × 128 ÷ 255
  EXPECT_EQ(bitmapPixel(*reader.handle(), 2, 0).a, 127);
  EXPECT_EQ(bitmapPixel(*reader.handle(), 3, 0), (Rgba{200, 200, 200, 255}));
}

TEST(PngAdversarial, TwoBitGreyBecomesAFourBitRampAndKeysOnlyItsLevel) {
  // Levels 0, 1, 2, 3.
  const QByteArray data = zlibCompress(QByteArray::fromHex("001b"));
  ScriptedDesktop desktop;
  PngReader reader;
  ASSERT_TRUE(reader.loadData(pngOf({header(4, 1, 2, 0), chunk("IDAT", data)}), true, false, 255));
  EXPECT_EQ(reader.handle()->bitCount(), 4);
  EXPECT_EQ(reader.handle()->colorTable(), (QList<quint32>{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmapPixel(*reader.handle(), x, 0).r, x * 85);

  reader.setTransparentStyle(-1);
  ASSERT_TRUE(reader.loadData(pngOf({header(4, 1, 2, 0), chunk("tRNS", QByteArray::fromHex("0002")),
                                     chunk("IDAT", data)}),
                              true, false, 255));
  EXPECT_EQ(reader.handle()->bitCount(), 32);
  EXPECT_EQ(bitmapPixel(*reader.handle(), 1, 0), (Rgba{85, 85, 85, 255}));
  EXPECT_EQ(bitmapPixel(*reader.handle(), 2, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(bitmapPixel(*reader.handle(), 3, 0), (Rgba{255, 255, 255, 255}));
}

// Random damage to valid files of every kind: each load ends with the picture or with exactly
// one message, never with a crash (the sanitizer build runs this too).
TEST(PngAdversarial, RandomlyDamagedFilesEndCleanly) {
  std::mt19937 rng(20240607);
  std::vector<QByteArray> files;
  const std::pair<int, int> formats[] = {{0, 1}, {0, 16}, {2, 8}, {3, 2}, {3, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const auto& [ct, depth] : formats)
    for (bool interlaced : {false, true})
      files.push_back(encodePng(randomPicture(13, 11, depth, ct, interlaced, ct == 3 || ct == 0, rng()), 40));
  ScriptedDesktop desktop;
  PngReader reader;
  int loaded = 0;
  for (const QByteArray& original : files) {
    for (int round = 0; round < 150; ++round) {
      QByteArray file = original;
      const int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        if (file.size() <= 9) break;
        const int kind = int(rng() % 3);
        const qsizetype at = qsizetype(8 + rng() % quint32(file.size() - 8));
        if (kind == 0) file[at] = char(rng());
        else if (kind == 1) file.truncate(at);
        else file.insert(at, char(rng()));
      }
      reader.setTransparentStyle(round % 2 ? -1 : 0);
      const qsizetype before = desktop.messages.size();
      const bool ok = reader.loadData(file, round % 3 != 0, round % 5 == 0, round % 7 == 0 ? 100 : 255);
      EXPECT_EQ(desktop.messages.size() - before, ok ? 0 : 1);
      if (ok) {
        ++loaded;
        ASSERT_NE(reader.handle(), nullptr);
        (void)reader.handle()->toImage();
      }
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace qelda::test
