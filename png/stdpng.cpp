#include "stdpng.h"

#include "pngreader_p.h"

namespace qelda {

PngReader::PngReader() : d_(std::make_unique<PngReaderState>(this)) {}

PngReader::~PngReader() {
  d_->resetImage();
  d_->bitmap.reset();
}

bool PngReader::loadFile(const QString& filename, bool validateAllData, bool make32Bit,
                         quint8 alphaBlendValue) {
  if (d_->stateWord > 0x07FF) return false;
  d_->resetImage();
  QFile file(filename);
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
  MemorySource source(reinterpret_cast<const std::uint8_t*>(data.constData()), data.size());
  return d_->load(source, validateAllData, make32Bit, alphaBlendValue);
}

int PngReader::width() const { return d_->decoding() ? 0 : d_->imageWidth; }

int PngReader::height() const { return d_->decoding() ? 0 : d_->imageHeight; }

void PngReader::setDisplay(const PngDisplay* display) { d_->display = display; }

const PngBitmap* PngReader::handle() const {
  if (d_->decoding() || !d_->bitmap || !d_->bitmap->hasPixels()) return nullptr;
  return d_->bitmap.get();
}

qint32 PngReader::transparentStyle() const { return d_->decoding() ? 0 : d_->transparentStyle; }

void PngReader::setTransparentStyle(qint32 bkgStyle) {
  if (!d_->decoding()) d_->transparentStyle = bkgStyle;
}

}  // namespace qelda
