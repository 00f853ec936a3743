#pragma once
// The PNG reader: reads a PNG file (colour types 0, 2, 3, 4, 6; bit depths 1 to 16; Adam7)
// into a device-independent bitmap (see pngbitmap.h), keeps the values of its ancillary
// chunks, and draws the picture through QPainter onto any paint device. Every failure is
// reported to the user through the desktop's message box and makes loadFile return false.
//
// The programs use loadFile(path, true, false, 255), then width() and height().
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QPaintDevice;
class QWidget;

namespace qelda {

class PngBitmap;
class PngDisplay;
class PngMemoryDC;
class PngWindow;
struct PngReaderState;

// Arguments of the ProgessiveDisplay event. The handler may set the four destination fields;
// only when both destinationDC and destinationHwnd are set is the load painted while it
// decodes, at (x, y) on destinationDC (a QImage or QPixmap the host shows), and
// destinationHwnd is refreshed after each painting.
struct PngProgressiveDisplay {
  int width = 0;
  int height = 0;
  QPaintDevice* destinationDC = nullptr;
  PngWindow* destinationHwnd = nullptr;
  qint32 winBkgColor = -1;  // the file's background colour, 0x00BBGGRR; -1 when it has none
  bool alphaPng = false;    // the picture has transparency
  int x = 0;
  int y = 0;
  bool isInterlaced = false;
  bool useProgression = false;  // painting the load is worth it (interlaced, or a large picture)
};

class PngReader {
 public:
  PngReader();
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Reads, checks and decodes the file. True when the bitmap holds the picture; false after
  // any failure, which has been shown to the user (a call while a load runs, for instance
  // from an event handler, returns false without a message). `validateAllData` also checks
  // the checksums of the ancillary chunks; `make32Bit` asks for a 32-bit bitmap whatever the
  // picture; `alphaBlendValue` is the constant opacity used when the picture is flattened and
  // painted (below 255 it also asks for a 32-bit bitmap).
  bool loadFile(const QString& filename, bool validateAllData, bool make32Bit, quint8 alphaBlendValue);
  // The same for a PNG file held in memory.
  bool loadData(const QByteArray& data, bool validateAllData, bool make32Bit, quint8 alphaBlendValue);

  // The picture's size from its header; 0 while a load decodes.
  int width() const;
  int height() const;

  // Events, raised synchronously from inside loadFile. ProgessiveDisplay is raised when the
  // image data has been collected, unless progressiveDisplay() is 4 or more; Progress with 0
  // before that, then while decoding (every 16 rows, or after each interlace pass) up to 100.
  // Until decoding starts a handler may read the header values and change TransparentStyle,
  // ProgressiveDisplay, Palette and HasOwnDC for the load under way.
  std::function<void(PngProgressiveDisplay&)> onProgessiveDisplay;
  std::function<void(int percentage)> onProgress;

  // The window the reader's messages open over (not owned; forgotten when it is destroyed);
  // nullptr: none.
  void setMessageParent(QWidget* parent);

  // Where the screen size and system colours come from; nullptr (the default) means fixed
  // headless answers. Not owned.
  void setDisplay(const PngDisplay* display);

  // Draws the loaded picture onto any paint device (a QImage, a QPixmap, or a widget from its
  // paint event) at (destX, destY), stretched to destCx × destCy (0: the picture's own size;
  // negative: nothing drawn), from the part pngX, pngY, pngCx × pngCy of the picture (a size
  // below 1: the whole width or height). A 32-bit picture is blended with `alphaBlend` as
  // opacity, any other copied opaque. The source context is the reader's own (hDC()) unless
  // pngDC is given; after setHasOwnDC(false) nothing is drawn without a pngDC. Nothing is
  // drawn while a load runs or when there is no picture.
  void paint(QPaintDevice* hDC, int destX, int destY, int destCx = 0, int destCy = 0,
             PngMemoryDC* pngDC = nullptr, int pngX = 0, int pngY = 0, int pngCx = 0, int pngCy = 0,
             quint8 alphaBlend = 255);

  // --- Properties. While a load decodes every getter answers 0, false, empty, and every
  // setter does nothing. Array answers are new lists; an empty list is the answer for a file
  // without that chunk. ---

  // The bitmap holder with the picture; nullptr when there is none (before any load, after a
  // failed one, while a load decodes).
  const PngBitmap* handle() const;
  // The reader's own drawing context holding the picture; nullptr without one.
  PngMemoryDC* hDC() const;
  // Whether the reader keeps a drawing context of its own (initially true). Set to false, the
  // context is released now and after every later load; hDC() then answers nullptr.
  bool hasOwnDC() const;
  void setHasOwnDC(bool bCreateDC);
  // The tIME chunk as an OLE date: days since 1899-12-30 plus the fraction of the day (before
  // that day the day count is negative and the time fraction still counts forward). Months,
  // days, hours, minutes and seconds beyond their range roll over (month 13 is January of the
  // next year); 0 without tIME or for a year outside 100 to 9999.
  double lastModified() const;
  // gAMA as gamma (value ÷ 100000); 0 without gAMA.
  double gammaCorrection() const;
  // cHRM: white point x, y, red x, y, green x, y, blue x, y (each ÷ 100000).
  QList<double> chromaticity() const;
  // pHYs: pixels per unit on X, on Y, and the unit (0 none, 1 metre).
  QList<qint32> aspectRatio() const;
  // oFFs: position X, Y, and the unit (0 pixel, 1 micrometre).
  QList<qint32> offsets() const;
  // Bytes per row of the bitmap; 0 without a picture.
  int scanLineWidth() const;
  // sRGB rendering intent + 1 (1 perceptual to 4 absolute colorimetric); 0 without sRGB.
  quint8 stdRGB() const;
  // The tEXt and zTXt records as lines "keyword: text" (code page 936) joined by CR LF; the
  // given text when there is none.
  QString comments(const QString& noCommentPrefix = {}) const;
  // The palette as R, G, B triples: the file's, else for a grey picture its grey ramp, else
  // empty. Setting a palette on a grey picture (depth 1 to 8) makes it a palette picture;
  // an empty one on a palette picture makes it grey again (or a grey ramp when it has
  // transparency entries). Takes effect at the load under way when set in its first events.
  QByteArray palette() const;
  void setPalette(const QByteArray& newPalette);
  bool isInterlaced() const;
  quint8 colorType() const;
  // Bits per pixel of the file, and of the bitmap (0 without a picture).
  quint8 bitCountPng() const;
  quint8 bitCountBmp() const;

  // How transparency is handled at the next load: -1 kept (32-bit premultiplied bitmap), -2
  // dropped, -3 flattened onto the transparent key colour (grey and true-colour pictures;
  // dropped for the others), -4 flattened onto the file's background colour (white without
  // one), a colour 0x00BBGGRR flattened onto that colour (the default 0: black), and a negative
  // value 0x800000nn flattened onto system colour nn. Pictures without transparency ignore it.
  qint32 transparentStyle() const;
  void setTransparentStyle(qint32 bkgStyle);
  // 0 to 3: the ProgessiveDisplay event is raised (odd values build interlaced pictures without
  // transparency as 32-bit ones painted pass by pass, even ones show a blocky preview); 4 to 6:
  // it is not. 7 or more is ignored; a negative value is refused: false, nothing stored.
  int progressiveDisplay() const;
  [[nodiscard]] bool setProgressiveDisplay(int displayType);

 private:
  friend struct PngReaderState;
  std::unique_ptr<PngReaderState> d_;
};

}  // namespace qelda
