/*
 * PngReader forwards every public call to the PngReaderState held in d_, which loads the file,
 * keeps the chunk values and owns the bitmap. Both load entry points refuse to start while
 * stateWord is above 0x07FF, clear the previous image, wrap the input in a file or memory source
 * and pass it to the same load routine. While decoding() is true the getters answer zero or empty
 * and the setters do nothing, so event handlers raised during a load never see half-built values.
 */
#include "stdpng.h"

#include "pngreader_p.h"

namespace qelda {

PngReader::PngReader() : d_(std::make_unique<PngReaderState>(this)) {}

PngReader::~PngReader() {
  // The image is cleared through the state before the bitmap it holds is dropped.
  d_->resetImage();
  d_->bitmap.reset();
}

bool PngReader::loadFile(const QString& filename, bool validateAllData, bool make32Bit,
                         quint8 alphaBlendValue) {
  // A call made while stateWord is above 0x07FF returns false at once without a message and leaves
  // the current picture as it is.
  if (d_->stateWord > 0x07FF) return false;
  d_->resetImage();
  QFile file(filename);
  // On failure the old image is already gone, so the reader is left without a picture after the
  // error message.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    d_->showMessage(file.errorString(), QStringLiteral("Error Accessing File"));
    return false;
  }
  FileSource source(file);
  return d_->load(source, validateAllData, make32Bit, alphaBlendValue);
}

bool PngReader::loadData(const QByteArray& data, bool validateAllData, bool make32Bit,
                         quint8 alphaBlendValue) {
  if (d_->stateWord > 0x07FF) return false;
  d_->resetImage();
  // The bytes are borrowed rather than copied; this is sound only because load runs synchronously
  // while data is still alive.
  MemorySource source(reinterpret_cast<const std::uint8_t*>(data.constData()), data.size());
  return d_->load(source, validateAllData, make32Bit, alphaBlendValue);
}

int PngReader::width() const { return d_->decoding() ? 0 : d_->imageWidth; }

int PngReader::height() const { return d_->decoding() ? 0 : d_->imageHeight; }

void PngReader::setDisplay(const PngDisplay* display) { d_->display = display; }

void PngReader::setMessageParent(QWidget* parent) { d_->messageParent = parent; }

const PngBitmap* PngReader::handle() const {
  // A bitmap holder that exists but has no pixels also answers nullptr.
  if (d_->decoding() || !d_->bitmap || !d_->bitmap->hasPixels()) return nullptr;
  return d_->bitmap.get();
}

void PngReader::paint(QPaintDevice* hDC, int destX, int destY, int destCx, int destCy, PngMemoryDC* pngDC,
                      int pngX, int pngY, int pngCx, int pngCy, quint8 alphaBlend) {
  // Clipping, stretching and blending are all left to render; only a missing bitmap or a running
  // load stops the call here.
  if (d_->stateWord > 0x07FF || !d_->bitmap) return;
  d_->bitmap->render(hDC, destX, destY, destCx, destCy, pngX, pngY, pngCx, pngCy, pngDC, alphaBlend, nullptr);
}

PngMemoryDC* PngReader::hDC() const {
  return d_->decoding() || !d_->bitmap ? nullptr : d_->bitmap->ownDC();
}

bool PngReader::hasOwnDC() const { return !d_->decoding() && !d_->noOwnDC; }

void PngReader::setHasOwnDC(bool bCreateDC) {
  if (d_->decoding()) return;
  // The flag is stored inverted, so its default of false means the reader keeps its own context;
  // the current bitmap is updated immediately.
  d_->noOwnDC = !bCreateDC;
  if (d_->bitmap) d_->bitmap->setOwnDC(bCreateDC);
}

double PngReader::lastModified() const { return d_->decoding() ? 0 : d_->lastModifiedDate(); }

// gAMA is stored scaled by 100000, so a stored 45455 gives 0.45455.
double PngReader::gammaCorrection() const { return d_->decoding() ? 0 : d_->gammaValue / 100000.0; }

QList<double> PngReader::chromaticity() const {
  QList<double> out;
  if (!d_->decoding())
    for (qint32 v : d_->chrmValues) out << v / 100000.0;
  return out;
}

QList<qint32> PngReader::aspectRatio() const { return d_->decoding() ? QList<qint32>() : d_->physValues; }

QList<qint32> PngReader::offsets() const { return d_->decoding() ? QList<qint32>() : d_->offsValues; }

int PngReader::scanLineWidth() const {
  // The row stride of the picture in hand: none after a failed load or before any.
  if (d_->decoding() || !d_->bitmap || !d_->bitmap->hasPixels() || d_->bitmap->height() < 1) return 0;
  return int(d_->bitmap->stride());
}

quint8 PngReader::stdRGB() const { return d_->decoding() ? 0 : d_->srgbValue; }

QString PngReader::comments(const QString& noCommentPrefix) const {
  if (d_->decoding()) return {};
  const QString text = d_->buildComments();
  return text.isEmpty() ? noCommentPrefix : text;
}

QByteArray PngReader::palette() const {
  if (d_->decoding()) return {};
  if (!d_->paletteBytes.isEmpty()) return d_->paletteBytes;
  // Only grey pictures (colour type 0) get a synthesized ramp; any other type without a PLTE gets
  // nothing.
  if (d_->colorType != 0) return {};
  switch (d_->bitDepth) {
    case 1: case 2: case 4: return PngReaderState::greyRamp(1 << d_->bitDepth);
    // 16-bit grey still gets 256 entries, the same as 8-bit; depth 2, for example, gives
    // greyRamp(4).
    case 8: case 16: return PngReaderState::greyRamp(256);
    default: return {};
  }
}

void PngReader::setPalette(const QByteArray& newPalette) {
  if (!d_->decoding()) d_->setPalette(newPalette);
}

bool PngReader::isInterlaced() const { return !d_->decoding() && d_->interlaceMethod == 1; }

quint8 PngReader::colorType() const { return d_->decoding() ? 0 : d_->colorType; }

quint8 PngReader::bitCountPng() const {
  if (d_->decoding()) return 0;
  switch (d_->colorType) {
    case 0: case 3: return d_->bitDepth;
    // Bits per pixel is samples times depth: RGB at depth 8 gives 24, and RGBA at depth 16 gives
    // 64.
    case 2: return quint8(3 * d_->bitDepth);
    case 4: return quint8(2 * d_->bitDepth);
    case 6: return quint8(4 * d_->bitDepth);
    default: return 0;
  }
}

quint8 PngReader::bitCountBmp() const {
  if (d_->decoding() || !d_->bitmap || !d_->bitmap->hasPixels()) return 0;
  return quint8(d_->bitmap->bitCount());
}

int PngReader::progressiveDisplay() const { return d_->decoding() ? 0 : d_->progressiveMode; }

bool PngReader::setProgressiveDisplay(int displayType) {
  if (d_->decoding()) return true;
  if (displayType < 0) return false;
  // Values of 7 or more still return true but are not stored, so the previous mode stays in
  // effect.
  if (displayType <= 6) d_->progressiveMode = quint8(displayType);
  return true;
}

qint32 PngReader::transparentStyle() const { return d_->decoding() ? 0 : d_->transparentStyle; }

void PngReader::setTransparentStyle(qint32 bkgStyle) {
  if (!d_->decoding()) d_->transparentStyle = bkgStyle;
}

}  // namespace qelda
