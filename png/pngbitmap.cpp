/*
 * Holds one decoded picture in a calloc'd buffer of rows padded to four bytes: 1, 4 or 8-bit
 * indexed with a colour table, 24-bit B,G,R or 32-bit premultiplied B,G,R,A. createDIB allocates
 * it and resets the back-buffer size. While rows arrive, createBackBuffer and paintProgress show
 * them: 32-bit rows are blended onto a solid colour or the grabbed destination, and interlaced
 * indexed pictures are shown from a preview buffer. The last paintProgress call either drops that
 * buffer or flattens the 32-bit bitmap in place to 24 bits. render draws any part later, scaled,
 * through a memory DC that has the bitmap selected.
 */
#include "pngbitmap.h"

#include "pngdisplay.h"

#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// The 32-bit and 24-bit buffers are wrapped as QImage formats whose byte order in memory follows
// the host's, so a big-endian build is refused here.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "32-bit pixels are B, G, R, A in memory");

namespace qelda {
namespace {

// Largest bitmap the holder makes, in bytes (a 32-bit bitmap of the largest picture the reader
// accepts fits).
constexpr qint64 kMaxImageBytes = 0x7FFFFFFF;

// Pads or cuts a colour table to exactly `entries` opaque colours, with black for entries the
// table lacks, so any index a pixel holds finds a colour.
QList<QRgb> paddedTable(const QList<quint32>& table, int entries) {
  QList<QRgb> out(entries, qRgb(0, 0, 0));
  for (int i = 0; i < entries && i < table.size(); ++i) out[i] = 0xFF000000u | table[i];
  return out;
}

// One channel of the blend: source C (premultiplied) with alpha A at constant alpha s over D.
inline std::uint8_t blendChannel(int c, int a, int d, int s) {
  // Computes C·s/255 + D·(1 − A·s/65025) in one integer division, and the 32512 added rounds it to
  // nearest; for example c=0, a=0, s=128, d=100 gives (6502500+32512)/65025 = 100, so a
  // transparent pixel leaves D as it was.
  return static_cast<std::uint8_t>((c * s * 255 + d * (65025 - a * s) + 32512) / 65025);
}

// Reads the area of a destination that can be read back (a QImage or a QPixmap).
QImage grabArea(QPaintDevice* device, const QRect& area) {
  // Any other device gives a null image, and createBackBuffer then fails when it needs the
  // background.
  if (device->devType() == QInternal::Image)
    return static_cast<QImage*>(device)->copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (device->devType() == QInternal::Pixmap)
    return static_cast<QPixmap*>(device)->copy(area).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
  return {};
}

// Copies `image` (or its `source` part) onto the device at `at`, replacing what was there.
void copyOnto(QPaintDevice* device, const QPoint& at, const QImage& image, const QRect& source) {
  if (image.isNull() || source.isEmpty()) return;
  QPainter painter(device);
  if (!painter.isActive()) return;
  // Source mode replaces the destination's pixels, alpha included, instead of blending over them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(at, image, source);
}

}  // namespace

PngFlattener::PngFlattener(qint32 backColor, quint8 alpha) {
  // A negative colour counts as black, and bits 16–23 go to channel 0, which is blue in B,G,R
  // memory.
  const qint32 c = backColor >= 0 ? backColor : 0;
  const int bg[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
  const int s = alpha;
  // The tables hold the two halves of the blendChannel numerator, so that apply only adds and
  // divides once for each channel.
  for (int v = 0; v < 256; ++v) {
    source_[v] = v * s * 255;
    for (int ch = 0; ch < 3; ++ch) behind_[ch][v] = bg[ch] * (65025 - v * s) + 32512;
  }
  black_ = c == 0;
  // Over black at full constant alpha the premultiplied B, G and R come out unchanged, so copy_
  // lets applyRow move the bytes without blending.
  copy_ = black_ && s == 255;
}

void PngFlattener::applyRow(const std::uint8_t* bgra, std::uint8_t* bgr, qint64 count) const {
  qint64 i = 0;
  if (copy_) {
    // Two pixels at a time as 8 bytes; the 2 bytes beyond the pair fall on the next pixel,
    // which is written after.
    for (; i + 2 < count; i += 2) {
      std::uint64_t v;
      std::memcpy(&v, bgra + 4 * i, 8);
      // Keeps the low three bytes of each of the two pixels and packs them into six adjacent
      // bytes, dropping both alpha bytes.
      const std::uint64_t out = (v & 0xFFFFFFu) | ((v >> 8) & 0xFFFFFF000000u);
      std::memcpy(bgr + 3 * i, &out, 8);
    }
  }
  for (; i < count; ++i) apply(bgra + 4 * i, bgr + 3 * i);
}

PngBitmap::PngBitmap() = default;

PngBitmap::~PngBitmap() { freeDIB(); }

// Rounds each row up to whole 32-bit words: 24 bits × 5 pixels = 120 bits, padded to 128 bits,
// which is 16 bytes.
qint64 PngBitmap::scanlineBytes(int bitCount, qint64 width) {
  return ((static_cast<qint64>(bitCount) * width + 31) / 32) * 4;
}

QImage PngBitmap::rowsView(int first, int count) const {
  first = qMax(first, 0);
  count = qMin(count, height_ - first);
  if (!bits_ || count <= 0) return {};
  const qsizetype bpl = stride();
  const uchar* p = bits_.get() + first * bpl;
  // Depths 1, 8, 24 and 32 wrap bits_ without copying, so the image is valid only while the buffer
  // lives and is unchanged.
  switch (bitCount_) {
    case 1: {
      QImage img(p, width_, count, bpl, QImage::Format_Mono);
      img.setColorTable(paddedTable(colorTable_, 2));
      return img;
    }
    case 4: {
      QImage img(width_, count, QImage::Format_Indexed8);
      if (img.isNull()) return {};
      for (int y = 0; y < count; ++y) {
        const uchar* src = p + y * bpl;
        uchar* dst = img.scanLine(y);
        // Qt has no 4-bit format, so each row is unpacked into Indexed8: the high nibble holds the
        // even pixel and the low nibble the odd one.
        for (int x = 0; x < width_; ++x) dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
      }
      img.setColorTable(paddedTable(colorTable_, 16));
      return img;
    }
    case 8: {
      QImage img(p, width_, count, bpl, QImage::Format_Indexed8);
      img.setColorTable(paddedTable(colorTable_, 256));
      return img;
    }
    case 24: return QImage(p, width_, count, bpl, QImage::Format_BGR888);
    case 32: return QImage(p, width_, count, bpl, QImage::Format_ARGB32_Premultiplied);
    default: return {};
  }
}

QImage PngBitmap::areaView(const QRect& wanted, QPoint* origin) const {
  const QRect area = wanted & QRect(0, 0, width_, height_);
  *origin = area.topLeft();
  if (!bits_ || area.isEmpty()) return {};
  const qsizetype bpl = stride();
  const uchar* p = bits_.get() + qsizetype(area.top()) * bpl;
  const int x = area.left(), w = area.width(), h = area.height();
  switch (bitCount_) {
    case 1: {
      // A Mono image cannot start inside a byte, so it starts at the byte boundary before the
      // area: for x = 11 it begins at pixel 8 and origin.x becomes 8.
      origin->setX(x & ~7);
      QImage img(p + (x >> 3), area.right() + 1 - (x & ~7), h, bpl, QImage::Format_Mono);
      img.setColorTable(paddedTable(colorTable_, 2));
      return img;
    }
    case 4: {
      QImage img(w, h, QImage::Format_Indexed8);
      if (img.isNull()) return {};
      for (int y = 0; y < h; ++y) {
        const uchar* src = p + y * bpl;
        uchar* dst = img.scanLine(y);
        for (int i = 0, c = x; i < w; ++i, ++c) dst[i] = (c & 1) ? (src[c >> 1] & 0x0F) : (src[c >> 1] >> 4);
      }
      img.setColorTable(paddedTable(colorTable_, 16));
      return img;
    }
    case 8: {
      QImage img(p + x, w, h, bpl, QImage::Format_Indexed8);
      img.setColorTable(paddedTable(colorTable_, 256));
      return img;
    }
    case 24: return QImage(p + 3 * qsizetype(x), w, h, bpl, QImage::Format_BGR888);
    case 32: return QImage(p + 4 * qsizetype(x), w, h, bpl, QImage::Format_ARGB32_Premultiplied);
    default: return {};
  }
}

QImage PngBitmap::sampled(const QRect& visible, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) const {
  // The source pixel of each target pixel as the raster engine picks it when it stretches an
  // indexed picture: the target's pixel centre mapped back through the inverse of the
  // stretch, in 16.16 fixed point, stepping along each row from its first pixel drawn.
  QImage img(visible.size(), QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return {};
  img.fill(Qt::transparent);
  QTransform forward;
  forward.translate(dx, dy);
  forward.scale(qreal(dw) / sw, qreal(dh) / sh);
  forward.translate(-sx, -sy);
  bool invertible = false;
  const QTransform back = forward.inverted(&invertible);
  if (!invertible) return {};
  constexpr qreal kFixed = 65536;
  // Both the step along a row and the first column's position are fixed point, so each later
  // column adds the step and truncates as the engine does.
  const qint64 step = qint64(back.m11() * kFixed);
  const qreal cx = qreal(dx + visible.left()) + 0.5;
  const qint64 first = qint64((back.m11() * cx + back.dx()) * kFixed);
  const QList<QRgb> table = paddedTable(colorTable_, 16);
  std::vector<qint64> columns(static_cast<size_t>(visible.width()));
  for (int i = 0; i < visible.width(); ++i) {
    // With sw = 4 stretched to dw = 8 at dx = sx = 0, step is 32768 and first is 16384, so the
    // columns are 0, 0, 1, 1 and so on.
    const qint64 c = (first + i * step - 1) >> 16;  // a centre on a pixel edge takes the pixel before
    columns[size_t(i)] = std::clamp<qint64>(c, sx, qint64(sx) + sw - 1);
  }
  const qsizetype bpl = stride();
  for (int j = 0; j < visible.height(); ++j) {
    const qreal cy = qreal(dy + visible.top() + j) + 0.5;
    const qint64 row = std::clamp<qint64>((qint64((back.m22() * cy + back.dy()) * kFixed) - 1) >> 16, sy, qint64(sy) + sh - 1);
    // Rows and columns outside the bitmap stay transparent.
    if (row < 0 || row >= height_) continue;
    const uchar* src = bits_.get() + row * bpl;
    QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(j));
    for (int i = 0; i < visible.width(); ++i) {
      const qint64 c = columns[size_t(i)];
      if (c >= 0 && c < width_) dst[i] = table[(c & 1) ? (src[c >> 1] & 0x0F) : (src[c >> 1] >> 4)];
    }
  }
  return img;
}

QImage PngBitmap::toImage() const {
  QImage img = view();
  // rowsView wraps bits_ for every depth but 4, so copy() gives those depths their own pixels
  // apart from the buffer.
  return bitCount_ == 4 ? img : img.copy();
}

bool PngBitmap::createDIB(int bitCount, int width, int height, const QByteArray& palette) {
  // The old bitmap is freed first, so a failure leaves no bitmap at all.
  freeDIB();
  if (width < 1 || height < 1) return false;
  QList<quint32> table;
  table.reserve(256);
  const int triples = static_cast<int>(palette.size() / 3);
  auto triple = [&](int n) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(palette.constData()) + 3 * n;
    return (quint32(b[0]) << 16) | (quint32(b[1]) << 8) | b[2];
  };
  switch (bitCount) {
    case 32:
    case 24: break;
    case 8:
    case 4: {
      const int most = 1 << bitCount;
      // Without a palette, indexed bitmaps get a grey ramp; a 4-bit one steps by 17, so index 15
      // is 255. A short palette gives a short table, which paddedTable fills with black.
      if (triples == 0) {
        const int step = bitCount == 8 ? 1 : 17;
        for (int i = 0; i < most; ++i) table << quint32(i * step) * 0x010101u;
      } else {
        for (int i = 0; i < triples && i < most; ++i) table << triple(i);
      }
      break;
    }
    case 1:
      if (triples == 0) {
        table << 0u << 0xFFFFFFu;
      } else {
        // A one-colour palette makes index 1 black.
        table << triple(0) << (triples > 1 ? triple(1) : 0u);
      }
      break;
    default: return false;
  }
  const qint64 size = scanlineBytes(bitCount, width) * height;
  // A 32-bit picture of 100 × 50 needs 400 × 50 = 20000 bytes; anything above kMaxImageBytes is
  // refused before allocation.
  if (size > kMaxImageBytes) return false;
  // calloc: the bitmap starts as zero bytes (a 32-bit one fully transparent) without touching
  // pages that decoding will write anyway.
  bits_.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
  if (!bits_) return false;
  bitCount_ = bitCount;
  width_ = width;
  height_ = height;
  imageSize_ = size;
  colorTable_ = table;
  memoryDC_ = std::make_unique<PngMemoryDC>();
  memoryDC_->selected_ = this;
  // The back-buffer area starts as the whole picture; createBackBuffer may shrink it to what fits
  // on the destination.
  backWidth_ = width;
  backHeight_ = height;
  return true;
}

bool PngBitmap::createBackBuffer(QPaintDevice* destination, int x, int y, bool interlaced,
                                 qint32 backColor) {
  if (!bits_) return false;
  if (bitCount_ == 32) {
    if (destination) {
      const int dw = destination->width();
      const int dh = destination->height();
      if (dw <= 0 || dh <= 0) return false;
      // The sums are taken in 64 bits; with width 100 at x = 30 on a destination 80 wide, 50
      // columns remain.
      if (qint64(backWidth_) + x > dw) backWidth_ = dw - x;
      if (qint64(backHeight_) + y > dh) backHeight_ = dh - y;
      if (backWidth_ <= 0 || backHeight_ <= 0) return false;
      // A negative colour means blend onto what the destination already shows, so that area is
      // saved now, before any rows cover it.
      if (backColor < 0) {
        savedBackground_ = grabArea(destination, QRect(x, y, backWidth_, backHeight_));
        if (savedBackground_.isNull()) return false;
      }
    } else if (backColor < 0) {
      savedBackground_ = QImage(backWidth_, backHeight_, QImage::Format_ARGB32_Premultiplied);
      if (savedBackground_.isNull()) return false;
      savedBackground_.fill(Qt::transparent);
    }
    backColor_ = backColor;
    hasBack_ = true;
    return true;
  }
  // An interlaced indexed picture is shown from the preview buffer until its last pass; other
  // non-32-bit pictures need no buffer, so hasBack_ stays false for them.
  if (bitCount_ < 24 && interlaced) {
    preview_.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(previewSize()), 1)));
    if (!preview_) return false;
    backColor_ = backColor;
    hasBack_ = true;
  }
  return true;
}

