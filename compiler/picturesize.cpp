#include "picturesize.h"

#include "png/stdpng.h"

#include <memory>

namespace qelda {

PictureSize pngPictureSize() {
  auto reader = std::make_shared<std::unique_ptr<PngReader>>();
  return [reader](const QString& path) -> std::optional<QSize> {
    if (!*reader) *reader = std::make_unique<PngReader>();
    if (!(*reader)->loadFile(path, true, false, 255)) return std::nullopt;
    return QSize((*reader)->width(), (*reader)->height());
  };
}

}  // namespace qelda
