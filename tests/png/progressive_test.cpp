// A load painted while it decodes: strips, interlace passes row by row, the blocky preview,
// and what the handlers of the first events may change.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/pngdisplay.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"

#include <gtest/gtest.h>

namespace qelda::test {
namespace {

struct Recorder final : PngWindow {
  QList<QRect> areas;
  void refresh(const QRect& area) override { areas << area; }
};

QImage canvas(int w, int h, QRgb fill = qRgb(0, 0, 255)) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  return img;
}

// The reader paints onto `target` at (x, y) and refreshes `window`.
void paintInto(PngReader& reader, QImage* target, Recorder* window, int x, int y) {
  reader.onProgessiveDisplay = [=](PngProgressiveDisplay& e) {
    e.destinationDC = target;
    e.destinationHwnd = window;
    e.x = x;
    e.y = y;
  };
}

TEST(PngProgressive, StripsOf16RowsAsTheyAreDecoded) {
  // RGB (24-bit bitmap), a 4-bit palette and 1-bit grey (indexed bitmaps).
  const std::pair<int, int> formats[] = {{2, 8}, {3, 4}, {0, 1}};
  for (const auto& [ct, depth] : formats) {
    SCOPED_TRACE(testing::Message() << "ct " << ct << " depth " << depth);
    ScriptedDesktop desktop;
    PngReader reader;
    const TestPicture p = randomPicture(5, 40, depth, ct, false, false, 11);
    QImage target = canvas(10, 50);
    Recorder window;
    QList<QRgb> seenAt80;
    reader.onProgress = [&](int percentage) {
      if (percentage == 80) seenAt80 << target.pixel(2, 3 + 10) << target.pixel(2, 3 + 20);
    };
    paintInto(reader, &target, &window, 2, 3);
    ASSERT_TRUE(reader.loadData(encodePng(p), true, false, 255));
    EXPECT_EQ(window.areas, (QList<QRect>{QRect(2, 3, 5, 16), QRect(2, 19, 5, 16), QRect(2, 35, 5, 8)}));
    const QImage shown = reader.handle()->toImage();
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(target.pixel(2 + x, 3 + y), shown.pixel(x, y) | 0xFF000000u);
    EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 255));
    // Progress 80 comes when row 32 is reached, before rows 16..31 are painted: rows 0..15 show.
    ASSERT_EQ(seenAt80.size(), 2);
    EXPECT_EQ(seenAt80[0], shown.pixel(0, 10) | 0xFF000000u);
    EXPECT_EQ(seenAt80[1], qRgb(0, 0, 255));
  }
}

TEST(PngProgressive, TransparentStyleChangedInTheFirstEventDecides) {
  // 3 × 20 RGBA, alpha varying.
  TestPicture p = randomPicture(3, 20, 8, 6, false, false, 12);
  const QByteArray file = encodePng(p);
  int w = 0, h = 0;
  std::vector<std::uint8_t> ref;
  ASSERT_TRUE(libpngRgba(file, &w, &h, &ref));
  for (qint32 style : {-1, 0x0000FF00}) {
    SCOPED_TRACE(style);
    ScriptedDesktop desktop;
    PngReader reader;
    QImage target = canvas(3, 20, qRgb(0, 0, 255));
    Recorder window;
    reader.onProgessiveDisplay = [&](PngProgressiveDisplay& e) {
      EXPECT_TRUE(e.alphaPng);
      reader.setTransparentStyle(style);
      e.destinationDC = &target;
      e.destinationHwnd = &window;
    };
    ASSERT_TRUE(reader.loadData(file, true, false, 255));
    EXPECT_EQ(reader.bitCountBmp(), style == -1 ? 32 : 24);
    // Kept: blended over what the target showed (blue); flattened: over the style's colour (green).
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* q = &ref[size_t((y * w + x) * 4)];
        const int a = q[3];
        const int behind[3] = {0, style == -1 ? 0 : 255, style == -1 ? 255 : 0};
        const QRgb got = target.pixel(x, y);
        const int expect[3] = {q[0] * a / 255 + (behind[0] * (255 - a) + 127) / 255,
                               q[1] * a / 255 + (behind[1] * (255 - a) + 127) / 255,
                               q[2] * a / 255 + (behind[2] * (255 - a) + 127) / 255};
        ASSERT_NEAR(qRed(got), expect[0], 1) << x << "," << y;
        ASSERT_NEAR(qGreen(got), expect[1], 1) << x << "," << y;
        ASSERT_NEAR(qBlue(got), expect[2], 1) << x << "," << y;
      }
  }
}

