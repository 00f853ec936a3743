// libFuzzer entry: any bytes make a chapter body that holds to the rule of bodyproperty.h.
#include "ppcbook/fuzz/bodyproperty.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qsizetype cut = data[0];  // the first byte says where the second read starts
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const QString broken = qelda::ppc::bodyPropertyViolation(input, cut);
  if (!broken.isEmpty()) {
    std::fprintf(stderr, "%s\n", broken.toUtf8().constData());
    std::abort();
  }
  return 0;
}
