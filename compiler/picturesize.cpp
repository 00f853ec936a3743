/*
 * Returns a size test whose copies share one PNG reader, made on the first call; a failed load
 * answers nullopt.
 */
#include "picturesize.h"

#include "png/stdpng.h"

#include <memory>

namespace qelda {

PictureSize pngPictureSize() {
  auto reader = std::make_shared<std::unique_ptr<PngReader>>();
  return [reader](const QString& path, QWidget* parent) -> std::optional<QSize> {
    if (!*reader) *reader = std::make_unique<PngReader>();
    (*reader)->setMessageParent(parent);
    if (!(*reader)->loadFile(path, true, false, 255)) return std::nullopt;
    return QSize((*reader)->width(), (*reader)->height());
  };
}

}  // namespace qelda
