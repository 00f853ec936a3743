// Drawing the loaded picture onto a QImage: exact pixels, the clipped source, constant alpha,
// stretching, and the cases that draw nothing.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"

#include <gtest/gtest.h>

namespace qelda::test {
namespace {

// A 4 × 3 RGB picture whose every pixel differs.
TestPicture picture() {
  TestPicture p;
  p.width = 4;
  p.height = 3;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) p.samples.insert(p.samples.end(), {quint16(40 * x + 10), quint16(60 * y + 20), 200});
  return p;
}

QRgb source(int x, int y) { return qRgb(40 * x + 10, 60 * y + 20, 200); }

QImage canvas(int w = 12, int h = 10) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(qRgb(1, 2, 3));
  return img;
}

class PngPaint : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(reader.loadData(encodePng(picture()), true, false, 255)); }
  ScriptedDesktop desktop;
  PngReader reader;
};

TEST_F(PngPaint, UnscaledOpaqueDrawIsExact) {
  QImage img = canvas();
  reader.paint(&img, 3, 2);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
      ASSERT_EQ(img.pixel(x, y), inside ? source(x - 3, y - 2) : qRgb(1, 2, 3)) << x << "," << y;
    }
}

TEST_F(PngPaint, SourceRectangleClipsThePicture) {
  QImage img = canvas();
  reader.paint(&img, 0, 0, 2, 2, nullptr, 1, 1, 2, 2);
  EXPECT_EQ(img.pixel(0, 0), source(1, 1));
  EXPECT_EQ(img.pixel(1, 1), source(2, 2));
  EXPECT_EQ(img.pixel(2, 0), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(0, 2), qRgb(1, 2, 3));
}

TEST_F(PngPaint, StretchedDrawCoversItsSizeWithTheCornersInPlace) {
  QImage img = canvas();
  reader.paint(&img, 1, 1, 8, 6);
  EXPECT_EQ(img.pixel(1, 1), source(0, 0));
  EXPECT_EQ(img.pixel(8, 1), source(3, 0));
  EXPECT_EQ(img.pixel(1, 6), source(0, 2));
  EXPECT_EQ(img.pixel(8, 6), source(3, 2));
  EXPECT_EQ(img.pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(9, 7), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(9, 1), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(1, 7), qRgb(1, 2, 3));
}

TEST_F(PngPaint, ConstantAlphaBlendsA32BitPicture) {
  ASSERT_TRUE(reader.loadData(encodePng(picture()), true, true, 255));  // a 32-bit bitmap
  QImage img(4, 3, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  reader.paint(&img, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 128);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const QRgb s = source(x, y), got = img.pixel(x, y);
      auto mix = [](int c) { return (c * 128 + 255 * 127) / 255; };
      EXPECT_NEAR(qRed(got), mix(qRed(s)), 1);
      EXPECT_NEAR(qGreen(got), mix(qGreen(s)), 1);
      EXPECT_NEAR(qBlue(got), mix(qBlue(s)), 1);
    }
}

TEST_F(PngPaint, NothingIsDrawnWithoutAPictureOrASizeOrAContext) {
  QImage img = canvas();
  reader.paint(&img, 0, 0, -1, 3);
  reader.paint(&img, 0, 0, 3, -1);
  PngReader empty;
  empty.paint(&img, 0, 0);
  EXPECT_EQ(img, canvas());
  // Without its own context the reader draws only from a context the host passes.
  reader.setHasOwnDC(false);
  reader.paint(&img, 0, 0);
  EXPECT_EQ(img, canvas());
  PngMemoryDC hostDC;
  reader.paint(&img, 0, 0, 0, 0, &hostDC);
  EXPECT_EQ(img.pixel(3, 2), source(3, 2));
  EXPECT_EQ(hostDC.selected(), nullptr);  // its own selection is put back
  // Nor while a load runs.
  QImage during = canvas();
  reader.onProgress = [&](int) { reader.paint(&during, 0, 0, 0, 0, &hostDC); };
  ASSERT_TRUE(reader.loadData(encodePng(picture()), true, false, 255));
  EXPECT_EQ(during, canvas());
}

}  // namespace
}  // namespace qelda::test
