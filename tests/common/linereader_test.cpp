/*
 * Tests LineReader, which reads a file as decoded lines (readLine), as raw byte spans each with
 * its own line end (readLineSpan), or as pieces of at most 1 MiB (readLinePiece). readAll writes
 * the bytes to a scratch file, collects every line from readLine and checks that the reader is
 * atEnd once readLine returns false. The tests cover CR, LF and CR LF endings, decoding that goes
 * on past invalid bytes, lines that cross the 1 MiB read buffer, a missing file, the fixed size of
 * openAsOpened, and agreement between the three ways of reading.
 */
#include "common/codepage.h"
#include "common/linereader.h"
#include "support/oddtexts.h"
#include "support/testfolder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qelda;

namespace {
QStringList readAll(const QByteArray& bytes) {
  test::TestFolder t;
  const QString p = t.write("x.txt", bytes);
  LineReader r(p);
  QStringList lines;
  QString line;
  while (r.readLine(line)) lines << line;
  EXPECT_TRUE(r.atEnd());
  return lines;
}
}  // namespace

TEST(LineReader, LineEnds) {
  // A final line without an end is still returned, and a trailing end makes no extra empty line.
  // "\r\n" gives one empty line. In "a\n\rb" the LF ends "a" and the CR ends an empty line, so LF
  // followed by CR counts as two ends.
  struct Case { QByteArray bytes; QStringList lines; } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"", {}},
      {"abc", {"abc"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(readAll(c.bytes), c.lines) << c.bytes.toStdString();
}

TEST(LineReader, DecodesCodePageAndSurvivesInvalidBytes) {
  // Each invalid byte becomes a single character of the decoded line and never swallows the line
  // end or the byte after it; for example "z\x81\r\n" still gives a line of two characters.
  const QStringList lines = readAll(QByteArray("\xD6\xD0\r\nx\xFF" "y\r\nx\x81\x7F" "y\r\nz\x81\r\n"));
  EXPECT_EQ(lines, (QStringList{QString::fromUtf16(u"中"), QString::fromUtf16(u"x\uF8F5y"),
                                QString::fromUtf16(u"x\uFFFD\x7Fy"), QString::fromUtf16(u"z\uFFFD")}));
}

TEST(LineReader, LinesAcrossBufferBoundaries) {
  // CR LF split across the 1 MiB read buffer, and a line longer than the buffer.
  QByteArray bytes(1 << 20, 'a');
  // The CR is the last byte of the first buffer and its LF is the first byte of the next. They
  // must be joined into one end, or an extra empty line would appear.
  bytes[(1 << 20) - 1] = '\r';
  bytes += "\nb\r\n";
  bytes += QByteArray(3 << 20, 'c');
  const QStringList lines = readAll(bytes);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].size(), (1 << 20) - 1);
  EXPECT_EQ(lines[1], "b");
  EXPECT_EQ(lines[2].size(), 3 << 20);
}

TEST(LineReader, MissingFileIsAnError) {
  LineReader r;
  EXPECT_FALSE(r.open("/nonexistent/x.txt"));
  EXPECT_FALSE(r.error().isEmpty());
}

TEST(LineReader, LineSpansHoldEveryByteOfTheFile) {
  // For every odd text, text plus end of each span must rebuild the file byte for byte. Only the
  // last span may have no end, and the span count must match what readLine gives.
  for (const test::OddText& odd : test::oddTexts()) {
    test::TestFolder t;
    LineReader r(t.write("x.txt", odd.bytes));
    QByteArray joined;
    qsizetype lines = 0;
    LineSpan span;
    while (r.readLineSpan(span)) {
      ++lines;
      joined += span.text;
      EXPECT_TRUE(span.end == "\r\n" || span.end == "\r" || span.end == "\n" || (span.end.isEmpty() && r.atEnd()))
          << odd.name.toStdString();
      EXPECT_FALSE(span.text.contains('\r') || span.text.contains('\n')) << odd.name.toStdString();
      joined += span.end;
    }
    EXPECT_EQ(joined, odd.bytes) << odd.name.toStdString();
    EXPECT_EQ(lines, readAll(odd.bytes).size()) << odd.name.toStdString();
  }
}

TEST(LineReader, ReadingAsOpenedStopsAtTheSizeTheFileHadThen) {
  test::TestFolder t;
  const QString p = t.write("x.txt", QByteArray(3 << 20, 'a') + "\r\nb");
  LineReader r;
  // openAsOpened fixes the size at the time of opening. Without that limit, the appended bytes
  // would give "b" and then "appended" as a third line.
  ASSERT_TRUE(r.openAsOpened(p));
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("\r\nappended\r\n");
  f.close();
  QStringList lines;
  QString line;
  while (r.readLine(line)) lines << line;
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[1], "b");
}

TEST(LineReader, LongLinesComeInPiecesThatKeepCharactersWhole) {
  constexpr qsizetype kMiB = 1 << 20;
  const QByteArray pairs = QByteArray("\xB0\xA1").repeated(2 * kMiB);  // 4 MiB of 啊
  // "One byte off" shifts the pairs so that a 1 MiB boundary would fall inside a character. The
  // lead-byte run is 3 MiB + 1 bytes long, which leaves one byte over at the end.
  struct Case { const char* name; QByteArray bytes; } cases[] = {
      {"pairs from the start", pairs},
      {"pairs one byte off", "a" + pairs + "\r\nb"},
      {"lead bytes that pair with each other", QByteArray(3 * kMiB + 1, '\xB0')},
      {"CR at the buffer's end", QByteArray(kMiB - 1, 'x') + "\r\ny" + QByteArray(2 * kMiB, 'z') + "\r"},
      {"CR LF across pieces", QByteArray(kMiB * 2 - 3, 'x') + "\r\n" + QByteArray(kMiB, 'q')},
      {"lone CR then LF lines", QByteArray(kMiB + 5, 'x') + "\r" + QByteArray(kMiB + 5, 'y') + "\n\n"},
      {"lead byte alone at the end", pairs + "\xB0"},
      {"short lines", "a\r\nb\rc\n"},
  };
  for (const auto& c : cases) {
    test::TestFolder t;
    const QString p = t.write("x.txt", c.bytes);
    // Whole lines, the reference.
    QList<QByteArray> lines;
    qsizetype wholeChars = 0;
    {
      LineReader r(p);
      LineSpan span;
      while (r.readLineSpan(span)) {
        lines << span.text.toByteArray() + span.end.toByteArray();
        wholeChars += cp936::countChars(span.text);
      }
    }
    LineReader r(p);
    LineSpan piece;
    // joined starts with one empty entry. A new entry is opened only after a piece with more false
    // has ended its line, so all pieces of a line join into one entry.
    QList<QByteArray> joined{QByteArray()};
    qsizetype pieceChars = 0;
    bool lineDone = false;
    while (r.readLinePiece(piece)) {
      if (lineDone) joined << QByteArray();
      EXPECT_LE(piece.text.size(), kMiB) << c.name;
      // Only the last piece of a line carries the line end.
      EXPECT_TRUE(!piece.more || piece.end.isEmpty()) << c.name;
      joined.last() += piece.text.toByteArray() + piece.end.toByteArray();
      pieceChars += cp936::countChars(piece.text);
      lineDone = !piece.more;
    }
    EXPECT_TRUE(lineDone || c.bytes.isEmpty()) << c.name;
    EXPECT_EQ(joined, lines) << c.name;
    // Equal character counts show that the piece boundaries fall between characters.
    EXPECT_EQ(pieceChars, wholeChars) << c.name;
  }
}
