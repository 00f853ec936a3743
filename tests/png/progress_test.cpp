// The events of a load: Progress figures, the ProgessiveDisplay arguments, what handlers see,
// and the display mode that follows from the transparent style.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/pngdisplay.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"

#include <gtest/gtest.h>

namespace qelda::test {
namespace {

class FakeDisplay final : public PngDisplay {
 public:
  // 1024 × 768 counts 10 × 7 whole blocks of 100 pixels in the progression test.
  QSize size{1024, 768};
  QSize screenSize() const override { return size; }
  bool systemColor(int index, qint32* colorRef) const override {
    // Only system colour 15 exists; any other index reports failure, which the style test relies
    // on.
    if (index != 15) return false;
    *colorRef = 0x0080C0F0;  // 0x00BBGGRR: red F0, green C0, blue 80
    return true;
  }
};

QList<int> progressOf(const QByteArray& file) {
  // A fresh desktop and reader for each file, so figures from one load never mix with another.
  ScriptedDesktop desktop;
  PngReader reader;
  QList<int> seen;
  reader.onProgress = [&](int p) { seen << p; };
  EXPECT_TRUE(reader.loadData(file, true, false, 255));
  return seen;
}

TEST(PngProgress, FiguresFollowStripsAndPasses) {
  // A figure follows each strip of 16 rows, as the truncated percentage of rows done. 16 of 17
  // rows gives 94, 16 and 32 of 33 give 48 and 96, and 100 comes at the end.
  EXPECT_EQ(progressOf(smallRgbPng(3, 16)), (QList<int>{0, 100}));
  EXPECT_EQ(progressOf(smallRgbPng(3, 17)), (QList<int>{0, 94, 100}));
  EXPECT_EQ(progressOf(smallRgbPng(3, 33)), (QList<int>{0, 48, 96, 100}));
  // Interlaced: one figure per pass that has pixels; a picture whose last pass is empty still
  // reaches 100.
  EXPECT_EQ(progressOf(smallRgbPng(1, 8, true)), (QList<int>{0, 14, 42, 71, 100}));
  // Pass figures are pass × 100 / 7, truncated. A 1 × 1 picture has pixels only in pass 1 (14); a
  // 1 × 8 one has them in passes 1, 3, 5 and 7 (14, 42, 71, 100); a 9 × 9 one in all seven.
  EXPECT_EQ(progressOf(smallRgbPng(1, 1, true)), (QList<int>{0, 14, 100}));
  EXPECT_EQ(progressOf(smallRgbPng(9, 9, true)), (QList<int>{0, 14, 28, 42, 57, 71, 85, 100}));
}

TEST(PngProgress, HandlersSeeTheHeaderOnlyBeforeDecoding) {
  ScriptedDesktop desktop;
  PngReader reader;
  QList<QPair<int, int>> sizes;
  QList<bool> nested;
  reader.onProgress = [&](int) {
    sizes << qMakePair(reader.width(), reader.height());
    // At each figure, records the size the reader reports and tries a nested load of another file.
    nested << reader.loadData(smallRgbPng(2, 2), true, false, 255);
  };
  bool displayRaised = false;
  reader.onProgessiveDisplay = [&](PngProgressiveDisplay& e) {
    displayRaised = true;
    EXPECT_EQ(e.width, 7);
    EXPECT_EQ(e.height, 33);
    EXPECT_EQ(reader.width(), 7);
    EXPECT_FALSE(e.alphaPng);
    EXPECT_FALSE(e.isInterlaced);
    // -1 here, where no display is set.
    EXPECT_EQ(e.winBkgColor, -1);
  };
  ASSERT_TRUE(reader.loadData(smallRgbPng(7, 33), true, false, 255));
  EXPECT_TRUE(displayRaised);
  // Only the first figure, 0, sees the header's 7 × 33; at 48, 96 and 100, during decoding, the
  // reader reports 0 × 0.
  EXPECT_EQ(sizes, (QList<QPair<int, int>>{{7, 33}, {0, 0}, {0, 0}, {0, 0}}));
  EXPECT_EQ(nested, (QList<bool>{false, false, false, false}));  // a load from a handler is refused
  EXPECT_TRUE(desktop.messages.isEmpty());
  EXPECT_EQ(reader.width(), 7);  // and the first load went on
  EXPECT_NE(reader.handle(), nullptr);
}

TEST(PngProgress, UseProgressionForInterlacedAndLargePictures) {
  FakeDisplay display;
  ScriptedDesktop desktop;
  PngReader reader;
  reader.setDisplay(&display);
  bool use = false;
  // The reader is reused, and each load overwrites use.
  reader.onProgessiveDisplay = [&](PngProgressiveDisplay& e) { use = e.useProgression; };
  // The screen counts (10 × 7) ÷ 3 = 23 blocks of 100 × 100 pixels.
  const struct {
    int w, h;
    bool interlaced, expected;
  } cases[] = {{500, 500, false, true}, {480, 480, false, false}, {99, 5000, false, false}, {2, 2, true, true}};
  for (const auto& c : cases) {
    // Only the header decides here; the image data is a single zero byte.
    ASSERT_TRUE(reader.loadData(pngOf({chunk("IHDR", ihdrData(quint32(c.w), quint32(c.h), 8, 0, c.interlaced)),
                                       chunk("IDAT", zlibCompress(QByteArray(1, '\0')))}),
                                true, false, 255));
    EXPECT_EQ(use, c.expected) << c.w << "x" << c.h;
  }
}

TEST(PngProgress, TransparentStyleDecidesTheBitmap) {
  FakeDisplay display;
  // 2 × 1 RGBA: opaque red, then fully transparent.
  TestPicture p;
  p.width = 2;
  p.height = 1;
  p.colorType = 6;
  // Samples run R, G, B, A: the second pixel (9, 9, 9) has alpha 0, so the style decides what it
  // becomes.
  p.samples = {255, 0, 0, 255, 9, 9, 9, 0};
  const QByteArray rgba = encodePng(p);
  // 2 × 1 RGB with the key (10, 20, 30) on its second pixel.
  TestPicture k;
  k.width = 2;
  k.height = 1;
  k.samples = {1, 2, 3, 10, 20, 30};
  k.trns = QByteArray::fromHex("000a0014001e");
  const QByteArray keyed = encodePng(k);
  const struct {
    const char* name;
    const QByteArray* file;
    qint32 style;
    int bits;
    Rgba second;
  } cases[] = {
      {"kept", &rgba, -1, 32, {0, 0, 0, 0}},
      {"dropped", &rgba, -2, 24, {9, 9, 9, 255}},
      {"default: black", &rgba, 0, 24, {0, 0, 0, 255}},
      {"a colour", &rgba, 0x00336699, 24, {0x99, 0x66, 0x33, 255}},
      {"no bKGD: white", &rgba, -4, 24, {255, 255, 255, 255}},
      {"system colour 15", &rgba, qint32(0x8000000F), 24, {0xF0, 0xC0, 0x80, 255}},
      {"no such system colour: kept", &rgba, qint32(0x80000063), 32, {0, 0, 0, 0}},
      {"key colour, alpha picture: dropped", &rgba, -3, 24, {9, 9, 9, 255}},
      {"key colour, RGB picture", &keyed, -3, 24, {10, 20, 30, 255}},
      {"key kept", &keyed, -1, 32, {0, 0, 0, 0}},
      {"key dropped", &keyed, -2, 24, {10, 20, 30, 255}},
  };
  // Each case checks the second, transparent pixel. -1 keeps it in a 32-bit premultiplied bitmap
  // as (0, 0, 0, 0), and -2 drops alpha to show its own colour. Colours read as 0x00BBGGRR, so
  // 0x00336699 gives red 0x99. 0x8000000F asks FakeDisplay for colour 15, and an index it refuses
  // falls back to keeping alpha.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh desktop and reader per case, so no style carries over.
    ScriptedDesktop desktop;
    PngReader reader;
    reader.setDisplay(&display);
    reader.setTransparentStyle(c.style);
    ASSERT_TRUE(reader.loadData(*c.file, true, false, 255));
    EXPECT_EQ(reader.handle()->bitCount(), c.bits);
    EXPECT_EQ(bitmapPixel(*reader.handle(), 1, 0), c.second);
  }
  // A picture without transparency ignores the style.
  ScriptedDesktop desktop;
  PngReader reader;
  reader.setTransparentStyle(-1);
  // An opaque RGB picture stays 24-bit even with style -1.
  ASSERT_TRUE(reader.loadData(smallRgbPng(2, 2), true, false, 255));
  EXPECT_EQ(reader.handle()->bitCount(), 24);
}

TEST(PngProgress, ConstantAlphaBelow255FlattensWithIt) {
  // 1 × 1 RGBA (200, 100, 0, 255) at constant alpha 128 over black:
  // out = (C·128·255 + 0 + 32512) ÷ 65025.
  TestPicture p;
  p.width = 1;
  p.height = 1;
  p.colorType = 6;
  p.samples = {200, 100, 0, 255};
  ScriptedDesktop desktop;
  PngReader reader;
  ASSERT_TRUE(reader.loadData(encodePng(p), true, false, 128));
  // Red 200 gives (6528000 + 32512) / 65025 = 100, green 100 gives 50, blue stays 0 and alpha is
  // 255.
  EXPECT_EQ(bitmapPixel(*reader.handle(), 0, 0), (Rgba{100, 50, 0, 255}));
  // A 32-bit bitmap is asked for even for an opaque picture.
  ASSERT_TRUE(reader.loadData(smallRgbPng(1, 1), true, false, 128));
  // The reader is reused, so this load replaces the first. The opaque pixel keeps its colour and
  // alpha 255 in the 32-bit bitmap.
  EXPECT_EQ(reader.handle()->bitCount(), 32);
  EXPECT_EQ(bitmapPixel(*reader.handle(), 0, 0), (Rgba{200, 100, 50, 255}));
}

}  // namespace
}  // namespace qelda::test
