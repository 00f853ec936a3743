// Drawing the loaded picture onto a QImage: exact pixels, the clipped source, constant alpha,
// stretching, and the cases that draw nothing.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace qelda::test {
namespace {

// A 4 × 3 RGB picture whose every pixel differs.
TestPicture picture() {
  // Red runs 10 to 130 across x and green 20 to 140 down y, with blue 200, so every pixel differs
  // and each fits 8 bits of TestPicture's default RGB.
  TestPicture p;
  p.width = 4;
  p.height = 3;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) p.samples.insert(p.samples.end(), {quint16(40 * x + 10), quint16(60 * y + 20), 200});
  return p;
}

// The colour picture() holds at (x, y), used to check drawn pixels.
QRgb source(int x, int y) { return qRgb(40 * x + 10, 60 * y + 20, 200); }

QImage canvas(int w = 12, int h = 10) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  // The fill (1, 2, 3) matches no picture pixel, whose blue is always 200, so any pixel left
  // untouched is recognisable.
  img.fill(qRgb(1, 2, 3));
  return img;
}

class PngPaint : public ::testing::Test {
 protected:
  // Every test starts with the picture loaded at constant alpha 255. The desktop is declared
  // before the reader, so it is built first and destroyed last.
  void SetUp() override { ASSERT_TRUE(reader.loadData(encodePng(picture()), true, false, 255)); }
  ScriptedDesktop desktop;
  PngReader reader;
};

TEST_F(PngPaint, UnscaledOpaqueDrawIsExact) {
  QImage img = canvas();
  reader.paint(&img, 3, 2);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // The 4 × 3 picture drawn at (3, 2) covers columns 3 to 6 and rows 2 to 4.
      const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
      ASSERT_EQ(img.pixel(x, y), inside ? source(x - 3, y - 2) : qRgb(1, 2, 3)) << x << "," << y;
    }
}

TEST_F(PngPaint, SourceRectangleClipsThePicture) {
  QImage img = canvas();
  // Arguments run destination x, y, width, height, a context, then source x, y, width, height. The
  // 2 × 2 block from (1, 1) lands at (0, 0), so (1, 1) shows source (2, 2) and the pixels beside
  // the block stay the fill.
  reader.paint(&img, 0, 0, 2, 2, nullptr, 1, 1, 2, 2);
  EXPECT_EQ(img.pixel(0, 0), source(1, 1));
  EXPECT_EQ(img.pixel(1, 1), source(2, 2));
  EXPECT_EQ(img.pixel(2, 0), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(0, 2), qRgb(1, 2, 3));
}

TEST_F(PngPaint, StretchedDrawCoversItsSizeWithTheCornersInPlace) {
  QImage img = canvas();
  // Stretched to 8 × 6 at (1, 1), the draw covers columns 1 to 8 and rows 1 to 6. The corners must
  // show the source corners, and the pixels just past them, such as (9, 1) and (1, 7), must keep
  // the fill.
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
  // Zero sizes draw the whole picture at its own size; 128 is the constant alpha.
  reader.paint(&img, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 128);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const QRgb s = source(x, y), got = img.pixel(x, y);
      // Over white the expected channel is (c × 128 + 255 × 127) / 255: red 10 at (0, 0) gives
      // 33665 / 255 = 132. NEAR allows 1 for rounding.
      auto mix = [](int c) { return (c * 128 + 255 * 127) / 255; };
      EXPECT_NEAR(qRed(got), mix(qRed(s)), 1);
      EXPECT_NEAR(qGreen(got), mix(qGreen(s)), 1);
      EXPECT_NEAR(qBlue(got), mix(qBlue(s)), 1);
    }
}

TEST_F(PngPaint, NothingIsDrawnWithoutAPictureOrASizeOrAContext) {
  QImage img = canvas();
  // A negative width or height draws nothing, and neither does a reader with no picture loaded.
  reader.paint(&img, 0, 0, -1, 3);
  reader.paint(&img, 0, 0, 3, -1);
  PngReader empty;
  empty.paint(&img, 0, 0);
  EXPECT_EQ(img, canvas());
  // Without its own context the reader draws only from a context the host passes.
  reader.setHasOwnDC(false);
  // With no context of its own and none passed in, nothing is drawn.
  reader.paint(&img, 0, 0);
  EXPECT_EQ(img, canvas());
  PngMemoryDC hostDC;
  reader.paint(&img, 0, 0, 0, 0, &hostDC);
  EXPECT_EQ(img.pixel(3, 2), source(3, 2));
  EXPECT_EQ(hostDC.selected(), nullptr);  // its own selection is put back
  // Nor while a load runs.
  QImage during = canvas();
  // Painting from the progress handler during a load must leave its canvas unchanged, even with a
  // host context.
  reader.onProgress = [&](int) { reader.paint(&during, 0, 0, 0, 0, &hostDC); };
  ASSERT_TRUE(reader.loadData(encodePng(picture()), true, false, 255));
  EXPECT_EQ(during, canvas());
}


