#pragma once
// The fuzz targets' oracle for code page 936: ICU's own windows-936 converter, used directly
// (not through common/codepage.h), with where every UTF-16 unit came from and which units are
// the converter's substitutes for bytes it could not decode.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qelda::fuzz {

struct IcuText {
  std::u16string units;
  std::vector<std::int32_t> offsets;  // per unit: the byte its sequence starts at
  std::vector<char> substitute;       // per unit: the converter's substitute for bad bytes

  std::size_t size() const { return units.size(); }
  // The first byte after unit i's sequence: where the next sequence starts, or the end.
  std::size_t sequenceEnd(std::size_t i, std::size_t byteCount) const {
    for (std::size_t j = i + 1; j < units.size(); ++j)
      if (offsets[j] != offsets[i]) return std::size_t(offsets[j]);
    return byteCount;
  }
};

[[noreturn]] inline void oracleFailure(const char* what) {
  std::fprintf(stderr, "oracle: %s\n", what);
  std::abort();
}

namespace detail {

struct Marks {
  UChar* start = nullptr;
  std::vector<std::size_t> at;  // indexes of substituted units
};

inline void markSubstitute(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits,
                           int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
  auto* marks = static_cast<Marks*>(const_cast<void*>(context));
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
    marks->at.push_back(std::size_t(args->target - marks->start));
  UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, reason, err);
}

inline UConverter* converter() {
  static UConverter* conv = [] {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open("windows-936", &err);
    if (U_FAILURE(err) || !c) oracleFailure("no windows-936 converter");
    return c;
  }();
  return conv;
}

}  // namespace detail

// The bytes as ICU's windows-936 converter decodes them in one go, into `out` (whose storage
// is reused: the fuzzers decode megabytes per run).
inline void icuDecode(const char* data, std::size_t size, IcuText& out) {
  out.units.clear();
  out.offsets.clear();
  out.substitute.clear();
  if (size == 0) return;
  UConverter* conv = detail::converter();
  detail::Marks marks;
  UChar* target = nullptr;
  // Room for one unit a byte first (what code page 936 gives), for two if that is too little.
  for (std::size_t room = size + 16;; room = 2 * size + 16) {
    out.units.resize(room);
    out.offsets.resize(room);
    marks.start = out.units.data();
    marks.at.clear();
    ucnv_reset(conv);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv, detail::markSubstitute, &marks, nullptr, nullptr, &err);
    target = out.units.data();
    const char* source = data;
    err = U_ZERO_ERROR;
    ucnv_toUnicode(conv, &target, out.units.data() + room, &source, data + size, out.offsets.data(), true, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR && room < 2 * size + 16) continue;
    if (U_FAILURE(err)) oracleFailure("windows-936 conversion failed");
    break;
  }
  const std::size_t n = std::size_t(target - out.units.data());
  out.units.resize(n);
  out.offsets.resize(n);
  out.substitute.assign(n, 0);
  for (const std::size_t i : marks.at) {
    if (i >= n || (out.units[i] != u'\uFFFD' && out.units[i] != u'\x1A')) oracleFailure("substitute not where marked");
    out.substitute[i] = 1;
  }
}

inline IcuText icuDecode(const char* data, std::size_t size) {
  IcuText out;
  icuDecode(data, size, out);
  return out;
}

inline IcuText icuDecode(const std::string& bytes) { return icuDecode(bytes.data(), bytes.size()); }

// One line of a decoded file: CR LF, a lone CR or a lone LF ends it (never a substitute's unit);
// the last line end starts no line.
struct IcuLine {
  std::size_t from, to, endTo;   // bytes: text [from, to), end [to, endTo)
  std::size_t unitFrom, unitTo;  // units of the text in the decoded file
};

inline std::vector<IcuLine> icuLines(const std::string& file, const IcuText& text) {
  std::vector<IcuLine> lines;
  std::size_t from = 0, unitFrom = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text.units[i];
    if ((u != u'\r' && u != u'\n') || text.substitute[i]) continue;
    const std::size_t at = std::size_t(text.offsets[i]);
    if (file[at] != char(u)) oracleFailure("a line end unit from another byte");
    const std::size_t endUnit = i;
    std::size_t endSize = 1;
    if (u == u'\r' && i + 1 < text.size() && text.units[i + 1] == u'\n' && !text.substitute[i + 1]) {
      endSize = 2;
      ++i;
    }
    lines.push_back({from, at, at + endSize, unitFrom, endUnit});
    from = at + endSize;
    unitFrom = i + 1;
  }
  if (from < file.size()) lines.push_back({from, file.size(), file.size(), unitFrom, text.size()});
  return lines;
}

// Where a character starts, per byte of the file and at its end.
inline std::vector<char> characterStarts(const IcuText& text, std::size_t byteCount) {
  std::vector<char> starts(byteCount + 1, 0);
  for (const std::int32_t o : text.offsets) starts[std::size_t(o)] = 1;
  starts[byteCount] = 1;
  return starts;
}

}  // namespace qelda::fuzz