// Blends rows of the 32-bit bitmap, at constant alpha, onto the saved background or onto
// backColor_, and clips them to the back-buffer area.
QImage PngBitmap::composeRows(int firstRow, int rows, quint8 alpha) const {
  const int from = qMax(firstRow, 0);
  const int to = qMin(firstRow + rows, backHeight_);
  if (to <= from || backWidth_ <= 0) return {};
  QImage out(backWidth_, to - from, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  // With blue in byte 0 and an alpha of 255, the blend over the solid colour always comes out
  // opaque.
  const std::uint8_t solid[4] = {std::uint8_t(backColor_ >> 16), std::uint8_t(backColor_ >> 8),
                                 std::uint8_t(backColor_), 255};
  const qint64 bpl = stride();
  const int s = alpha;
  for (int y = from; y < to; ++y) {
    const std::uint8_t* src = bits_.get() + y * bpl;
    const std::uint8_t* bg = savedBackground_.isNull() ? nullptr : savedBackground_.constScanLine(y);
    std::uint8_t* dst = out.scanLine(y - from);
    for (int x = 0; x < backWidth_; ++x, src += 4, dst += 4) {
      const std::uint8_t* d = bg ? bg + 4 * x : solid;
      const int a = src[3];
      for (int ch = 0; ch < 4; ++ch) dst[ch] = blendChannel(src[ch], a, d[ch], s);
    }
  }
  return out;
}

void PngBitmap::flattenOnto(quint8 alpha) {
  const qint64 s32 = scanlineBytes(32, width_);
  const qint64 s24 = scanlineBytes(24, width_);
  std::uint8_t* p = bits_.get();
  // Without a saved background the table flattener is used; a negative colour then means black.
  const bool solid = backColor_ >= 0 || savedBackground_.isNull();
  const PngFlattener flattener(backColor_, alpha);
  // In place: row y of the 24-bit result never reaches bytes of the 32-bit rows not yet read.
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* src = p + y * s32;
    std::uint8_t* dst = p + y * s24;
    const std::uint8_t* saved = !solid && y < backHeight_ ? savedBackground_.constScanLine(y) : nullptr;
    for (int x = 0; x < width_; ++x, src += 4, dst += 3) {
      // The pixel is copied out first because, in row 0, its 24-bit output starts at the same
      // address as its own 32-bit bytes.
      const std::uint8_t px[4] = {src[0], src[1], src[2], src[3]};
      if (solid) {
        flattener.apply(px, dst);
      } else {
        // Pixels beyond the saved area are blended onto black.
        const std::uint8_t* d = saved && x < backWidth_ ? saved + 4 * x : nullptr;
        for (int ch = 0; ch < 3; ++ch) dst[ch] = blendChannel(px[ch], px[3], d ? d[ch] : 0, alpha);
      }
    }
    // Zeroes the padding at the end of each 24-bit row so it does not hold leftover 32-bit bytes.
    std::memset(p + y * s24 + 3 * qint64(width_), 0, static_cast<size_t>(s24 - 3 * qint64(width_)));
  }
  const qint64 size = s24 * height_;
  // realloc may move or free p, so the old pointer is released before the new one is stored; if
  // shrinking fails the larger block is kept.
  if (void* shrunk = std::realloc(p, static_cast<size_t>(size))) {
    (void)bits_.release();
    bits_.reset(static_cast<std::uint8_t*>(shrunk));
  }
  bitCount_ = 24;
  imageSize_ = size;
}

