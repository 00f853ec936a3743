#include "bookbody.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace qelda::ppc {
namespace {

// What one byte is, alone (kinds below 3 are valid characters of that many UTF-16 units).
enum : std::uint8_t { kSubstitute = 0, kLead = 3, kCr = 4, kLf = 5 };
// What a lead byte and the byte after it are: a valid pair of 1 or 2 units, an unassigned or
// illegal pair written as one "?", or a lead byte alone (the second byte starts anew).
enum : std::uint8_t { kPairSubstitute = 0, kLeadAlone = 3 };

struct Tables {
  std::array<std::uint8_t, 256> single{};
  std::array<std::uint8_t, 65536> pair{};
};

struct Probe {
  int units = 0;             // UTF-16 units out
  int badLength = 0;         // bytes of the first sequence the converter gave up on (0: none)
  bool truncated = false;    // the input ended inside a sequence
};

void recordBad(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits, int32_t length,
               UConverterCallbackReason reason, UErrorCode* err) {
  auto* probe = static_cast<Probe*>(const_cast<void*>(context));
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    if (probe->badLength == 0) probe->badLength = length;
    if (*err == U_TRUNCATED_CHAR_FOUND) probe->truncated = true;
  }
  UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, reason, err);
}

Probe probe(UConverter* conv, const char* bytes, int size) {
  Probe p;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_reset(conv);
  ucnv_setToUCallBack(conv, recordBad, &p, nullptr, nullptr, &err);
  UChar buf[8];
  UChar* target = buf;
  const char* source = bytes;
  err = U_ZERO_ERROR;
  ucnv_toUnicode(conv, &target, buf + 8, &source, bytes + size, nullptr, true, &err);
  p.units = int(target - buf);
  return p;
}

// The converter itself decides, once, what every byte and every pair of bytes is.
Tables buildTables() {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open("windows-936", &err), ucnv_close);
  if (U_FAILURE(err) || !conv) throw std::runtime_error("code page 936 converter is missing");
  Tables t;
  for (int b = 0; b < 256; ++b) {
    const char one = char(b);
    const Probe p = probe(conv.get(), &one, 1);
    if (b == '\r') t.single[b] = kCr;
    else if (b == '\n') t.single[b] = kLf;
    else if (p.truncated) t.single[b] = kLead;
    else if (p.badLength) t.single[b] = kSubstitute;
    else t.single[b] = std::uint8_t(p.units);
  }
  for (int lead = 0; lead < 256; ++lead) {
    if (t.single[lead] != kLead) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const char two[2] = {char(lead), char(trail)};
      const Probe p = probe(conv.get(), two, 2);
      std::uint8_t kind;
      if (p.badLength == 1) kind = kLeadAlone;
      else if (p.badLength) kind = kPairSubstitute;
      else kind = std::uint8_t(p.units);
      t.pair[(lead << 8) | trail] = kind;
    }
  }
  return t;
}

const Tables& tables() {
  static const Tables t = buildTables();
  return t;
}

}  // namespace

std::int64_t BodyConverter::feed(const char* data, std::int64_t size, char* out) {
  const Tables& t = tables();
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  const auto* const end = p + size;
  char* o = out;
  std::int64_t length = length_;
  while (p < end) {
    std::uint8_t b = *p;
    if (lead_ >= 0) {
      const std::uint8_t kind = t.pair[(lead_ << 8) | b];
      if (kind != kLeadAlone) {
        if (kind == kPairSubstitute) {
          *o++ = '?';
          length += 1;
        } else {
          *o++ = char(lead_);
          *o++ = char(b);
          length += kind;
        }
        lead_ = -1;
        ++p;
        continue;
      }
      *o++ = '?';  // the lead byte alone; this byte starts anew
      length += 1;
      lead_ = -1;
    }
    switch (const std::uint8_t kind = t.single[b]) {
      case kCr:
        *o++ = '\r';
        *o++ = '\n';
        length += 2;
        afterCr_ = true;
        lineOpen_ = false;
        break;
      case kLf:
        if (!afterCr_) {
          *o++ = '\r';
          *o++ = '\n';
          length += 2;
          lineOpen_ = false;
        }
        afterCr_ = false;
        break;
      case kLead:
        lead_ = b;
        afterCr_ = false;
        lineOpen_ = true;
        break;
      case kSubstitute:
        *o++ = '?';
        length += 1;
        afterCr_ = false;
        lineOpen_ = true;
        break;
      default:
        *o++ = char(b);
        length += kind;
        afterCr_ = false;
        lineOpen_ = true;
        break;
    }
    ++p;
  }
  length_ = length;
  return o - out;
}

std::int64_t BodyConverter::finish(char* out) {
  char* o = out;
  if (lead_ >= 0) {  // the file ends inside a sequence
    *o++ = '?';
    length_ += 1;
    lead_ = -1;
  }
  if (lineOpen_) {
    *o++ = '\r';
    *o++ = '\n';
    length_ += 2;
    lineOpen_ = false;
  }
  afterCr_ = false;
  return o - out;
}

QByteArray convertBody(const QByteArray& text, std::int64_t* length) {
  BodyConverter c;
  QByteArray out(qsizetype(BodyConverter::room(text.size())), Qt::Uninitialized);
  std::int64_t n = c.feed(text.constData(), text.size(), out.data());
  n += c.finish(out.data() + n);
  out.resize(qsizetype(n));
  if (length) *length = c.length();
  return out;
}

}  // namespace qelda::ppc
