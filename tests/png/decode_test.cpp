// Our decode against libpng's, pixel by pixel: every colour type and bit depth, plain and
// interlaced, with and without tRNS, every filter type, in each way transparency is handled.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"

#include <gtest/gtest.h>

namespace qelda::test {
namespace {

// One colour type and bit depth, and whether a tRNS record is added to the picture.
struct Combo {
  int colorType;
  int depth;
  bool trns;
};

std::vector<Combo> allCombos() {
  std::vector<Combo> out;
  // Pairs each colour type with the bit depths the PNG standard allows for it; tRNS is tried only
  // on types 0, 2 and 3, which have no alpha channel, giving 10 + 4 + 8 + 2 + 2 = 26 combinations.
  const std::vector<std::pair<int, std::vector<int>>> allowed = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const auto& [ct, depths] : allowed)
    for (int d : depths) {
      out.push_back({ct, d, false});
      if (ct == 0 || ct == 2 || ct == 3) out.push_back({ct, d, true});
    }
  return out;
}

struct Mode {
  const char* name;
  qint32 style;
  bool make32;
};
// Each mode sets the reader's transparent style and whether 32-bit output is asked for.
constexpr Mode kModes[] = {
    {"default (flattened onto black)", 0, false},
    {"transparency kept", -1, false},
    {"transparency dropped", -2, false},
    {"32-bit, kept", -1, true},
    {"32-bit, default", 0, true},
};

// Bit count when transparency plays no part: grey and palette keep 1, 4 or 8 bits, depth 2 widens
// to 4 and depth 16 narrows to 8; every other type gives 24.
int nativeBits(int ct, int depth) {
  if (ct == 0 || ct == 3) return depth == 2 ? 4 : depth == 16 ? 8 : depth;
  return 24;
}

// Transparency decides first: style -1 expects 32 bits and style 0 expects 24, even with make32.
// Example: palette at depth 2 with tRNS, mode -2 without make32, falls through to nativeBits and
// expects 4.
int expectedBits(const Combo& c, const Mode& mode) {
  const bool transparent = c.colorType >= 4 || c.trns;
  if (transparent && mode.style == -1) return 32;
  if (transparent && mode.style == 0) return 24;
  return mode.make32 ? 32 : nativeBits(c.colorType, c.depth);
}

class DecodeTest : public ::testing::TestWithParam<std::tuple<Combo, bool>> {};

// Every size of the combination in every mode, each pixel beside libpng's.
void matchesLibpng(const Combo& combo, bool interlaced) {
  ScriptedDesktop desktop;
  PngReader reader;
  const std::pair<int, int> sizes[] = {{37, 29}, {1, 1}, {5, 3}, {2, 9}, {16, 17}};
  // Mixes combination and interlacing into the seed; the ++seed below gives each size a different
  // picture, and a rerun draws the same ones.
  unsigned seed = unsigned(combo.colorType * 1000 + combo.depth * 10 + combo.trns + interlaced * 7);
  for (const auto& [w, h] : sizes) {
    const TestPicture picture = randomPicture(w, h, combo.depth, combo.colorType, interlaced, combo.trns, ++seed);
    const QByteArray file = encodePng(picture, 61);
    int lw = 0, lh = 0;
    std::vector<std::uint8_t> ref;
    // libpng's RGBA decode of the same bytes is the reference, four bytes per pixel in row order.
    ASSERT_TRUE(libpngRgba(file, &lw, &lh, &ref));
    ASSERT_EQ(lw, w);
    const bool transparent = combo.colorType >= 4 || combo.trns;
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(testing::Message() << "ct " << combo.colorType << " depth " << combo.depth << " trns "
                                      << combo.trns << " interlaced " << interlaced << " " << w << "x" << h
                                      << " " << mode.name);
      reader.setTransparentStyle(mode.style);
      // One reader loads every size and mode in turn; on failure the texts the desktop collected
      // tell why.
      ASSERT_TRUE(reader.loadData(file, true, mode.make32, 255)) << desktop.texts().join("; ").toStdString();
      ASSERT_EQ(reader.width(), w);
      ASSERT_EQ(reader.height(), h);
      const PngBitmap* bitmap = reader.handle();
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->bitCount(), expectedBits(combo, mode));
      // Rows are padded to whole 4-byte words: 24 bits × 37 pixels = 888 bits, (888 + 31) / 32 =
      // 28 words, 112 bytes.
      EXPECT_EQ(bitmap->stride(), ((bitmap->bitCount() * w + 31) / 32) * 4);
      int wrong = 0;
      // Stops after three wrong pixels, so a broken decode reports a few rather than every pixel.
      for (int y = 0; y < h && wrong < 3; ++y)
        for (int x = 0; x < w && wrong < 3; ++x) {
          const Rgba want = expectedPixel(&ref[size_t((y * w + x) * 4)], transparent, mode.style);
          const Rgba got = bitmapPixel(*bitmap, x, y);
          if (!(got == want)) {
            ++wrong;
            ADD_FAILURE() << "pixel " << x << "," << y << " got " << got.r << " " << got.g << " " << got.b << " "
                          << got.a << " want " << want.r << " " << want.g << " " << want.b << " " << want.a;
          }
        }
      // The picture for display shows the same pixels.
      const QImage shown = bitmap->toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
      ASSERT_EQ(shown.size(), QSize(w, h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Rgba p = bitmapPixel(*bitmap, x, y);
          ASSERT_EQ(shown.pixel(x, y), qRgba(p.r, p.g, p.b, p.a)) << x << "," << y;
        }
    }
  }
  EXPECT_TRUE(desktop.messages.isEmpty());
}

TEST_P(DecodeTest, MatchesLibpngPixelForPixel) {
  const auto [combo, interlaced] = GetParam();
  {
    SCOPED_TRACE("inflated in one go");
    matchesLibpng(combo, interlaced);
  }
  SCOPED_TRACE("inflated as read");
  // The second pass runs while an InflateAsRead object is alive, the case the trace calls inflated
  // as read.
  InflateAsRead asRead;
  matchesLibpng(combo, interlaced);
}

// E.g. colour type 3, depth 2, with tRNS, interlaced gives ct3_d2_trns_adam7.
std::string comboName(const testing::TestParamInfo<std::tuple<Combo, bool>>& info) {
  const auto& [c, interlaced] = info.param;
  return "ct" + std::to_string(c.colorType) + "_d" + std::to_string(c.depth) + (c.trns ? "_trns" : "") +
         (interlaced ? "_adam7" : "");
}

// 26 combinations, each plain and interlaced, make 52 test cases.
INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeTest,
                         testing::Combine(testing::ValuesIn(allCombos()), testing::Bool()), comboName);

}  // namespace
}  // namespace qelda::test