void PngBitmap::flattenAlpha(quint8 alpha) {
  // Does nothing unless a 32-bit bitmap has its back buffer, so a second call cannot flatten it
  // again.
  if (!hasBack_ || bitCount_ != 32 || !bits_) return;
  flattenOnto(alpha);
  freeBackBuffer();
}

void PngBitmap::paintProgress(QPaintDevice* destination, PngWindow* window, int x, int y, int firstRow,
                              int rowsOrStep, bool lastCall, bool stripMode, qint32 backColor,
                              quint8 alpha) {
  if (!bits_ || !destination) return;
  int end = firstRow;
  if (bitCount_ == 32) {
    // With no back buffer nothing is drawn, but the refresh still covers every row from firstRow
    // down.
    if (!hasBack_) {
      end = backHeight_;
    } else if (lastCall) {
      const QImage all = composeRows(0, backHeight_, alpha);
      copyOnto(destination, QPoint(x, y), all, all.rect());
      end = backHeight_;
    } else if (stripMode) {
      const QImage rows = composeRows(firstRow, rowsOrStep, alpha);
      copyOnto(destination, QPoint(x, y + firstRow), rows, rows.rect());
      end = firstRow + rowsOrStep;
    } else {
      // rowsOrStep is here a row step: from row 0 with step 8 and 20 rows, rows 0, 8 and 16 are
      // drawn, and end becomes 17.
      const int step = qMax(rowsOrStep, 1);
      QPainter painter(destination);
      if (painter.isActive()) painter.setCompositionMode(QPainter::CompositionMode_Source);
      for (int row = qMax(firstRow, 0); row < backHeight_; row += step) {
        const QImage line = composeRows(row, 1, alpha);
        if (painter.isActive() && !line.isNull()) painter.drawImage(QPoint(x, y + row), line);
        end = row + 1;
      }
    }
  } else if (preview_ && !lastCall) {
    const QImage preview(preview_.get(), width_, height_, scanlineBytes(24, width_), QImage::Format_BGR888);
    copyOnto(destination, QPoint(x, y), preview, QRect(0, 0, backWidth_, backHeight_));
    end = backHeight_;
  } else if (stripMode) {
    // A strip that starts below the back-buffer area draws nothing and refreshes nothing.
    if (firstRow > backHeight_) return;
    const QImage rows = rowsView(firstRow, qMin(rowsOrStep, backHeight_ - firstRow));
    copyOnto(destination, QPoint(x, y + firstRow), rows, QRect(0, 0, backWidth_, rows.height()));
    end = firstRow + rowsOrStep;
  } else {
    copyOnto(destination, QPoint(x, y), view(), QRect(0, 0, backWidth_, backHeight_));
    end = backHeight_;
  }
  if (window) window->refresh(QRect(x, y + firstRow, backWidth_, end - firstRow));
  if (lastCall) {
    // Flattening uses the stored backColor_ rather than this argument, which only chooses between
    // keeping alpha and flattening.
    if (backColor < 0) {
      freeBackBuffer();
    } else {
      flattenAlpha(alpha);
    }
  }
}

