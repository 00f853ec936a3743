/*
 * Supplies two PngDisplay implementations that report a screen size and system colours as
 * 0x00BBGGRR integers. The headless one returns a fixed 1024x768 size and a built-in table of 31
 * colours. The Qt one reads the primary screen and the application palette. It falls back to the
 * headless values when the application object is not a QGuiApplication or when no primary screen
 * exists. Each implementation is a function-local static object returned by reference.
 */
#include "pngdisplay.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace qelda {
namespace {

// The classic desktop colours, 0x00BBGGRR, by system colour number.
constexpr qint32 kClassicColors[31] = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xC56A31, 0xC8D0D4};

class HeadlessDisplay final : public PngDisplay {
 public:
  QSize screenSize() const override { return {1024, 768}; }
  bool systemColor(int index, qint32* colorRef) const override {
    // Valid indices 0 to 30 match the 31 table entries; any other index returns false and leaves
    // colorRef unwritten.
    if (index < 0 || index > 30) return false;
    *colorRef = kClassicColors[index];
    return true;
  }
};

// Packs red into the low byte, so red 0x12, green 0x34, blue 0x56 gives 0x563412, the same layout
// as the table.
qint32 colorRefOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

class QtDisplay final : public PngDisplay {
 public:
  QSize screenSize() const override {
    // The cast yields null when the application is only a QCoreApplication or none exists, so no
    // GUI screen query is made.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return headlessDisplay().screenSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : headlessDisplay().screenSize();
  }
  bool systemColor(int index, qint32* colorRef) const override {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      return headlessDisplay().systemColor(index, colorRef);
    const QPalette pal = QGuiApplication::palette();
    QPalette::ColorRole role;
    QPalette::ColorGroup group = QPalette::Active;
    // Every index from 0 to 30 maps to a palette role, in the Active group unless a case sets
    // another; the default rejects out-of-range indices without writing colorRef.
    switch (index) {
      case 4: case 15: case 22: case 25: case 30: role = QPalette::Button; break;   // faces, menu
      case 5: role = QPalette::Base; break;                                        // window
      case 1: case 3: case 10: case 11: case 12: role = QPalette::Window; break;   // desktop, borders
      case 6: case 16: role = QPalette::Mid; break;                                // frame, shadow
      case 21: role = QPalette::Shadow; break;
      case 20: role = QPalette::Light; break;
      case 7: case 18: role = QPalette::ButtonText; break;
      case 8: role = QPalette::Text; break;
      case 9: case 19: role = QPalette::WindowText; break;
      case 2: case 13: case 26: case 29: role = QPalette::Highlight; break;
      case 14: role = QPalette::HighlightedText; break;
      case 17: role = QPalette::Text; group = QPalette::Disabled; break;
      case 23: role = QPalette::ToolTipText; break;
      case 24: role = QPalette::ToolTipBase; break;
      case 27: case 28: role = QPalette::Highlight; group = QPalette::Inactive; break;
      case 0: role = QPalette::Window; break;
      default: return false;
    }
    *colorRef = colorRefOf(pal.color(group, role));
    return true;
  }
};

}  // namespace

const PngDisplay& headlessDisplay() {
  // Built on first call and shared by every later caller.
  static const HeadlessDisplay display;
  return display;
}

const PngDisplay& qtDisplay() {
  static const QtDisplay display;
  return display;
}

}  // namespace qelda
