// A book beyond what its archive can hold (entries or bytes) is refused by the compile before
// anything is written, and by the build in the same words should its files grow afterwards; a
// split that only its count can rule within the limits is counted and made.
#include "compilefixture.h"

#include "common/paths.h"
#include "compiler/bookarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace qelda;
using namespace qelda::test;

namespace {

QString zh(const char* s) { return QString::fromUtf8(s); }

// Empty chapter and title files from..to in `res`, as many as a split would leave.
void addChapters(const QString& res, int from, int to) {
  for (int n = from; n <= to; ++n)
    for (const QString& name : {QString("%1.txt").arg(n), QString("title%1.txt").arg(n)}) {
      const int fd = ::open(QFile::encodeName(res + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ASSERT_GE(fd, 0) << name.toStdString();
      ::close(fd);
    }
}

// The part of a limits message after the book's own figure.
QString afterFigure(const QString& message) { return message.mid(message.indexOf(zh("），超过"))); }

}  // namespace

TEST(BookLimits, TheBuildRefusesWhatTheCompileWouldInTheSameWords) {
  CompileFixture f(true);  // the shipped reader archive, with its own entries
  f.set("TextFileName", "big");
  f.check("zscheck");
  f.combo("zishu", "1");
  f.list({{"a.txt", QByteArray("a\r\n").repeated(32767)}});
  f.compile();
  ASSERT_EQ(f.desk.messages.size(), 1);
  const QString refused = f.desk.messages[0].text;
  EXPECT_TRUE(refused.startsWith(zh("电子书“big”太大：会有 32767 个章节（每个章节两个文件），连同其他文件共 ")))
      << refused.toStdString();
  EXPECT_TRUE(refused.endsWith(zh("个文件，超过了电子书最多 65535 个文件的限制。请把每章字数加大，或把文字分成几本书编译。")))
      << refused.toStdString();
  EXPECT_EQ(f.buildWindows, 0);

  // The same book by other means: one chapter compiled, the others put there afterwards.
  f.check("zscheck", false);
  f.compile();
  ASSERT_EQ(f.buildWindows, 1) << f.desk.texts().join('|').toStdString();
  addChapters(f.work("res"), 2, 32767);
  ArchiveResult r = buildFreshBookJar(workFolder(), "big");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, refused);
  EXPECT_FALSE(QFileInfo::exists(f.work("bin/big.jar")));

  // Bytes: a text beyond 3.75 GiB (sparse, never read), refused by the compile and, put in
  // place of the chapter, by the build.
  ASSERT_TRUE(QDir(f.work("res")).removeRecursively());
  QFile(f.folder.file("txt/a.txt")).resize(4LL << 30);
  f.desk.messages.clear();
  f.compile();
  ASSERT_EQ(f.desk.messages.size(), 1);
  const QString tooLong = f.desk.messages[0].text;
  EXPECT_TRUE(tooLong.startsWith(zh("电子书“big”太大：共有 429"))) << tooLong.toStdString();
  EXPECT_EQ(afterFigure(tooLong), zh("），超过了电子书最多 4026531840 字节（3.75 GiB）的限制。请把文字分成几本书编译。"));
  QFile(f.folder.file("txt/a.txt")).resize(1);
  f.desk.messages.clear();
  f.compile();
  ASSERT_EQ(f.buildWindows, 2) << f.desk.texts().join('|').toStdString();
  QFile(f.work("res/1.txt")).resize(4LL << 30);
  r = buildFreshBookJar(workFolder(), "big");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.startsWith(zh("电子书“big”太大：共有 429"))) << r.error.toStdString();
  EXPECT_EQ(afterFigure(r.error), afterFigure(tooLong));
  EXPECT_FALSE(QFileInfo::exists(f.work("bin/big.jar")));
}

// At most 36001 chapters by its size, 12000 by its count: made.
TEST(BookLimits, ASplitWithinTheLimitsByItsCountIsMade) {
  CompileFixture f;
  f.check("zscheck");
  f.combo("zishu", "4");
  f.list({{"a.txt", QByteArray("a\r\n").repeated(24000)}});
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.buildWindows, 1);
  EXPECT_EQ(f.workBytes("res/12000.txt"), "a\r\na\r\n");
  EXPECT_FALSE(QFileInfo::exists(f.work("res/12001.txt")));
}