TEST(PngPaintPart, DrawingAPartMatchesDrawingFromTheWholePicture) {
  // Only the part painted is converted; what lands on the canvas must be what drawing from the
  // whole picture gives, for every bitmap format, scaled or not, with sources running past the
  // picture's edges.
  struct Format {
    int depth, colorType;
    qint32 style;
    int bitCount;
  } formats[] = {{1, 0, 0, 1}, {4, 3, 0, 4}, {2, 0, 0, 4}, {8, 0, 0, 8}, {8, 2, 0, 24}, {8, 6, -1, 32}};
  // Zero sizes stand for the picture's 29 × 11, as the expected drawing spells out. The cases
  // include sources starting before or running past every edge, a 2× stretch to 58 × 22, shrinking
  // and a negative destination.
  struct Rects {
    int dx, dy, dw, dh, sx, sy, sw, sh;
  } rects[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},     {2, 1, 5, 4, 9, 1, 5, 4},       {1, 1, 17, 9, 3, 2, 4, 3},
      {0, 0, 6, 6, 11, 5, 6, 6},    {3, 2, 7, 5, -3, -2, 7, 5},     {0, 0, 4, 9, 12, 0, 1, 3},
      {5, 5, 3, 3, 20, 20, 3, 3},   {0, 0, 9, 2, 7, 6, 9, 2},       {1, 0, 13, 7, 0, 0, 13, 7},    {1, 2, 17, 9, 1, 0, 0, 0},      {0, 0, 5, 3, 0, 0, 29, 11},
      {2, 2, 58, 22, 0, 0, 29, 11}, {0, 1, 7, 13, 3, 1, 20, 9},     {0, 0, 11, 4, 2, 3, 22, 8},
      {0, 0, 9, 7, -4, -3, 20, 9},  {2, 1, 30, 3, 25, 8, 10, 5},    {-5, -2, 40, 20, 1, 1, 13, 6},
  };
  for (const Format& f : formats) {
    // 29 × 11, not interlaced, no tRNS, seed 5.
    TestPicture p = randomPicture(29, 11, f.depth, f.colorType, false, false, 5);
    ScriptedDesktop desktop;
    PngReader reader;
    reader.setTransparentStyle(f.style);
    ASSERT_TRUE(reader.loadData(encodePng(p), true, false, 255));
    ASSERT_EQ(reader.handle()->bitCount(), f.bitCount);
    const QImage whole = reader.handle()->toImage();
    for (const Rects& r : rects) {
      SCOPED_TRACE(testing::Message() << "bits " << f.bitCount << ", source " << r.sx << "," << r.sy << " "
                                      << r.sw << "x" << r.sh << " to " << r.dw << "x" << r.dh);
      QImage got = canvas(64, 26), expected = canvas(64, 26);
      reader.paint(&got, r.dx, r.dy, r.dw, r.dh, nullptr, r.sx, r.sy, r.sw, r.sh, 200);
      {
        QPainter painter(&expected);
        // Only 32-bit bitmaps take the constant alpha 200, so lower depths must draw opaque.
        if (f.bitCount == 32) painter.setOpacity(200 / 255.0);
        painter.drawImage(QRect(r.dx, r.dy, r.dw ? r.dw : 29, r.dh ? r.dh : 11), whole,
                          QRect(r.sx, r.sy, r.sw ? r.sw : 29, r.sh ? r.sh : 11));
      }
      // Pixels must match exactly. Only the first two mismatches are reported to keep the output
      // short, while wrong still counts them all.
      int wrong = 0;
      for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
          if (got.pixel(x, y) != expected.pixel(x, y) && ++wrong <= 2)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got.pixel(x, y) << " want "
                          << expected.pixel(x, y);
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
}  // namespace qelda::test
