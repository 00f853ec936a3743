// The bitmap holder: layouts, colour tables, flattening and the picture for display.
#include "png/pngbitmap.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

namespace qelda {
namespace {

// What drawing the holder's picture from its own context leaves on a grey canvas.
QImage drawn(const PngBitmap& b, PngMemoryDC* source = nullptr) {
  QImage canvas(6, 4, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(qRgb(90, 90, 90));
  b.render(&canvas, 0, 0, 0, 0, 0, 0, 0, 0, source, 255, nullptr);
  return canvas;
}

TEST(PngBitmapHolder, OnlyTheBitmapBitCountsAreMade) {
  QImage grey(6, 4, QImage::Format_ARGB32_Premultiplied);
  grey.fill(qRgb(90, 90, 90));
  PngBitmap b;
  for (int bits : {2, 16, 0, 3}) {
    EXPECT_FALSE(b.createDIB(bits, 4, 4, {}));
    EXPECT_EQ(b.bitCount(), 0);
    EXPECT_FALSE(b.hasPixels());
    EXPECT_TRUE(b.toImage().isNull());
    EXPECT_EQ(drawn(b), grey);  // nothing to draw
  }
  for (int bits : {1, 4, 8, 24, 32}) {
    ASSERT_TRUE(b.createDIB(bits, 5, 3, {}));
    EXPECT_EQ(b.bitCount(), bits);
    EXPECT_EQ(b.stride(), ((bits * 5 + 31) / 32) * 4);
    EXPECT_EQ(b.imageSize(), b.stride() * 3);
    // A new bitmap is zero bytes: black, a 32-bit one fully transparent. It is drawn from the
    // holder's own context.
    for (qint64 i = 0; i < b.imageSize(); ++i) ASSERT_EQ(b.bits()[i], 0);
    const QImage canvas = drawn(b);
    EXPECT_EQ(canvas.pixel(4, 2), bits == 32 ? qRgb(90, 90, 90) : qRgb(0, 0, 0)) << bits;
    EXPECT_EQ(canvas.pixel(5, 3), qRgb(90, 90, 90)) << bits;  // beyond the picture
  }
  b.freeDIB();
  EXPECT_EQ(b.bitCount(), 0);
  EXPECT_TRUE(b.toImage().isNull());
  EXPECT_EQ(drawn(b), grey);
}

TEST(PngBitmapHolder, WithoutItsOwnContextOnlyAGivenOneDraws) {
  QImage grey(6, 4, QImage::Format_ARGB32_Premultiplied);
  grey.fill(qRgb(90, 90, 90));
  PngBitmap b;
  ASSERT_TRUE(b.createDIB(24, 2, 2, {}));
  std::memset(b.bits(), 0xFF, size_t(b.imageSize()));  // white
  EXPECT_EQ(drawn(b).pixel(1, 1), qRgb(255, 255, 255));
  b.setOwnDC(false);
  EXPECT_EQ(drawn(b), grey);
  PngMemoryDC given;
  EXPECT_EQ(drawn(b, &given).pixel(1, 1), qRgb(255, 255, 255));
  b.setOwnDC(true);
  EXPECT_EQ(drawn(b).pixel(1, 1), qRgb(255, 255, 255));
  // A bitmap made again has its own context again.
  b.setOwnDC(false);
  ASSERT_TRUE(b.createDIB(8, 2, 2, {}));
  EXPECT_EQ(drawn(b).pixel(1, 1), qRgb(0, 0, 0));
}

TEST(PngBitmapHolder, ColourTables) {
  PngBitmap b;
  ASSERT_TRUE(b.createDIB(1, 8, 1, {}));
  EXPECT_EQ(b.colorTable(), (QList<quint32>{0x000000, 0xFFFFFF}));
  ASSERT_TRUE(b.createDIB(1, 8, 1, QByteArray::fromHex("102030")));
  EXPECT_EQ(b.colorTable(), (QList<quint32>{0x102030, 0x000000}));  // one triple: black second
  ASSERT_TRUE(b.createDIB(4, 8, 1, {}));
  ASSERT_EQ(b.colorTable().size(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b.colorTable()[i], quint32(17 * i) * 0x010101u);
  ASSERT_TRUE(b.createDIB(8, 8, 1, {}));
  ASSERT_EQ(b.colorTable().size(), 256);
  EXPECT_EQ(b.colorTable()[200], 200u * 0x010101u);
  ASSERT_TRUE(b.createDIB(8, 8, 1, QByteArray::fromHex("ff0000" "00ff00" "0000ff")));
  EXPECT_EQ(b.colorTable(), (QList<quint32>{0xFF0000, 0x00FF00, 0x0000FF}));
  ASSERT_TRUE(b.createDIB(24, 8, 1, QByteArray::fromHex("ff0000")));
  EXPECT_TRUE(b.colorTable().isEmpty());
}

// The flattening rule per channel: (C·s·255 + D·(65025 − A·s) + 32512) ÷ 65025.
TEST(PngBitmapHolder, FlatteningFollowsItsIntegerRule) {
  const struct {
    std::uint8_t b, g, r, a;
    qint32 back;  // 0x00BBGGRR
    quint8 s;
    std::uint8_t outB, outG, outR;
  } cases[] = {
      {10, 20, 30, 255, 0xFFFFFF, 255, 10, 20, 30},   // opaque: the source
      {0, 0, 0, 0, 0x336699, 255, 0x33, 0x66, 0x99},   // transparent: the background
      {64, 0, 128, 128, 0xFFFFFF, 255, 191, 127, 255}, // half over white: C + 255·127/255
      {0, 0, 200, 255, 0, 128, 0, 0, 100},             // constant alpha over black
      {100, 100, 100, 200, 0x0A0A0A, 128, 56, 56, 56}, // (100·128·255 + 10·(65025 − 25600) + 32512) ÷ 65025
  };
  for (const auto& c : cases) {
    PngBitmap b;
    ASSERT_TRUE(b.createDIB(32, 3, 2, {}));
    for (int i = 0; i < 6; ++i) {
      std::uint8_t* p = b.bits() + 4 * i;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      p[3] = c.a;
    }
    ASSERT_TRUE(b.createBackBuffer(nullptr, 0, 0, false, c.back));
    b.flattenAlpha(c.s);
    ASSERT_EQ(b.bitCount(), 24);
    EXPECT_EQ(b.stride(), 12);
    EXPECT_EQ(b.imageSize(), 24);
    EXPECT_FALSE(b.hasBackBuffer());
    for (int y = 0; y < 2; ++y) {
      const std::uint8_t* row = b.bits() + y * 12;
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(row[3 * x], c.outB);
        EXPECT_EQ(row[3 * x + 1], c.outG);
        EXPECT_EQ(row[3 * x + 2], c.outR);
      }
      for (int pad = 9; pad < 12; ++pad) EXPECT_EQ(row[pad], 0);
    }
  }
  // Without a back buffer nothing is flattened.
  PngBitmap b;
  ASSERT_TRUE(b.createDIB(32, 1, 1, {}));
  b.flattenAlpha(255);
  EXPECT_EQ(b.bitCount(), 32);
}

TEST(PngBitmapHolder, PictureForDisplay) {
  PngBitmap b;
  ASSERT_TRUE(b.createDIB(4, 3, 1, QByteArray::fromHex("ff0000" "00ff00")));
  b.bits()[0] = 0x01;  // pixels 0, 1
  b.bits()[1] = 0x50;  // pixel 2: index 5, beyond the table
  QImage img = b.toImage();
  ASSERT_EQ(img.format(), QImage::Format_Indexed8);
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(2, 0), qRgb(0, 0, 0));

  ASSERT_TRUE(b.createDIB(1, 9, 1, {}));
  b.bits()[0] = 0x80;
  b.bits()[1] = 0x80;
  img = b.toImage();
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(8, 0), qRgb(255, 255, 255));

  ASSERT_TRUE(b.createDIB(24, 2, 2, {}));
  std::memcpy(b.bits() + 8, "\x01\x02\x03", 3);  // row 1 starts at the stride (8), top-down
  img = b.toImage();
  EXPECT_EQ(img.pixel(0, 1), qRgb(3, 2, 1));
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));

  ASSERT_TRUE(b.createDIB(32, 1, 1, {}));
  std::memcpy(b.bits(), "\x00\x00\x80\x80", 4);
  img = b.toImage();
  EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(img.pixel(0, 0), qRgba(128, 0, 0, 128));  // premultiplied, as stored
  b.freeDIB();
  EXPECT_TRUE(b.toImage().isNull());
}

}  // namespace
}  // namespace qelda
