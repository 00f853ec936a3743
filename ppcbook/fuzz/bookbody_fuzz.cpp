// libFuzzer entry: any bytes make the chapter body that ICU's own reading of them gives, and
// that body holds to the rule of bodyproperty.h (one read or two give the same).
//
// The expected body, from ICU's windows-936 decoder run over the input directly: every
// character written with its own bytes, every sequence ICU substitutes as "?", CR LF, a lone CR
// and a lone LF each as CR LF, and a CR LF after the last line when it has none. Its length:
// the UTF-16 units of the characters, 1 for each "?", 2 for each CR LF.
//
// The input: two bytes that say where the second read starts, as a fraction of the text (so
// that any place of a text of up to 64 KiB is reached), then the text.
#include "ppcbook/fuzz/expectedbody.h"
#include "ppcbook/fuzz/bodyproperty.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const QString& what) {
  std::fprintf(stderr, "%s\n", what.toUtf8().constData());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const QByteArray input(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
  const std::uint32_t fraction = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8;
  const qsizetype cut = qsizetype((std::uint64_t(fraction) * std::uint64_t(input.size() + 1)) >> 16);

  std::int64_t length = 0;
  const QByteArray body = qelda::ppc::convertBody(input, &length);
  std::string expected;
  std::int64_t expectedLength = 0;
  qelda::fuzz::expectedBody(input.constData(), std::size_t(input.size()), expected, expectedLength);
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