void PngBitmap::freeBackBuffer() {
  hasBack_ = false;
  savedBackground_ = QImage();
  preview_.reset();
}

void PngBitmap::freeDIB() {
  memoryDC_.reset();
  bits_.reset();
  bitCount_ = 0;
  colorTable_.clear();
  freeBackBuffer();
}

// Creates the bitmap's own memory DC, selected to it, or drops it; with no bitmap it does nothing.
void PngBitmap::setOwnDC(bool create) {
  if (!bits_) return;
  if (create) {
    if (!memoryDC_) {
      memoryDC_ = std::make_unique<PngMemoryDC>();
      memoryDC_->selected_ = this;
    }
  } else {
    memoryDC_.reset();
  }
}

void PngBitmap::render(QPaintDevice* destination, int dx, int dy, int dw, int dh, int sx, int sy,
                       int sw, int sh, PngMemoryDC* source, quint8 alpha, PngWindow* window) const {
  if (!bits_ || !destination || dw < 0 || dh < 0) return;
  // A width or height of zero means the natural size; a negative one means nothing is drawn.
  if (dw == 0) dw = width_;
  if (dh == 0) dh = height_;
  if (sw < 1) sw = width_;
  if (sh < 1) sh = height_;
  PngMemoryDC* dc = source ? source : memoryDC_.get();
  if (!dc) return;
  // The bitmap is selected into the DC only while drawing, and the earlier selection is restored
  // afterwards.
  const PngBitmap* previous = dc->selected_;
  dc->selected_ = this;
  {
    // Only the part drawn from is wrapped or converted (with a pixel around it, should the
    // scaling look at neighbours): a small paint of a large picture costs little. Where the
    // source runs past the picture the part ends where the picture does, so the drawing is
    // the same as from the whole picture. A 4-bit picture has to be converted to be drawn:
    // stretched, only the pixels the stretch shows on the destination are converted.
    QPainter painter(destination);
    if (painter.isActive()) {
      if (bitCount_ == 4 && (dw != sw || dh != sh)) {
        // Clips the destination rectangle to the device in its own coordinates: for dx = −10, dw =
        // 50 and a device 30 wide, columns 10 to 40 are sampled.
        const qint64 x0 = std::max<qint64>(0, -qint64(dx)), y0 = std::max<qint64>(0, -qint64(dy));
        const qint64 x1 = std::min<qint64>(dw, qint64(destination->width()) - dx);
        const qint64 y1 = std::min<qint64>(dh, qint64(destination->height()) - dy);
        const QRect visible = x1 > x0 && y1 > y0 ? QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)) : QRect();
        const QImage part = visible.isEmpty() ? QImage() : sampled(visible, dx, dy, dw, dh, sx, sy, sw, sh);
        if (!part.isNull()) painter.drawImage(QPoint(dx + visible.left(), dy + visible.top()), part);
      } else {
        // The source rectangle is grown by one pixel on each side and clipped to the picture;
        // origin then shifts the source rectangle into the part's own coordinates.
        const qint64 left = std::max<qint64>(qint64(sx) - 1, 0), top = std::max<qint64>(qint64(sy) - 1, 0);
        const qint64 right = std::min<qint64>(qint64(sx) + sw + 1, width_);
        const qint64 bottom = std::min<qint64>(qint64(sy) + sh + 1, height_);
        QPoint origin;
        const QImage part =
            right > left && bottom > top
                ? dc->selected_->areaView(QRect(int(left), int(top), int(right - left), int(bottom - top)), &origin)
                : QImage();
        if (!part.isNull()) {
          // Constant alpha is applied only to 32-bit pictures.
          if (bitCount_ == 32) painter.setOpacity(alpha / 255.0);
          painter.drawImage(QRectF(dx, dy, dw, dh), part,
                            QRectF(qreal(sx) - origin.x(), qreal(sy) - origin.y(), sw, sh));
        }
      }
    }
  }
  dc->selected_ = previous;
  // The refresh covers the whole destination rectangle, even when nothing was drawn.
  if (window) window->refresh(QRect(dx, dy, dw, dh));
}

}  // namespace qelda