TEST(PngProgressive, InterlacedPassesRowByRowThenTheWholePicture) {
  ScriptedDesktop desktop;
  PngReader reader;
  reader.setTransparentStyle(-1);
  const TestPicture p = randomPicture(9, 9, 8, 6, true, false, 13);
  QImage target = canvas(9, 9);
  Recorder window;
  paintInto(reader, &target, &window, 0, 0);
  ASSERT_TRUE(reader.loadData(encodePng(p), true, false, 255));
  // Passes 1 to 6 refresh from their first row to one below their last; pass 7 the whole picture.
  EXPECT_EQ(window.areas, (QList<QRect>{QRect(0, 0, 9, 9), QRect(0, 0, 9, 9), QRect(0, 4, 9, 1), QRect(0, 0, 9, 9),
                                        QRect(0, 2, 9, 5), QRect(0, 0, 9, 9), QRect(0, 1, 9, 8)}));
  EXPECT_EQ(reader.bitCountBmp(), 32);
  PngReader plain;
  plain.setTransparentStyle(-1);
  ASSERT_TRUE(plain.loadData(encodePng(p), true, false, 255));
  QImage expected = canvas(9, 9);
  plain.paint(&expected, 0, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      ASSERT_NEAR(qRed(target.pixel(x, y)), qRed(expected.pixel(x, y)), 1);
      ASSERT_NEAR(qBlue(target.pixel(x, y)), qBlue(expected.pixel(x, y)), 1);
    }
}

TEST(PngProgressive, BlockyPreviewOfAnInterlacedPicture) {
  ScriptedDesktop desktop;
  PngReader reader;
  // 16 × 16 palette picture without transparency; ProgressiveDisplay 0 (even): blocks.
  TestPicture p = randomPicture(16, 16, 8, 3, true, false, 14);
  const QByteArray file = encodePng(p);
  QImage target = canvas(16, 16);
  Recorder window;
  QImage afterPass1;
  reader.onProgress = [&](int percentage) {
    if (percentage == 28) afterPass1 = target.copy();
  };
  paintInto(reader, &target, &window, 0, 0);
  ASSERT_TRUE(reader.loadData(file, true, false, 255));
  const QImage shown = reader.handle()->toImage();
  // After pass 1 the pixel at (0, 0) fills its 8 × 8 block.
  ASSERT_FALSE(afterPass1.isNull());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(afterPass1.pixel(x, y), shown.pixel(0, 0)) << x << "," << y;
  EXPECT_EQ(afterPass1.pixel(8, 8), shown.pixel(8, 8));
  // At the end the picture itself.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(target.pixel(x, y), shown.pixel(x, y));
  EXPECT_EQ(window.areas.size(), 7);
}

TEST(PngProgressive, OnlyWithATargetAndAWindow) {
  ScriptedDesktop desktop;
  const QByteArray file = smallRgbPng(4, 20);
  for (int which = 0; which < 3; ++which) {
    PngReader reader;
    QImage target = canvas(4, 20);
    Recorder window;
    reader.onProgessiveDisplay = [&](PngProgressiveDisplay& e) {
      if (which != 1) e.destinationDC = &target;
      if (which != 2) e.destinationHwnd = &window;
      if (which == 0) {
        ASSERT_TRUE(reader.setProgressiveDisplay(4));  // for the next load
      }
    };
    ASSERT_TRUE(reader.loadData(file, true, false, 255));
    EXPECT_EQ(window.areas.isEmpty(), which != 0) << which;
    // ProgressiveDisplay 4 or more: the event is not raised at all.
    if (which == 0) {
      window.areas.clear();
      target = canvas(4, 20);
      ASSERT_TRUE(reader.loadData(file, true, false, 255));
      EXPECT_TRUE(window.areas.isEmpty());
      EXPECT_EQ(target, canvas(4, 20));
    }
  }
}

TEST(PngProgressive, TargetSmallerThanThePictureClipsTheComposite) {
  // 8 × 6 RGBA painted at (2, 1) onto a blue 5 × 4 target: its top-left 3 × 3 pixels show,
  // blended over the blue; the target's pixels left of and above the picture stay blue.
  ScriptedDesktop desktop;
  PngReader reader;
  reader.setTransparentStyle(-1);
  TestPicture p = randomPicture(8, 6, 8, 6, false, false, 15);
  const QByteArray file = encodePng(p);
  int w = 0, h = 0;
  std::vector<std::uint8_t> ref;
  ASSERT_TRUE(libpngRgba(file, &w, &h, &ref));
  QImage target = canvas(5, 4);
  Recorder window;
  paintInto(reader, &target, &window, 2, 1);
  ASSERT_TRUE(reader.loadData(file, true, false, 255));
  EXPECT_EQ(target.size(), QSize(5, 4));
  EXPECT_EQ(reader.bitCountBmp(), 32);
  EXPECT_EQ(reader.width(), 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const QRgb got = target.pixel(x, y);
      if (x < 2 || y < 1) {
        EXPECT_EQ(got, qRgb(0, 0, 255)) << x << "," << y;
        continue;
      }
      const std::uint8_t* q = &ref[size_t(((y - 1) * w + (x - 2)) * 4)];
      const int a = q[3];
      EXPECT_NEAR(qRed(got), q[0] * a / 255, 1) << x << "," << y;
      EXPECT_NEAR(qGreen(got), q[1] * a / 255, 1) << x << "," << y;
      EXPECT_NEAR(qBlue(got), q[2] * a / 255 + (255 * (255 - a) + 127) / 255, 1) << x << "," << y;
      EXPECT_EQ(qAlpha(got), 255) << x << "," << y;
    }
}

}  // namespace
}  // namespace qelda::test
