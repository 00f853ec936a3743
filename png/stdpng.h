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

  // Where the screen size and system colours come from; nullptr (the default) means fixed
  // headless answers. Not owned.
  void setDisplay(const PngDisplay* display);

  // The bitmap holder with the picture; nullptr when there is none (before any load, after a
  // failed one, while a load decodes).
  const PngBitmap* handle() const;

  // How transparency is handled at the next load: -1 kept (32-bit premultiplied bitmap), -2
  // dropped, -3 flattened onto the transparent key colour (grey and true-colour pictures;
  // dropped for the others), -4 flattened onto the file's background colour (white without
  // one), a colour 0x00BBGGRR flattened onto that colour (the default 0: black), and a negative
  // value 0x800000nn flattened onto system colour nn. Pictures without transparency ignore it.
  qint32 transparentStyle() const;
  void setTransparentStyle(qint32 bkgStyle);

 private:
  friend struct PngReaderState;
  std::unique_ptr<PngReaderState> d_;
};

}  // namespace qelda
