// libFuzzer entry: loads the input as a PNG file held in memory, in the modes the reader has.
#include "png/pngbitmap.h"
#include "png/stdpng.h"
#include "common/desktop.h"

#include <cstddef>
#include <cstdint>

namespace {

// Message boxes answer at once and show nothing.
class SilentDesktop final : public qelda::Desktop {
 public:
  qelda::Answer message(QWidget*, const QString&, const QString&, qelda::Buttons, qelda::Icon) override {
    return qelda::Answer::Ok;
  }
  QString pickFolder(QWidget*, const QString&, const QString&) override { return {}; }
  QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QStringList openFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  bool openPath(const QString&) override { return true; }
  bool startProgram(const QString&, const QStringList&, const QString&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SilentDesktop desktop;
  qelda::setDesktop(&desktop);
  if (size < 1) return 0;
  // The first byte picks the mode; the rest is the file.
  const std::uint8_t mode = data[0];
  const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1),
                                                  static_cast<qsizetype>(size - 1));
  qelda::PngReader reader;
  if (mode & 1) reader.onProgress = [&](int) { (void)reader.width(); };
  reader.loadData(file, (mode & 2) != 0, (mode & 4) != 0, (mode & 8) ? 128 : 255);
  if (const qelda::PngBitmap* bitmap = reader.handle()) (void)bitmap->toImage();
  return 0;
}
