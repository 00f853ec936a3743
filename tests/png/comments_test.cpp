// Comments from tEXt and zTXt records: keywords, compressed texts, damaged records and
// records whose lengths would cross their end.
#include "pngfixtures.h"

#include "png/stdpng.h"
#include "support/scripteddesktop.h"
#include "support/testfolder.h"

#include <gtest/gtest.h>

namespace qelda::test {
namespace {

QByteArray text(const QByteArray& keyword, const QByteArray& body) { return chunk("tEXt", keyword + '\0' + body); }
QByteArray ztext(const QByteArray& keyword, const QByteArray& body, char method = 0) {
  return chunk("zTXt", keyword + '\0' + method + zlibCompress(body));
}

QString commentsOf(const QList<QByteArray>& chunks, const QString& prefix = {}) {
  ScriptedDesktop desktop;
  PngReader reader;
  QList<QByteArray> all{chunk("IHDR", ihdrData(1, 1, 8, 0))};
  all += chunks;
  all << chunk("IDAT", zlibCompress(QByteArray(2, '\0')));
  EXPECT_TRUE(reader.loadData(pngOf(all), true, false, 255));
  return reader.comments(prefix);
}

TEST(PngComments, Records) {
  const QByteArray gbkTitle = gbk(QStringLiteral("标题"));
  const struct {
    const char* name;
    QList<QByteArray> chunks;
    QString expected;
  } rows[] = {
      {"two keywords", {text("Title", "Sunset"), text("Software", "Painter")}, "Title: Sunset\r\nSoftware: Painter"},
      {"a compressed record", {ztext("Comment", "line one\nline two")}, "Comment: line one\r\nline two"},
      {"text in code page 936", {text("Title", gbkTitle)}, QStringLiteral("Title: 标题")},
      {"an empty text", {text("Empty", "")}, "Empty: "},
      {"texts holding 27 keep it", {text("Year", "2027")}, "Year: 2027"},
      {"lone CR stays, LF and CR LF become CR LF", {text("A", "1\r2\n3\r\n4")}, "A: 1\r2\r\n3\r\n4"},
      {"an empty keyword is skipped", {text("", "x"), text("B", "y")}, "B: y"},
      {"a keyword of 80 bytes", {text(QByteArray(80, 'k'), "v")}, QString(80, 'k') + ": v"},
      {"no zero byte within 81 bytes", {text(QByteArray(81, 'k'), "v"), text("B", "y")}, "B: y"},
      {"compression method 1 is skipped", {ztext("Z", "zz", 1), text("B", "y")}, "B: y"},
      {"a damaged compressed record among good ones",
       {text("A", "x"), chunk("zTXt", QByteArray("Bad\0\0", 5) + "not zlib at all"), ztext("C", "z")},
       "A: x\r\n\r\nC: z"},  // a record given up keeps the line end put in before it
      {"a compressed record cut short", {text("A", "x"), chunk("zTXt", QByteArray("Cut\0\0", 5) + zlibCompress("abcdefghij").left(6))},
       "A: x\r\n"},
      {"bytes after a compressed text are ignored", {chunk("zTXt", QByteArray("T\0\0", 3) + zlibCompress("abc") + "tail")},
       "T: abc"},
      {"a compressed text with a wrong check value", {text("A", "x"), chunk("zTXt", QByteArray("W\0\0", 3) + zlibCompress("abc").chopped(1) + "!")},
       "A: x\r\n"},
      {"a compressed empty text", {ztext("E", "")}, "E: "},
      {"a compressed record without its method byte", {chunk("zTXt", QByteArray("K\0", 2)), text("B", "y")}, "B: y"},
      // The first record holds no zero byte: its keyword must not run on into the next one.
      {"a record whose keyword would cross its end", {chunk("tEXt", "NoZeroHere"), text("B", "y")}, "B: y"},
      {"a compressed record whose keyword would cross its end", {chunk("zTXt", "Z"), ztext("C", "z")}, "C: z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(commentsOf(row.chunks), row.expected);
  }
  EXPECT_EQ(commentsOf({}, "(no comments)"), "(no comments)");
  EXPECT_EQ(commentsOf({}), "");
}

TEST(PngComments, CompressedTextIsCapped) {
  // 50 times its record at most: 100 KB of zeros compress to far less than 2 KB.
  const QByteArray big(100 * 1024, 'a');
  EXPECT_EQ(commentsOf({ztext("Big", big), text("B", "y")}), "B: y");
  const QByteArray fits(1000, 'a');
  EXPECT_EQ(commentsOf({ztext("Fits", QByteArray(20, 'b') + fits)}), "Fits: " + QString(20, 'b') + QString(fits));

  // At the edge: a text of exactly 50 times its record's length is kept, one byte more is not.
  for (qsizetype n = 20; n < 400; ++n) {
    const QByteArray body(50 * n, 'e');
    const QByteArray record = QByteArray("K\0\0", 3) + zlibCompress(body);
    const QByteArray longer = QByteArray("K\0\0", 3) + zlibCompress(body + 'e');
    if (record.size() != n || longer.size() != n) continue;
    EXPECT_EQ(commentsOf({chunk("zTXt", record)}), "K: " + QString(body));
    EXPECT_EQ(commentsOf({chunk("zTXt", longer), text("B", "y")}), "B: y");
    return;
  }
  FAIL() << "no text of 50 times its record's length";
}

}  // namespace
}  // namespace qelda::test
