#include "common/codepage.h"
#include "common/textfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unicode/ucnv.h>

using namespace qelda;

TEST(CodePage, DecodesAndEncodesGbk) {
  const QByteArray zhong("\xD6\xD0", 2);
  EXPECT_EQ(cp936::decode(zhong), QString::fromUtf8("中"));
  EXPECT_EQ(cp936::encode(QString::fromUtf8("中a")), QByteArray("\xD6\xD0" "a"));
  EXPECT_EQ(cp936::decode(QByteArray("\x80", 1)), QString::fromUtf8("€"));
}

TEST(CodePage, InvalidBytesBecomeSubstituteAndDecodingGoesOn) {
  struct Case { QByteArray bytes; const char16_t* text; } cases[] = {
      {"a\x81\x7F" "b", u"a\uFFFD\x7F" "b"},  // a lead byte without its trail byte
      {"a\x81", u"a\uFFFD"},                  // a lead byte at the end
      {"\x81\r\n", u"\uFFFD\r\n"},            // the line end is never taken as a trail byte
      {"a\xFF" "b", u"a\uF8F5b"},              // 0xFF is the code page's own private-use character
  };
  for (const auto& c : cases) {
    const QString s = cp936::decode(c.bytes);
    EXPECT_EQ(s, QString::fromUtf16(c.text)) << c.bytes.toHex().toStdString();
    EXPECT_EQ(cp936::countChars(c.bytes), s.size()) << c.bytes.toHex().toStdString();
  }
}

TEST(CodePage, UnmappableCharactersAreCountedAndWrittenAsQuestionMarks) {
  qsizetype lost = -1;
  const QByteArray b = cp936::encode(QString::fromUtf8("a\u0E01中"), &lost);  // Thai ko kai
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(b, QByteArray("a?\xD6\xD0"));
}

TEST(CodePage, DoubleByteTest) {
  struct Case { const char* text; bool doubleByte; } cases[] = {
      {"Qelda", false}, {"a中", true}, {"\u20AC", false} /* € is one byte */, {"\u00B7", true},
      {"\u0E01", false} /* not in the code page */, {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(cp936::containsDoubleByte(QString::fromUtf8(c.text)), c.doubleByte) << c.text;
}

namespace {
// Checks countChars and skipChars against the decoder: the count is the decoded length, and
// every offset skipChars gives is a character boundary, so both sides decode apart to the
// whole's text.
void expectCountsOfDecodedText(const QByteArray& bytes) {
  const QString whole = cp936::decode(bytes);
  ASSERT_EQ(cp936::countChars(bytes), whole.size()) << bytes.toHex(' ').toStdString();
  for (qint64 k = 0; k <= whole.size() + 1; ++k) {
    qint64 taken = -1;
    const qsizetype at = cp936::skipChars(bytes.constData(), bytes.size(), k, &taken);
    ASSERT_EQ(taken, std::min<qint64>(k, whole.size()));
    ASSERT_EQ(cp936::decode(bytes.left(at)), whole.left(taken)) << bytes.toHex(' ').toStdString() << " k=" << k;
    ASSERT_EQ(cp936::decode(bytes.mid(at)), whole.mid(taken)) << bytes.toHex(' ').toStdString() << " k=" << k;
  }
}
}  // namespace

TEST(CodePage, CharacterCountsAndOffsetsAreThoseOfTheDecodedText) {
  // Every pair of bytes, alone and before a byte that is a trail, a lead, a line end or neither.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const QByteArray pair{char(a), char(b)};
      ASSERT_EQ(cp936::countChars(pair), cp936::decode(pair).size()) << pair.toHex(' ').toStdString();
      for (const char after : {'A', '\x81', '\r', '\x7F'}) {
        const QByteArray three = pair + after;
        ASSERT_EQ(cp936::countChars(three), cp936::decode(three).size()) << three.toHex(' ').toStdString();
      }
    }
  for (const char* text : {"", "a", "\x81", "\x81 ", "\x81\x40\x81", "a\xFF" "b", "\xD6\xD0\x80\xB0\r\n\xB0"})
    expectCountsOfDecodedText(QByteArray(text));
  std::mt19937 rng(936);  // runs of lead bytes, trail bytes and line ends, across 64-byte blocks
  for (int i = 0; i < 300; ++i) {
    QByteArray bytes;
    const int size = 1 + int(rng() % 300);
    for (int j = 0; j < size; ++j) {
      const unsigned r = rng() % 8;
      bytes += char(r == 0 ? rng() % 256 : r < 4 ? 0x81 + rng() % 126 : r < 7 ? 0x40 + rng() % 0xC0 : '\r');
    }
    expectCountsOfDecodedText(bytes);
  }
}

// The converter itself, one call over the whole text, substituting '?' and counting what it
// could not convert: what encode must match.
static void countingCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                             int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                             UErrorCode* err) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
    ++*static_cast<qsizetype*>(const_cast<void*>(context));
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, err);
}

