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
  // A byte that is not a lead byte always ends a character, so the characters are the bytes
  // less the pairs, and the pairs lie in runs of lead bytes (each also a trail byte): a run of
  // r of them holds r / 2 pairs, and when r is odd its last byte pairs with the byte after the
  // run when that is a trail byte. Branch-free, and with no chain of loads from byte to byte.
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  qsizetype pairs = 0;
  qsizetype run = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const qsizetype lead = isLeadByte(p[i]);
    const qsizetype ends = (run >> 1) + (run & isTrailByte(p[i]));
    pairs += ends & (lead - 1);  // only where the run ends
    run = (run + 1) & -lead;
  }
  return size - pairs - (run >> 1);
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
