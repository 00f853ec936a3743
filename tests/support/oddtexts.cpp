#include "oddtexts.h"

#include "common/codepage.h"

#include <gtest/gtest.h>

namespace qelda::test {

QList<OddText> oddTexts() {
  QList<OddText> texts = {
      {"81 20, an undefined pair", QByteArray("a\x81 b\r\n\xD6\xD0\x81 \r\n")},
      {"lone FF", QByteArray("x\xFFy\r\n\xFF\xFF\r\nz")},
      {"trailing lead byte", QByteArray("\xD6\xD0\xCE\xC4\r\n\xD6")},
      {"lead byte before CR LF", QByteArray("\xB0\r\n\xB0\r\xB0\nend\r\n")},
      {"euro 80", QByteArray("\x80\x80 \xA3\xA4\x80\r\n\x80")},
      {"81 40", QByteArray("\x81\x40\x81\x40\x81\r\n\x81\x40\r\n")},
      {"lone CR, lone LF, no final line end", QByteArray("a\rb\n\r\n\n\rcc\xD6\xD0")},
      {"NUL and 7F", QByteArray("\0\x81\x7F\xD6\x7F\r\n\0", 11)},
  };
  // All of them in one text of about 3 KiB, large enough for the per-file size cut.
  QByteArray mixed;
  while (mixed.size() < 3000)
    for (const OddText& t : texts) mixed += t.bytes + "\r\n\xB0\xA1\xB0\xA2 ok\r\n";
  texts.append({"all of them, 3 KiB", mixed});

  // More than the line reader's 1 MiB buffer, with a CR LF across its edge and an undefined
  // pair and a lone lead byte in the last line.
  QByteArray large;
  while (large.size() < (1 << 20) - 200) large += "\xD6\xD0\xCE\xC4\x80\x81\x40 text\r\n";
  large += QByteArray((1 << 20) - 1 - large.size(), 'a');
  large += "\r\n\xD6\xD0\x81 \r\ntail\xB0";
  texts.append({"CR LF across the 1 MiB buffer", large});
  return texts;
}

QByteArray withoutFinalCrLf(const QByteArray& bytes) {
  EXPECT_TRUE(bytes.endsWith("\r\n")) << "a part file ends with CR LF";
  return bytes.endsWith("\r\n") ? bytes.chopped(2) : bytes;
}

qint64 charactersOfLines(const QByteArray& bytes) {
  qint64 loneEnds = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) ++loneEnds;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++loneEnds;
  }
  return cp936::decode(bytes).size() + loneEnds;
}

}  // namespace qelda::test