static QByteArray converterBytes(const QString& text, qsizetype& count) {
  count = 0;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("windows-936", &err);
  ucnv_setSubstChars(conv, "?", 1, &err);
  ucnv_setFromUCallBack(conv, countingCallback, &count, nullptr, nullptr, &err);
  QByteArray out(text.size() * 4 + 4, Qt::Uninitialized);
  char* target = out.data();
  const UChar* source = reinterpret_cast<const UChar*>(text.constData());
  ucnv_fromUnicode(conv, &target, out.data() + out.size(), &source, source + text.size(), nullptr, true, &err);
  ucnv_close(conv);
  EXPECT_TRUE(U_SUCCESS(err));
  out.resize(target - out.data());
  return out;
}

TEST(CodePage, EncodesEveryCharacterAsTheConverterDoes) {
  QString every;
  for (char32_t u = 0; u < 0x10000; ++u)
    if (!QChar::isSurrogate(u)) every.append(QChar(char16_t(u)));
  const QString emoji = QString::fromUtf8("😀");
  const QString mixed = "a" + emoji + QString::fromUtf8("中") + QChar(0xDC00) + "b" + QChar(0xD83D) + emoji +
                        QString::fromUtf8("€·") + QChar(0xD800);
  QString beyond;  // characters beyond U+FFFF around the invisible ranges the converter leaves out
  for (char32_t c : {0x1F600, 0x20000, 0x1BC9F, 0x1BCA0, 0x1BCA3, 0x1BCA4, 0x1D172, 0x1D173, 0x1D17A, 0x1D17B,
                     0xDFFFF, 0xE0000, 0xE0001, 0xE0100, 0xE0FFF, 0xE1000, 0x10FFFF})
    beyond += QString::fromUcs4(&c, 1) + "|";
  for (const QString& text : {every, mixed, beyond, every + mixed + every}) {
    cp936::Unmappable lost;
    const QByteArray ours = cp936::encode(text, lost);
    qsizetype theirCount = 0;
    const QByteArray theirs = converterBytes(text, theirCount);
    qsizetype at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    ASSERT_EQ(ours.size(), theirs.size()) << "first difference at byte " << at << ": "
                                          << ours.mid(at, 8).toHex().constData() << " vs "
                                          << theirs.mid(at, 8).toHex().constData();
    ASSERT_EQ(ours, theirs) << "first difference at byte " << at;
    EXPECT_EQ(lost.count, theirCount);
  }
  cp936::Unmappable lost;
  EXPECT_EQ(cp936::encode(mixed + QChar(0xFEFF) + QChar(0xAD) + "c", lost),
            QByteArray("a?\xD6\xD0?b??\x80\xA1\xA4?c"));  // the invisible ones left out, but counted
  EXPECT_EQ(lost.count, 7);
  EXPECT_EQ(lost.first, emoji);
  cp936::encode(QString(QChar(0xDC00)) + emoji, lost);
  EXPECT_EQ(lost.first, QString(QChar(0xDC00)));
  EXPECT_EQ(lost.count, 2);
  cp936::encode(QStringLiteral("plain"), lost);
  EXPECT_EQ(lost.count, 0);
  EXPECT_TRUE(lost.first.isEmpty());
}
