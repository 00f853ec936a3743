// Texts with lines far longer than the compile's read block and than the part it holds in
// memory: the parts still carry the source's bytes and count its characters exactly.
#include "compilefixture.h"

#include "support/oddtexts.h"

#include <QDir>
#include <QFileInfo>

#include <random>

namespace qelda::test {
namespace {

// About `bytes` bytes without a line end, mostly lead bytes so that the reads end inside runs
// of them at every parity, with trail bytes, single bytes and undefined pairs between.
QByteArray longLine(qsizetype bytes, unsigned seed) {
  static const char kBytes[] = {'\x81', '\xB0', '\xD6', '\xD0', '\xFE', '\xA1', '\x81', '\xB0',
                                '\x40', 'a',    ' ',    '\x80', '\xFF', '\x7F', '\0',   '\x81'};
  std::mt19937 random(seed);
  QByteArray line(bytes, Qt::Uninitialized);
  for (char& c : line) c = kBytes[random() % sizeof kBytes];
  return line;
}

// The texts: a long line alone, ending on a lead byte; and a long line between short ones,
// with a CR LF, a lone CR and a lone LF around it.
QList<OddText> longTexts() {
  const QByteArray nine = longLine(9 << 20, 1) + "\xB0";
  const QByteArray five = longLine((5 << 20) + 7, 2);
  return {{"one line of 9 MiB", nine},
          {"a line of 5 MiB among short ones",
           QByteArray("\xD6\xD0\xCE\xC4 first\r\n") + five + "\r" + longLine(3000, 3) + "\n" + five +
               "\r\nlast\xB0"}};
}

// The part files of the book location `res`, joined back into the source (without its last
// line end), each title checked against the characters of its part.
QByteArray rebuild(const QString& res, const QString& label, const std::string& what) {
  QByteArray joined;
  for (int n = 1; QFileInfo::exists(res + QString("/%1.txt").arg(n)); ++n) {
    const QByteArray part = withoutFinalCrLf(readBytes(res + QString("/%1.txt").arg(n)));
    joined += part;
    EXPECT_EQ(readBytes(res + QString("/title%1.txt").arg(n)),
              modifiedUtf8(QString("%1%2 字节:%3").arg(label).arg(n).arg(2 * charactersOfLines(part))))
        << what << " part " << n;
  }
  return joined;
}

QByteArray withoutLastLineEnd(QByteArray source) {
  if (source.endsWith("\r\n")) source.chop(2);
  else if (source.endsWith('\r') || source.endsWith('\n')) source.chop(1);
  return source;
}

TEST(LongLines, SplitPartsCarryTheSourceBytesAndCountItsCharacters) {
  for (const OddText& text : longTexts()) {
    for (const char* z : {"10000", "1"}) {
      const std::string what = text.name.toStdString() + " zishu=" + z;
      CompileFixture f;
      f.list({{"a.txt", text.bytes}});
      f.check("zscheck");
      f.combo("zishu", z);
      f.compile();
      ASSERT_TRUE(f.desk.messages.isEmpty()) << what << f.desk.texts().join('|').toStdString();
      EXPECT_EQ(rebuild(f.work("res"), "a", what), withoutLastLineEnd(text.bytes)) << what;
      // No spill file is left behind.
      EXPECT_TRUE(QDir(f.work("res")).entryList(QDir::Hidden | QDir::Files).filter(".chapter").isEmpty()) << what;
    }
  }
}

TEST(LongLines, PerFileCutPiecesCarryTheSourceBytes) {
  for (const OddText& text : longTexts()) {
    const std::string what = text.name.toStdString();
    CompileFixture f;
    f.check("TextCheck");
    f.list({{"a.txt", text.bytes}});
    f.check("CheckCut");
    f.combo("KCombox", "100k");
    f.compile();
    ASSERT_TRUE(f.desk.messages.isEmpty()) << what << f.desk.texts().join('|').toStdString();
    QByteArray joined;
    int pieces = 0;
    for (int n = 1; QFileInfo::exists(f.folder.file(QString("books/a%1/res/1.txt").arg(n))); ++n, ++pieces) {
      const QByteArray part = withoutFinalCrLf(readBytes(f.folder.file(QString("books/a%1/res/1.txt").arg(n))));
      joined += part;
      EXPECT_EQ(readBytes(f.folder.file(QString("books/a%1/res/title1.txt").arg(n))),
                modifiedUtf8(QString("a%1 字节:%2").arg(n).arg(2 * charactersOfLines(part))))
          << what << " piece " << n;
    }
    EXPECT_GE(pieces, 1) << what;
    EXPECT_EQ(joined, withoutLastLineEnd(text.bytes)) << what;
    EXPECT_TRUE(QDir(f.folder.file("books")).entryList(QDir::Hidden | QDir::Files).isEmpty()) << what;
  }
}

}  // namespace
}  // namespace qelda::test
