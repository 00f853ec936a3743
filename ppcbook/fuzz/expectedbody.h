#pragma once
// The chapter body of an executable e-book as ICU's reading of a text's bytes gives it, for the
// fuzz targets: every character written with its own bytes, every sequence ICU substitutes as
// "?", CR LF, a lone CR and a lone LF each as CR LF, and a CR LF after the last line when it
// has none. Its length: the UTF-16 units of the characters, 1 for each "?", 2 for each CR LF.
#include "common/fuzz/icu936.h"

#include <cstdint>
#include <string>

namespace qelda::fuzz {

inline void expectedBody(const char* input, std::size_t size, std::string& body, std::int64_t& length) {
  const IcuText text = icuDecode(input, size);
  body.clear();
  length = 0;
  bool lineOpen = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = std::size_t(text.offsets[i]);
    const std::size_t to = text.sequenceEnd(i, size);
    std::size_t units = 1;  // the units of this sequence
    while (i + units < text.size() && text.offsets[i + units] == text.offsets[i]) ++units;
    const char16_t u = text.units[i];
    if (text.substitute[i]) {
      body += '?';
      length += 1;
      lineOpen = true;
    } else if (u == u'\r' || u == u'\n') {
      body += "\r\n";
      length += 2;
      lineOpen = false;
      if (u == u'\r' && i + 1 < text.size() && text.units[i + 1] == u'\n') ++units;  // CR LF is one end
    } else {
      body.append(input + from, to - from);
      length += std::int64_t(units);
      lineOpen = true;
    }
    i += units;
  }
  if (lineOpen) {
    body += "\r\n";
    length += 2;
  }
}

}  // namespace qelda::fuzz
