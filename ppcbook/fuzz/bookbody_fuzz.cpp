// libFuzzer entry: any bytes make the chapter body that ICU's own reading of them gives, and
// that body holds to the rule of bodyproperty.h (one read or two give the same).
//
// The expected body, from ICU's windows-936 decoder run over the input directly: every
// character written with its own bytes, every sequence ICU substitutes as "?", CR LF, a lone CR
// and a lone LF each as CR LF, and a CR LF after the last line when it has none. Its length:
// the UTF-16 units of the characters, 1 for each "?", 2 for each CR LF.
#include "common/fuzz/icu936.h"
#include "ppcbook/fuzz/bodyproperty.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const QString& what) {
  std::fprintf(stderr, "%s\n", what.toUtf8().constData());
  std::abort();
}

void expectedBody(const QByteArray& input, std::string& body, std::int64_t& length) {
  const qelda::fuzz::IcuText text = qelda::fuzz::icuDecode(input.constData(), std::size_t(input.size()));
  body.clear();
  length = 0;
  bool lineOpen = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = std::size_t(text.offsets[i]);
    const std::size_t to = text.sequenceEnd(i, std::size_t(input.size()));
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
      body.append(input.constData() + from, to - from);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qsizetype cut = data[0];  // the first byte says where the second read starts
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  std::int64_t length = 0;
  const QByteArray body = qelda::ppc::convertBody(input, &length);
  std::string expected;
  std::int64_t expectedLength = 0;
  expectedBody(input, expected, expectedLength);
  if (body.toStdString() != expected) {
    qsizetype at = 0;
    while (at < body.size() && at < qsizetype(expected.size()) && body[at] == expected[std::size_t(at)]) ++at;
    fail(QStringLiteral("the body differs from ICU's reading from byte %1 on").arg(at));
  }
  if (length != expectedLength) fail(QStringLiteral("length %1, ICU's reading gives %2").arg(length).arg(expectedLength));

  const QString broken = qelda::ppc::bodyPropertyViolation(input, cut);
  if (!broken.isEmpty()) fail(broken);
  return 0;
}
