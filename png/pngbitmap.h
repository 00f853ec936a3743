#pragma once
// The bitmap holder of the PNG reader: the decoded picture as a device-independent bitmap
// (bit count 1, 4, 8, 24 or 32; rows top-down, each padded to 4 bytes; indexed pixels packed
// most significant bits first; 24-bit pixels B, G, R; 32-bit pixels B, G, R, A premultiplied)
// with its colour table, plus what a load needs to composite and paint it progressively.
// Nothing here needs a screen: painting goes through QPainter onto whatever paint device a
// host passes.
#include <QByteArray>
#include <QImage>
#include <QList>

#include <cstdint>
#include <cstdlib>
#include <memory>

class QPaintDevice;

namespace qelda {

class PngBitmap;
class PngWindow;

// A drawing context that holds one bitmap to draw from, as a memory device context does. The
// holder keeps one of its own; a host that gave up the holder's own (HasOwnDC False) passes
// one of these to Paint, and the picture is selected into it for the drawing.
class PngMemoryDC {
 public:
  const PngBitmap* selected() const { return selected_; }

 private:
  friend class PngBitmap;
  const PngBitmap* selected_ = nullptr;
};

// The flattening rule for one background colour (0x00BBGGRR; a negative one counts as black)
// and constant alpha s. Per channel, with C and A the premultiplied source and D the background:
//   out = (C·s·255 + D·(65025 − A·s) + 32512) ÷ 65025   (integer division)
// so s = 255 gives C + D·(255 − A)/255 rounded, A = 255 gives C, A = 0 gives D.
class PngFlattener {
 public:
  PngFlattener(qint32 backColor, quint8 alpha);
  // One pixel B, G, R, A to B, G, R.
  void apply(const std::uint8_t* bgra, std::uint8_t* bgr) const {
    if (copy_) {
      bgr[0] = bgra[0];
      bgr[1] = bgra[1];
      bgr[2] = bgra[2];
      return;
    }
    const int a = bgra[3];
    for (int ch = 0; ch < 3; ++ch) bgr[ch] = std::uint8_t((source_[bgra[ch]] + behind_[ch][a]) / 65025);
  }
  // A run of pixels.
  void applyRow(const std::uint8_t* bgra, std::uint8_t* bgr, qint64 count) const;
  bool blackBehind() const { return black_; }
  // True when the rule only drops the alpha (over black at full opacity).
  bool copies() const { return copy_; }

 private:
  int source_[256];
  int behind_[3][256];
  bool black_;
  bool copy_;  // over black at full opacity: out = C
};

class PngBitmap {
 public:
  PngBitmap();
  ~PngBitmap();
  PngBitmap(const PngBitmap&) = delete;
  PngBitmap& operator=(const PngBitmap&) = delete;

  // Row stride of a bitmap: ((bitCount × width + 31) ÷ 32) × 4 bytes.
  static qint64 scanlineBytes(int bitCount, qint64 width);

  // The picture. bitCount() is 0 when there is none; width, height and imageSize stay from
  // the last bitmap made.
  int bitCount() const { return bitCount_; }
  int width() const { return width_; }
  int height() const { return height_; }
  qint64 stride() const { return scanlineBytes(bitCount_, width_); }
  qint64 imageSize() const { return imageSize_; }
  bool hasPixels() const { return bits_ != nullptr; }
  const std::uint8_t* bits() const { return bits_.get(); }
  std::uint8_t* bits() { return bits_.get(); }
  // Colour table of an indexed bitmap, entries 0x00RRGGBB; empty for 24 and 32 bits.
  const QList<quint32>& colorTable() const { return colorTable_; }

  // The picture for display: Mono, Indexed8, BGR888 or ARGB32_Premultiplied. Indexes beyond
  // the colour table show black. view() shares the bitmap's bytes where Qt can (valid while
  // the bitmap lives); toImage() is an independent copy. Null without pixels.
  QImage view() const { return rowsView(0, height_); }
  QImage toImage() const;
  // Rows first .. first + count − 1 only, shared the same way.
  QImage rowsView(int first, int count) const;
  // The part `area` of the picture (clipped to it), shared the same way; only the pixels of the
  // part are converted where a format needs it. `origin` receives where the answer's top-left
  // pixel lies in the picture (a 1-bit answer starts at a whole byte, so left of the area).
  QImage areaView(const QRect& area, QPoint* origin) const;

  // --- Holder operations, used by the reader ---

  // Makes a zeroed bitmap (a 32-bit one is fully transparent) and the holder's own memory
  // context. The colour table comes from `palette` (R, G, B triples) or, when it is empty,
  // is black and white (1 bit) or a grey ramp (4 and 8 bits). False for any other bit count
  // or when the memory cannot be had; nothing is made then.
  bool createDIB(int bitCount, int width, int height, const QByteArray& palette);
  // Makes what a load needs besides the bitmap: for a 32-bit picture a background to
  // composite onto (solid colour `backColor`, or, when it is negative, a copy of the
  // destination's area under the picture, clipped to the destination); for an interlaced
  // picture below 24 bits a 24-bit preview of the picture's size. False when it cannot.
  bool createBackBuffer(QPaintDevice* destination, int x, int y, bool interlaced, qint32 backColor);
  // Blends a 32-bit picture with constant alpha onto its background (PngFlattener's rule) and
  // keeps the result as an opaque 24-bit bitmap (same size, top-down).
  void flattenAlpha(quint8 alpha);
  // Paints the rows just decoded onto the destination (see the reader's progressive load).
  void paintProgress(QPaintDevice* destination, PngWindow* window, int x, int y, int firstRow,
                     int rowsOrStep, bool lastCall, bool stripMode, qint32 backColor, quint8 alpha);
  void freeBackBuffer();
  void freeDIB();

  PngMemoryDC* ownDC() const { return memoryDC_.get(); }
  void setOwnDC(bool create);
  bool hasBackBuffer() const { return hasBack_; }
  // The 24-bit preview an interlaced indexed picture is shown by while it loads.
  std::uint8_t* previewBits() { return preview_.get(); }
  qint64 previewSize() const { return scanlineBytes(24, width_) * height_; }

  // Draws the picture: destination size 0 = the picture's size, negative = nothing; source
  // size below 1 = the whole picture; source context nullptr = the holder's own (nothing
  // when it has none). 32-bit pictures are blended with `alpha` as opacity, others copied.
  void render(QPaintDevice* destination, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
              int sh, PngMemoryDC* source, quint8 alpha, PngWindow* window) const;

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  using Buffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

  QImage composeRows(int firstRow, int rows, quint8 alpha) const;
  // The `visible` part (in target coordinates) of a 4-bit picture's part sx, sy, sw × sh
  // stretched to dx, dy, dw × dh, the nearest pixel each; pixels whose source lies outside the
  // picture transparent.
  QImage sampled(const QRect& visible, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) const;
  void flattenOnto(quint8 alpha);

  int bitCount_ = 0;
  int width_ = 0;
  int height_ = 0;
  qint64 imageSize_ = 0;
  Buffer bits_;
  QList<quint32> colorTable_;
  std::unique_ptr<PngMemoryDC> memoryDC_;

  bool hasBack_ = false;
  qint32 backColor_ = -1;
  QImage savedBackground_;  // ARGB32_Premultiplied, backWidth_ × backHeight_
  Buffer preview_;
  int backWidth_ = 0;
  int backHeight_ = 0;
};

}  // namespace qelda
