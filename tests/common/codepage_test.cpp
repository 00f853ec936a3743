#include "common/codepage.h"
#include "common/textfiles.h"

#include <gtest/gtest.h>

using namespace qelda;

TEST(CodePage, DecodesAndEncodesGbk) {
  const QByteArray zhong("\xD6\xD0", 2);
  EXPECT_EQ(cp936::decode(zhong), QString::fromUtf8("中"));
  EXPECT_EQ(cp936::encode(QString::fromUtf8("中a")), QByteArray("\xD6\xD0" "a"));
  EXPECT_EQ(cp936::decode(QByteArray("\x80", 1)), QString::fromUtf8("€"));
}

TEST(CodePage, InvalidBytesBecomeSubstituteAndDecodingGoesOn) {
  const QString s = cp936::decode(QByteArray("a\xFF" "b", 3));
  ASSERT_GE(s.size(), 3);
  EXPECT_EQ(s.front(), QChar('a'));
  EXPECT_EQ(s.back(), QChar('b'));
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
