#pragma once
// Inside the PNG reader: its state, the byte sources it reads from, and the steps of a load.
#include "pngbitmap.h"
#include "pngdisplay.h"
#include "stdpng.h"

#include <QFile>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_decompressor;

namespace qelda {

// stateWord bits.
enum : int {
  kNoProgressivePaint = 0x0001,
  kRowByRowPasses = 0x0002,
  kBlockPreview = 0x0004,
  kStripPaint = 0x0008,
  kDisplayModeBits = 0x000F,
  kAlphaDropped = 0x0010,
  kNeed32Bit = 0x0020,
  kLoading = 0x0800,
  kDecoding = 0x1000,
};

// Adam7 tables, indexed by pass 1 to 8 (8: a whole non-interlaced picture).
inline constexpr int kPassRowStart[9] = {0, 0, 0, 4, 0, 2, 0, 1, 0};
inline constexpr int kPassColStart[9] = {0, 0, 4, 0, 2, 0, 1, 0, 0};
inline constexpr int kPassRowStep[9] = {0, 8, 8, 8, 4, 4, 2, 2, 1};
inline constexpr int kPassColStep[9] = {0, 8, 8, 4, 4, 2, 2, 1, 1};
inline constexpr int kPassBlockHeight[9] = {0, 8, 8, 4, 4, 2, 2, 1, 1};
inline constexpr int kPassBlockWidth[9] = {0, 8, 4, 4, 2, 2, 1, 1, 1};

// Largest number the size tests allow (the largest signed 32-bit number).
inline constexpr qint64 kMaxSize = 0x7FFFFFFF;

// Bytes of a file, read at any offset. fetch() gives a pointer to `n` bytes at `offset`, valid
// until the next call, or nullptr when they cannot be read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual qint64 size() const = 0;
  virtual const std::uint8_t* fetch(qint64 offset, qint64 n) = 0;
  virtual void close() {}
  // True when fetched bytes stay where they are until the source goes away.
  virtual bool keepsBytes() const { return false; }
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, qint64 size) : data_(data), size_(size) {}
  qint64 size() const override { return size_; }
  const std::uint8_t* fetch(qint64 offset, qint64 n) override {
    return offset >= 0 && n >= 0 && offset <= size_ - n ? data_ + offset : nullptr;
  }
  bool keepsBytes() const override { return true; }

 private:
  const std::uint8_t* data_;
  qint64 size_;
};

// Reads through a window of 64 KiB, so that walking the chunks costs few system calls.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(QFile& file) : file_(file), size_(file.size()) {}
  qint64 size() const override { return size_; }
  const std::uint8_t* fetch(qint64 offset, qint64 n) override;
  void close() override { file_.close(); }

 private:
  static constexpr qint64 kWindow = 64 * 1024;
  bool readAt(qint64 offset, std::uint8_t* into, qint64 n);
  QFile& file_;
  qint64 size_;
  std::unique_ptr<std::uint8_t[]> window_;  // never more than the file holds; not zeroed
  qint64 windowCapacity_ = 0;
  qint64 windowStart_ = 0;
  qint64 windowLength_ = 0;
  std::vector<std::uint8_t> large_;
};

// Where the image data lies in the file: one span per IDAT chunk, in file order.
struct DataSpan {
  qint64 offset;
  qint64 length;
};

// The pixel format of the bitmap for the picture in hand.
struct PixelFormat {
  int bitmapBits = 0;
  int bitmapBytesPerPixel = 0;
  int pngBits = 0;
  int filterStride = 0;
};

// What the ProgessiveDisplay handler chose, and the constant opacity of the load.
struct PaintTarget {
  QPaintDevice* dc = nullptr;
  PngWindow* window = nullptr;
  int x = 0;
  int y = 0;
  quint8 alpha = 255;
};

enum class DecodeResult { Ok, BadCompression, BadPixels };

// Image data that inflates to at most this many bytes is inflated in one go; larger data is
// inflated as it is read, a strip of rows at a time (tests set 0 to read every picture so).
extern qint64 inflateAtOnceLimit;

