#include "codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <stdexcept>

namespace qelda::cp936 {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr openConverter() {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open("windows-936", &err);
  if (U_FAILURE(err) || !c) throw std::runtime_error("code page 936 converter is missing");
  return ConverterPtr(c);
}

// ICU converters are not thread-safe: one per thread and direction.
UConverter* toUnicode() {
  thread_local ConverterPtr conv = openConverter();
  return conv.get();
}

struct CountingContext {
  qsizetype count = 0;
};

void countingSubstitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                        int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                        UErrorCode* err) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    static_cast<CountingContext*>(const_cast<void*>(context))->count++;
  }
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, err);
}

}  // namespace

void decodeInto(const char* data, qsizetype size, QString& out) {
  out.resize(size);  // never more units than bytes
  if (size == 0) return;
  UConverter* conv = toUnicode();
  ucnv_reset(conv);
  UChar* target = reinterpret_cast<UChar*>(out.data());
  UChar* const begin = target;
  const char* source = data;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(conv, &target, begin + size, &source, data + size, nullptr, true, &err);
  out.resize(target - begin);
}

QString decode(const char* data, qsizetype size) {
  QString out;
  decodeInto(data, size, out);
  return out;
}

QByteArray encode(const QString& text, qsizetype* unmappable) {
  ConverterPtr conv = openConverter();
  CountingContext ctx;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), "?", 1, &err);
  err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv.get(), countingSubstitute, &ctx, nullptr, nullptr, &err);
  QByteArray out(text.size() * 2 + 4, Qt::Uninitialized);
  char* target = out.data();
  const UChar* source = reinterpret_cast<const UChar*>(text.constData());
  err = U_ZERO_ERROR;
  ucnv_fromUnicode(conv.get(), &target, out.data() + out.size(), &source, source + text.size(), nullptr,
                   true, &err);
  out.resize(target - out.data());
  if (unmappable) *unmappable = ctx.count;
  return out;
}

qsizetype countChars(const char* data, qsizetype size) {
  const char* p = data;
  const char* const end = data + size;
  qsizetype chars = 0;
  // Branch-free over the mixed one- and two-byte characters of a Chinese text.
  if (size > 1) {
    const char* const last = end - 1;  // a pair may start before it
    while (p < last) {
      const auto lead = static_cast<unsigned char>(p[0]);
      const auto trail = static_cast<unsigned char>(p[1]);
      p += 1 + (isLeadByte(lead) & isTrailByte(trail));
      ++chars;
    }
  }
  return chars + (end - p);  // at most one byte left: one character
}

qsizetype skipChars(const char* data, qsizetype size, qint64 chars, qint64* taken) {
  const char* p = data;
  const char* const end = data + size;
  qint64 n = 0;
  while (n < chars && p < end) {
    p += charLength(p, end);
    ++n;
  }
  if (taken) *taken = n;
  return p - data;
}

bool isDoubleByte(QChar c) {
  if (c.unicode() < 0x80) return false;
  qsizetype lost = 0;
  const QByteArray b = encode(QString(c), &lost);
  return lost == 0 && b.size() == 2;
}

bool containsDoubleByte(const QString& text) {
  for (QChar c : text)
    if (isDoubleByte(c)) return true;
  return false;
}

}  // namespace qelda::cp936
