#pragma once
// The size test of the build windows through the PNG reader.
#include "bookbuild.h"

namespace qelda {

// A size test that keeps one PNG reader, made at its first use, for as long as it lives.
PictureSize pngPictureSize();

}  // namespace qelda
