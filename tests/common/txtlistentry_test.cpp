/*
 * Checks the two list-entry forms for a .txt file and how they read back. The browsed form
 * lowercases the name and shows the byte count. The refreshed form keeps the case and shows half
 * the bytes, so 123 bytes gives 61.
 */
#include "common/txtlistentry.h"

#include <gtest/gtest.h>

using namespace qelda;

TEST(TxtListEntry, BothForms) {
  EXPECT_EQ(browsedEntry("Book.TXT", 123), QString::fromUtf8("book.txt(123字节)"));
  EXPECT_EQ(refreshedEntry("Book.TXT", 123), QString::fromUtf8("Book.TXT(61字)"));
  EXPECT_EQ(browsedEntry("A.TXT", 10), QString::fromUtf8("a.txt(10字节)"));
  EXPECT_EQ(refreshedEntry("A.TXT", 10), QString::fromUtf8("A.TXT(5字)"));
}

TEST(TxtListEntry, ReadBack) {
  // The number is read from the final parenthesis, so names that contain parentheses or a second
  // ".txt" still split correctly, and text without such a suffix gives no result.
  struct Case { const char* entry; const char* file; const char* base; qint64 number; } cases[] = {
      {"a(1).txt(2048字节)", "a(1).txt", "a(1)", 2048},
      {"汉字(1).txt(300字节)", "汉字(1).txt", "汉字(1)", 300},
      {"A.TXT(5字)", "A.TXT", "A", 5},
      {"a.txt(10字节)", "a.txt", "a", 10},
      {"a.txt(1).txt(5字节)", "a.txt(1).txt", "a.txt(1)", 5},
      {"第一章.txt(480字节)", "第一章.txt", "第一章", 480},
  };
  for (const auto& c : cases) {
    const auto p = parseEntry(QString::fromUtf8(c.entry));
    ASSERT_TRUE(p) << c.entry;
    EXPECT_EQ(p->fileName, QString::fromUtf8(c.file));
    EXPECT_EQ(p->baseName, QString::fromUtf8(c.base));
    EXPECT_EQ(p->number, c.number);
  }
  EXPECT_FALSE(parseEntry("nonsense"));
}