// The libdeflate decompressor of the calling thread.
libdeflate_decompressor* threadDecompressor();

struct PngReaderState {
  explicit PngReaderState(PngReader* reader) : q(reader) {}
  PngReader* q;

  // Header.
  qint32 imageWidth = 0;
  qint32 imageHeight = 0;
  quint8 bitDepth = 0;
  quint8 colorType = 0;
  quint8 interlaceMethod = 0;
  // Ancillary values.
  qint32 bkgdColor = -1;
  qint32 gammaValue = 0;
  QByteArray paletteBytes;
  QByteArray transBytes;
  qint32 transKey = -1;
  QList<qint32> chrmValues;
  QList<qint32> physValues;
  QList<qint32> offsValues;
  QByteArray textRecords;
  QByteArray timeBytes;
  quint8 srgbValue = 0;
  // Load state and settings.
  int stateWord = 0;
  bool noOwnDC = false;
  quint8 progressiveMode = 0;
  qint32 transparentStyle = 0;
  qint32 backColor = -1;
  std::unique_ptr<PngBitmap> bitmap;
  const PngDisplay* display = nullptr;
  QPointer<QWidget> messageParent;

  // One load's chunk walk.
  bool ihdrSeen = false;
  std::vector<DataSpan> imageData;
  // The image data joined as the walk reads it, from a source that does not keep its bytes;
  // given up (`joinGivenUp`) when it would grow too large or memory runs out.
  std::vector<std::uint8_t> joinedData;
  bool joinGivenUp = false;
  qint64 expectedSize = 0;

  const PngDisplay& screen() const { return display ? *display : headlessDisplay(); }
  bool decoding() const { return stateWord >= kDecoding; }

  // The load (pngload.cpp).
  bool load(ByteSource& source, bool validateAllData, bool make32Bit, quint8 alphaBlendValue);
  void resetImage();
  void showMessage(const QString& text, const QString& title) const;
  enum class WalkEnd { End, Failed, Corrupted };
  WalkEnd walkChunks(ByteSource& source, bool validateAllData, QString* error);
  QString parseIHDR(const std::uint8_t* data);
  QString parsePLTE(const std::uint8_t* data, qint64 length);
  void parseTRNS(const std::uint8_t* data, qint64 length);
  void parseBKGD(const std::uint8_t* data, qint64 length);
  void parseTIME(const std::uint8_t* data, qint64 length);
  void parseGAMA(const std::uint8_t* data, qint64 length);
  void parseCHRM(const std::uint8_t* data, qint64 length);
  void parsePHYS(const std::uint8_t* data, qint64 length);
  void parseOFFS(const std::uint8_t* data, qint64 length);
  void parseSRGB(const std::uint8_t* data, qint64 length);
  void parseText(const char type[4], const std::uint8_t* data, qint64 length);
  qint64 inflatedSize() const;
  bool resolveDisplayMode(QPaintDevice* dc, PngWindow* window, bool testOnly);
  qint32 translateColor(qint32 color) const;
  qint32 greyColor(int level) const;
  void raiseProgress(int percentage);

  // Properties (pngproperties.cpp).
  QString buildComments() const;
  double lastModifiedDate() const;
  void setPalette(const QByteArray& newPalette);
  static QByteArray greyRamp(int entries);

  // Pixels (pngdecode.cpp).
  PixelFormat pixelFormat() const;
  static qint64 rowBytes(qint64 width, int pngBits) { return (pngBits * width + 7) / 8; }
  static qint64 passExtent(qint64 size, int step, int start) {
    return size / step + (size % step > start ? 1 : 0);
  }
  // `flatten`: the bitmap is 24-bit and each 32-bit pixel is flattened onto backColor as it
  // is made (a load that paints nothing while it decodes needs no 32-bit bitmap in between).
  DecodeResult decode(ByteSource& source, const PaintTarget& target, bool flatten);
};

}  // namespace qelda
