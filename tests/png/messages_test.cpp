// Every damaged input gets its own message and title, and loadFile returns false.
#include "pngfixtures.h"

#include "png/pngbitmap.h"
#include "png/stdpng.h"
#include "support/scripteddesktop.h"
#include "support/testfolder.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

namespace qelda::test {
namespace {

// Titles shared by many rows: header, palette and image-data faults use the first, signature and
// decompression faults the second.
const QString kInvalidPng = "Invalid PNG Format";
const QString kInvalidFormat = "Invalid Format";

// Image data of a w × h 8-bit RGB picture (rows of filter type 0).
QByteArray rgbData(int w, int h) { return zlibCompress(QByteArray(h * (3 * w + 1), '\0')); }

// The defaults describe a 4 × 3, 8-bit RGB, non-interlaced picture, the one rgbData(4, 3) fills.
QByteArray header(int w = 4, int h = 3, int depth = 8, int ct = 2, int interlace = 0) {
  return chunk("IHDR", ihdrData(quint32(w), quint32(h), depth, ct, interlace));
}

// Three rows of 13 bytes, a filter byte and 12 sample bytes for 4 RGB pixels; index 26 is the
// filter byte of the last row, so only that row carries the given filter.
QByteArray withFilterByte(int filter) {
  QByteArray raw(3 * (3 * 4 + 1), '\0');
  raw[2 * 13] = char(filter);
  return zlibCompress(raw);
}

// XOR with 0x55 always changes the last byte, which in a PNG chunk belongs to its CRC, so only the
// checksum is wrong.
QByteArray badCrc(const QByteArray& c) {
  QByteArray out = c;
  out[out.size() - 1] = char(out[out.size() - 1] ^ 0x55);
  return out;
}

struct Row {
  const char* name;
  QByteArray file;
  const char* text;
  QString title;
};

std::vector<Row> rows() {
  // Sized for the default header: three rows of 13 bytes.
  const QByteArray idat = chunk("IDAT", rgbData(4, 3));
  const QByteArray good = pngOf({header(), idat});
  // Cutting 20 bytes from this file removes more than its 12-byte IEND chunk, so the cut reaches
  // into the chunk before it.
  const QByteArray big = encodePng(randomPicture(40, 30, 8, 2, false, false, 1));
  QByteArray badSignature = good;
  // Byte 1 of the PNG signature is 'P'; replacing it spoils only the signature.
  badSignature[1] = 'Q';
  // Two palette entries of 3 bytes each.
  const QByteArray palette = chunk("PLTE", QByteArray(6, '\x40'));
  // 6 bytes: three rows of a filter byte and one index byte, what a 2 × 3 picture at depth 1
  // holds.
  const QByteArray paletteData = chunk("IDAT", zlibCompress(QByteArray(3 * 2, '\0')));
  // A length field of 2^31, above the PNG limit of 2^31 − 1, followed by only 40 bytes.
  const QByteArray hugeLength = pngSignature() + header() + be32(0x80000000u) + "IDAT" + QByteArray(40, '\0');
  // 4 × 3 RGB rows compressed; cutting 6 bytes removes the 4-byte Adler-32 and two more, and
  // flipping the last byte spoils that checksum.
  const QByteArray raw = zlibCompress(QByteArray(3 * 13, '\0'));
  // Notable rows: 56 bytes is one short of the 57 that pass the length test; 60000 × 60000 gets
  // the size message, not a data one, despite its one-byte IDAT; 767 bytes is not a whole number
  // of 3-byte entries and 771 bytes is 257 entries; 3 entries at depth 1 exceed the 2 indexes one
  // bit can address; 4 × 4 rows of data overflow the 4 × 3 picture.
  return {
      {"bad signature", badSignature, "This is not a valid PNG file", kInvalidFormat},
      {"56 bytes", good.left(8) + QByteArray(48, '\0'), "This is not a valid PNG file", kInvalidFormat},
      {"empty file", {}, "This is not a valid PNG file", kInvalidFormat},
      {"truncated in the image data", big.left(big.size() - 20), "This PNG file is corrupted", "Corrupted File"},
      {"no IEND", pngSignature() + header() + idat, "This PNG file is corrupted", "Corrupted File"},
      {"length of 2^31", hugeLength, "This PNG file is corrupted", "Corrupted File"},
      {"IHDR checksum", pngOf({badCrc(header()), idat}), "Corrupted Image Header (bad CRC). Cannot continue.",
       kInvalidPng},
      {"width 0", pngOf({header(0, 3), idat}), "Corrupted Image Header. Cannot continue.", kInvalidPng},
      {"height 0", pngOf({header(4, 0), idat}), "Corrupted Image Header. Cannot continue.", kInvalidPng},
      {"negative width", pngOf({chunk("IHDR", ihdrData(0x80000000u, 3, 8, 2)), idat}),
       "Corrupted Image Header. Cannot continue.", kInvalidPng},
      {"compression flag", pngOf({chunk("IHDR", ihdrData(4, 3, 8, 2, 0, 1)), idat}),
       "Invalid Compression Flag in Header. Cannot continue.", kInvalidPng},
      {"filter flag", pngOf({chunk("IHDR", ihdrData(4, 3, 8, 2, 0, 0, 1)), idat}),
       "Invalid Filter Flag in Header. Cannot continue.", kInvalidPng},
      {"bit depth 3", pngOf({header(4, 3, 3), idat}), "Invalid Bit Depth Flag in Header. Cannot continue.",
       kInvalidPng},
      {"colour type 5", pngOf({header(4, 3, 8, 5), idat}), "Invalid Color Type Flag in Header. Cannot continue.",
       kInvalidPng},
      {"RGB at depth 4", pngOf({header(4, 3, 4, 2), idat}), "Invalid Bit Depth Flag in Header. Cannot continue.",
       kInvalidPng},
      {"palette at depth 16", pngOf({header(4, 3, 16, 3), idat}),
       "Invalid Bit Depth Flag in Header. Cannot continue.", kInvalidPng},
      {"grey with alpha at depth 2", pngOf({header(4, 3, 2, 4), idat}),
       "Invalid Bit Depth Flag in Header. Cannot continue.", kInvalidPng},
      {"interlace 2", pngOf({header(4, 3, 8, 2, 2), idat}), "Invalid Interlacing Flag in Header. Cannot continue.",
       kInvalidPng},
      {"width 2^26", pngOf({header(67108864, 1), idat}), "Image is too large to process. Cannot continue.",
       kInvalidPng},
      {"20000 x 30000", pngOf({header(20000, 30000), idat}), "Image is too large to process. Cannot continue.",
       kInvalidPng},
      {"60000 x 60000 in 60 bytes", pngOf({header(60000, 60000), chunk("IDAT", "x")}),
       "Image is too large to process. Cannot continue.", kInvalidPng},
      {"PLTE checksum", pngOf({header(2, 3, 8, 3), badCrc(palette), paletteData}),
       "Invalid Palette (bad CRC). Cannot continue.", kInvalidPng},
      {"PLTE of 767 bytes", pngOf({header(2, 3, 8, 3), chunk("PLTE", QByteArray(767, '\0')), paletteData}),
       "Invalid Palette. Cannot continue.", kInvalidPng},
      {"PLTE of 257 entries", pngOf({header(2, 3, 8, 3), chunk("PLTE", QByteArray(771, '\0')), paletteData}),
       "Invalid Palette. Cannot continue.", kInvalidPng},
      {"palette picture without PLTE", pngOf({header(2, 3, 8, 3), paletteData}), "Invalid Palette. Cannot continue.",
       kInvalidPng},
      {"3 entries at depth 1", pngOf({header(2, 3, 1, 3), chunk("PLTE", QByteArray(9, '\0')), paletteData}),
       "Invalid Palette. Cannot continue.", kInvalidPng},
      {"IDAT checksum", pngOf({header(), badCrc(idat)}), "Corrupted Image Data (bad CRC). Cannot continue.",
       kInvalidPng},
      {"no IDAT", pngOf({header(), chunk("gAMA", be32(45455))}), "No image data found. Cannot continue.",
       kInvalidPng},
      {"only an empty IDAT", pngOf({header(), chunk("IDAT", {})}), "No image data found. Cannot continue.",
       kInvalidPng},
      {"chunk before IHDR", pngOf({chunk("gAMA", be32(45455)), header(), idat}),
       "Corrupted Image Header. Cannot continue.", kInvalidPng},
      {"IDAT without IHDR", pngOf({chunk("IDAT", QByteArray(40, 'x'))}), "Corrupted Image Header. Cannot continue.", kInvalidPng},
      {"short IHDR", pngOf({chunk("IHDR", ihdrData(4, 3, 8, 2).left(12)), idat}),
       "Corrupted Image Header. Cannot continue.", kInvalidPng},
      {"empty IHDR", pngOf({chunk("IHDR", {}), chunk("IDAT", QByteArray(40, 'x'))}), "Corrupted Image Header. Cannot continue.", kInvalidPng},
      {"image data not zlib", pngOf({header(), chunk("IDAT", QByteArray(30, 'z'))}),
       "This PNG file is not compressed correctly.", kInvalidFormat},
      {"zlib stream cut short", pngOf({header(), chunk("IDAT", raw.left(raw.size() - 6))}),
       "This PNG file is not compressed correctly.", kInvalidFormat},
      {"zlib checksum wrong",
       pngOf({header(), chunk("IDAT", raw.left(raw.size() - 1) + char(raw.back() ^ 1))}),
       "This PNG file is not compressed correctly.", kInvalidFormat},
      {"more data than the picture holds", pngOf({header(), chunk("IDAT", rgbData(4, 4))}),
       "This PNG file is not compressed correctly.", kInvalidFormat},
      {"filter byte 5", pngOf({header(), chunk("IDAT", withFilterByte(5))}), "Failed to properly read PNG image data.",
       kInvalidFormat},
      {"filter byte 255", pngOf({header(), chunk("IDAT", withFilterByte(255))}),
       "Failed to properly read PNG image data.", kInvalidFormat},
  };
}

// Each row is loaded with and without validation: in both, every damage here yields exactly one
// warning with an Ok button, and no bitmap is left.
TEST(PngMessages, EachDamagedInputHasItsMessageAndTitle) {
  for (const Row& row : rows()) {
    for (bool validate : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (validate ? " (validating)" : ""));
      // A fresh desktop and reader per load, so the single message counted belongs to this row.
      ScriptedDesktop desktop;
      PngReader reader;
      EXPECT_FALSE(reader.loadData(row.file, validate, false, 255));
      ASSERT_EQ(desktop.messages.size(), 1);
      EXPECT_EQ(desktop.messages[0].text, row.text);
      EXPECT_EQ(desktop.messages[0].title, row.title);
      EXPECT_EQ(desktop.messages[0].icon, Icon::Warning);
      EXPECT_EQ(desktop.messages[0].buttons, Buttons::Ok);
      EXPECT_EQ(reader.handle(), nullptr);
    }
  }
}

TEST(PngMessages, SizeLimitsAtTheirEdges) {
  ScriptedDesktop desktop;
  PngReader reader;
  // Image data for the default 4 × 3 header, reused with the oversized header below: the size
  // message, not a data error, is expected.
  const QByteArray idat = chunk("IDAT", rgbData(4, 3));
  // 57 bytes pass the length test (and then end as a corrupted file).
  EXPECT_FALSE(reader.loadData(pngSignature() + header() + QByteArray(24, '\0'), true, false, 255));
  // 57 bytes: 8 of signature, 25 of IHDR chunk (4 length, 4 type, 13 data, 4 CRC) and 24 zeros.
  EXPECT_EQ(desktop.messages.last().text, "This PNG file is corrupted");
  // 23171 × 23171 × 4 bytes do not fit in 2^31 − 1.
  EXPECT_FALSE(reader.loadData(pngOf({header(23171, 23171), idat}), true, false, 255));
  // 23171² = 536,895,241; times 4 is 2,147,580,964, above 2,147,483,647.
  EXPECT_EQ(desktop.messages.last().text, "Image is too large to process. Cannot continue.");
}

TEST(PngMessages, FileThatCannotBeOpenedShowsTheSystemsReason) {
  ScriptedDesktop desktop;
  TestFolder folder;
  PngReader reader;
  EXPECT_FALSE(reader.loadFile(folder.file("missing.png"), true, false, 255));
  ASSERT_EQ(desktop.messages.size(), 1);
  EXPECT_EQ(desktop.messages[0].title, "Error Accessing File");
  // The text is the system's reason for the failed open; for the folder below only a non-empty
  // text is required, as that reason can vary.
  EXPECT_EQ(desktop.messages[0].text, "No such file or directory");

  EXPECT_FALSE(reader.loadFile(folder.path(), true, false, 255));  // a folder
  ASSERT_EQ(desktop.messages.size(), 2);
  EXPECT_EQ(desktop.messages[1].title, "Error Accessing File");
  EXPECT_FALSE(desktop.messages[1].text.isEmpty());

  const QString file = folder.write("good.png", smallRgbPng(5, 4));
  EXPECT_TRUE(reader.loadFile(file, true, false, 255));
  EXPECT_EQ(reader.width(), 5);
  EXPECT_EQ(reader.height(), 4);
  // A good file after two failures loads and adds no message, so the count stays 2.
  EXPECT_EQ(desktop.messages.size(), 2);
}

TEST(PngMessages, MessagesOpenOverTheWindowThatAsked) {
  ScriptedDesktop desktop;
  TestFolder folder;
  PngReader reader;
  const QByteArray damaged = pngOf({header(), chunk("IDAT", withFilterByte(5))});
  EXPECT_FALSE(reader.loadData(damaged, true, false, 255));
  auto window = std::make_unique<QWidget>();
  const QWidget* asked = window.get();
  reader.setMessageParent(window.get());
  EXPECT_FALSE(reader.loadFile(folder.file("missing.png"), true, false, 255));
  EXPECT_FALSE(reader.loadData(damaged, true, false, 255));
  // A short input that is no PNG at all, a third kind of failure that still opens over the window.
  EXPECT_FALSE(reader.loadData("not a picture", true, false, 255));
  window.reset();  // a window closed since is not used
  EXPECT_FALSE(reader.loadData(damaged, true, false, 255));
  ASSERT_EQ(desktop.messages.size(), 5);
  // The first message came before setMessageParent, so it has no parent; the next three use the
  // window; the fifth came after the window was destroyed and is parentless again.
  EXPECT_EQ(desktop.messages[0].parent, nullptr);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(desktop.messages[i].parent, asked) << desktop.messages[i].text.toStdString();
  EXPECT_EQ(desktop.messages[4].parent, nullptr);
}

// A damaged checksum on each kind of chunk, in both checking modes: the critical chunks fail
// the load, tRNS is dropped in both modes, the other ancillary chunks only when validating.
TEST(PngMessages, ChecksumsPerChunkKind) {
  // 2 × 1 RGBA picture: one opaque red pixel, one fully transparent pixel.
  TestPicture p;
  p.width = 2;
  p.height = 1;
  p.colorType = 6;
  // One opaque red pixel and one with alpha 0; the second shows only the background it is
  // flattened onto.
  p.samples = {255, 0, 0, 255, 0, 0, 255, 0};
  const QByteArray rgba = zlibCompress(filteredData(p));
  // For colour type 6, bKGD holds three 16-bit samples R, G, B: 0, 0, 255.
  const QByteArray bkgd = chunk("bKGD", QByteArray::fromHex("0000000000ff"));  // blue: the low bytes of 16-bit samples
  // The same chunk with a stored CRC of 0.
  const QByteArray bkgdZeroCrc = chunkWithCrc("bKGD", QByteArray::fromHex("0000000000ff"), 0);
  // Returns pixel 1, the transparent one, so its colour is the background the reader chose; Rgba{}
  // on failure lets the comparison still run.
  auto load = [&](const QByteArray& bkgdChunk, bool validate) {
    ScriptedDesktop desktop;
    PngReader reader;
    reader.setTransparentStyle(-4);  // flatten onto the file's background colour (white without one)
    const bool ok = reader.loadData(
        pngOf({chunk("IHDR", ihdrData(2, 1, 8, 6)), bkgdChunk, chunk("IDAT", rgba)}), validate, false, 255);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(desktop.messages.isEmpty());
    return ok ? bitmapPixel(*reader.handle(), 1, 0) : Rgba{};
  };
  const Rgba blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  EXPECT_EQ(load(bkgd, true), blue);
  EXPECT_EQ(load(badCrc(bkgd), false), blue);   // not checked: used
  EXPECT_EQ(load(badCrc(bkgd), true), white);   // checked: dropped without a message
  EXPECT_EQ(load(bkgdZeroCrc, false), blue);
  EXPECT_EQ(load(bkgdZeroCrc, true), white);    // a stored 0 is compared like any other

  // tRNS with a bad checksum is dropped in both modes: the keyed pixel stays opaque.
  TestPicture keyed;
  keyed.width = 2;
  keyed.height = 1;
  keyed.samples = {10, 20, 30, 40, 50, 60};
  // tRNS for RGB holds one 16-bit key per channel: 10, 20, 30, the first pixel's samples, so that
  // pixel turns transparent when the chunk is used.
  const QByteArray trns = chunk("tRNS", QByteArray::fromHex("000a0014001e"));
  for (bool validate : {false, true}) {
    for (bool damaged : {false, true}) {
      ScriptedDesktop desktop;
      PngReader reader;
      // Style -1 keeps transparency, so the matched key shows as alpha 0.
      reader.setTransparentStyle(-1);
      ASSERT_TRUE(reader.loadData(
          pngOf({chunk("IHDR", ihdrData(2, 1, 8, 2)), damaged ? badCrc(trns) : trns,
                 chunk("IDAT", zlibCompress(filteredData(keyed)))}),
          validate, false, 255));
      // Pixel 0 matches the key: alpha 0 when tRNS is used, 255 when its bad checksum drops it,
      // whatever the validate flag.
      EXPECT_EQ(bitmapPixel(*reader.handle(), 0, 0).a, damaged ? 255 : 0);
      EXPECT_TRUE(desktop.messages.isEmpty());
    }
  }

  // A PLTE chunk of a grey picture is ignored, even with a bad checksum.
  ScriptedDesktop desktop;
  PngReader reader;
  // Validation is on, yet the grey picture's damaged PLTE neither fails the load nor shows a
  // message.
  EXPECT_TRUE(reader.loadData(pngOf({chunk("IHDR", ihdrData(2, 1, 8, 0)), badCrc(chunk("PLTE", QByteArray(6, 'a'))),
                                     chunk("IDAT", zlibCompress(QByteArray(3, '\0')))}),
                              true, false, 255));
  EXPECT_TRUE(desktop.messages.isEmpty());
}

}  // namespace
}  // namespace qelda::test
