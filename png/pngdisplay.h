#pragma once
// What the PNG reader needs of the screen: its size in pixels (to decide whether painting a
// load progressively is worth it) and the system colours (for a transparent style that names
// one). A headless run uses fixed answers and never touches a screen; a host that shows
// pictures may pass qtDisplay().
#include <QRect>
#include <QSize>
#include <QtGlobal>

namespace qelda {

class PngDisplay {
 public:
  virtual ~PngDisplay() = default;
  // The screen's width and height in pixels.
  virtual QSize screenSize() const = 0;
  // System colour number `index` (0 to 30, as the classic desktop numbers them: 15 is the
  // button face) as 0x00BBGGRR. False when there is no such colour.
  virtual bool systemColor(int index, qint32* colorRef) const = 0;
};

// Fixed answers: a 1024 × 768 screen and the classic desktop colours.
const PngDisplay& headlessDisplay();
// The primary screen and the application's palette; the headless answers when there is no
// screen (no QGuiApplication).
const PngDisplay& qtDisplay();

// A window that shows what a load paints into its destination; refreshed after each painting.
class PngWindow {
 public:
  virtual ~PngWindow() = default;
  virtual void refresh(const QRect& area) = 0;
};

}  // namespace qelda
