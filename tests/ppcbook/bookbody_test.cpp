// The chapter body: line ends, bytes kept, substitutes, the length, reads cut anywhere.
#include "ppcbook/bookbody.h"
#include "ppcbook/fuzz/bodyproperty.h"

#include "common/codepage.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace qelda::ppc {
namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

TEST(BookBody, LinesAndLengths) {
  const struct { const char* in; const char* body; std::int64_t length; } cases[] = {
      {"", "", 0},
      {"6162", "61620d0a", 4},                                  // last line without a line end
      {"61620d0ad6d0cec4", "61620d0ad6d0cec40d0a", 8},          // ab, 中文
      {"610a620d63", "610d0a620d0a630d0a", 9},                   // LF, lone CR
      {"0d0a", "0d0a", 2},                                      // one empty line
      {"0a", "0d0a", 2},
      {"0d0d0a0a", "0d0a0d0a0d0a", 6},                          // CR, CR LF, LF: three lines
      {"61200d0a0d0a", "61200d0a0d0a", 6},                      // an empty line kept
      {"8120ff0d0ad6", "3f20ff0d0a3f0d0a", 8},                  // illegal lead, lone FF, lead at the end
      {"80", "800d0a", 3},                                      // € is one byte
      {"8140", "81400d0a", 3},                                  // 丂
      {"810d0a", "3f0d0a", 3},                                  // a lead byte before CR LF
  };
  for (const auto& c : cases) {
    std::int64_t length = -1;
    EXPECT_EQ(convertBody(hex(c.in), &length).toHex(), QByteArray(c.body)) << c.in;
    EXPECT_EQ(length, c.length) << c.in;
  }
}

// Every byte and every pair of bytes: a valid sequence comes back byte for byte, anything else
// as "?", and the length is what the code page decodes the input to, CR LF added.
TEST(BookBody, EveryOneAndTwoByteInput) {
  std::vector<QByteArray> inputs;
  for (int a = 0; a < 256; ++a) {
    if (a == '\r' || a == '\n') continue;
    inputs.push_back(QByteArray(1, char(a)));
    for (int b = 0; b < 256; ++b)
      if (b != '\r' && b != '\n') {
        const char pair[2] = {char(a), char(b)};
        inputs.push_back(QByteArray(pair, 2));
      }
  }
  int kept = 0, substituted = 0;
  for (const QByteArray& in : inputs) {
    const QString decoded = cp936::decode(in);
    std::int64_t length = 0;
    const QByteArray body = convertBody(in, &length);
    ASSERT_EQ(length, decoded.size() + 2) << in.toHex().constData();
    const bool clean = !decoded.contains(QChar(0xFFFD)) && (in.contains('\x1a') || !decoded.contains(QChar(0x1A)));
    if (clean) {
      ASSERT_EQ(body, in + "\r\n") << in.toHex().constData();
      ++kept;
    } else {
      ASSERT_TRUE(body.contains('?')) << in.toHex().constData();
      ASSERT_EQ(cp936::decode(body).size(), length) << in.toHex().constData();
      ++substituted;
    }
  }
  EXPECT_GT(kept, 20000);
  EXPECT_GT(substituted, 1000);
}

TEST(BookBody, AnyBytesHoldToTheRule) {
  QList<QByteArray> inputs = {hex("8120ff0d0ad6"), hex("0d"), hex("d6"), hex("0dd60a"), hex("81ff"), hex("fe7f0a")};
  QRandomGenerator rng(936);
  for (int i = 0; i < 3000; ++i) {
    QByteArray b(rng.bounded(64), Qt::Uninitialized);
    for (char& c : b) {
      // mostly bytes that matter: lead bytes, line ends, trail boundaries
      static const char pick[] = {'\r', '\n', 'a', '\x80', '\x81', '\xa1', '\xd6', '\xfe', '\xff', '\x40', '\x7f', '\x20'};
      c = rng.bounded(3) == 0 ? char(rng.bounded(256)) : pick[rng.bounded(int(sizeof pick))];
    }
    inputs << b;
  }
  for (const QByteArray& in : inputs)
    for (qsizetype cut = 0; cut <= in.size(); cut += qMax<qsizetype>(1, in.size() / 7))
      ASSERT_EQ(bodyPropertyViolation(in, cut), QString()) << in.toHex().constData() << " cut " << cut;
}

}  // namespace
}  // namespace qelda::ppc
