// A book beyond what its archive can hold (entries or bytes) is refused by the compile before
// anything is written, and by the build in the same words should its files grow afterwards; a
// split that only its count can rule within the limits is counted and made.
#include "compilefixture.h"

#include "common/paths.h"
#include "compiler/bookarchive.h"
#include "compiler/bookbuild.h"
#include "common/bookdefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <fcntl.h>
#include <zip.h>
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

// The entry counts of the archive's end record (this disk's, all) and the names zipinfo lists.
struct ArchiveCounts {
  int endThisDisk = -1;
  int endTotal = -1;
  qsizetype listed = -1;
};
ArchiveCounts archiveCounts(const QString& path) {
  ArchiveCounts c;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() < 22) return c;
  file.seek(file.size() - 22);  // our archives carry no comment
  const QByteArray end = file.read(22);
  if (qFromLittleEndian<quint32>(end.constData()) != 0x06054b50) return c;
  c.endThisDisk = qFromLittleEndian<quint16>(end.constData() + 8);
  c.endTotal = qFromLittleEndian<quint16>(end.constData() + 10);
  QProcess zipinfo;
  zipinfo.start("zipinfo", {"-1", path});
  if (zipinfo.waitForFinished(-1) && zipinfo.exitCode() == 0)
    c.listed = zipinfo.readAllStandardOutput().count('\n');
  return c;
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
  for (const char* added : {kSizeFile, kSingleCoverFile, kLogoFile}) f.folder.write(QString("0temp/res/") + added, "x");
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

// The compile counts what the build adds (size.txt, the cover and the icon) among the entries,
// so that a book at the archive's limit passes both and one entry more is refused by the
// compile, never later by the build. A reader archive of many entries brings the book near the
// limit; its chapters are lone line ends split at 2 characters, each byte a chapter of its own:
// the most a text's size allows, so the compile cannot rule on the size alone and counts them.
TEST(BookLimits, AtTheEntryLimitWithTheBuildsPicturesTheCompileAndTheBuildAgree) {
  // With the manifest, title, author and remark and the build's three files, a book holds
  // 7 entries besides its reader archive's and its chapters' (8 with a password).
  constexpr int kReaderEntries = 65517;
  struct Case {
    bool password;
    int lineEnds;
    QString refusal;  // empty: made and built
  };
  const Case cases[] = {
      {true, 5, {}},  // 65517 + 8 + 2 × 5 = 65535 entries
      {false, 6,      // 65517 + 7 + 2 × 6 = 65536
       zh("电子书“big”太大：会有 6 个章节（每个章节两个文件），连同其他文件共 65536 个文件，"
          "超过了电子书最多 65535 个文件的限制。请把每章字数加大，或把文字分成几本书编译。")},
  };
  for (const Case& c : cases) {
    CompileFixture f(true);
    const CompileInput in = f.window.compileInput();
    const QString reader = f.folder.file("0Vizivo/classes/" + chooseTemplates(in.midp2, in.flash, in.jsr75).archive);
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(reader).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (int i = 0; i < kReaderEntries; ++i) {
      const QByteArray name = "r/" + QByteArray::number(i);
      ASSERT_GE(zip_file_add(za, name.constData(), zip_source_buffer(za, nullptr, 0, 0), 0), 0);
    }
    ASSERT_EQ(zip_close(za), 0);

    f.set("TextFileName", "big");
    f.check("zscheck");
    f.combo("zishu", "2");
    if (c.password) {
      f.check("Check1");
      f.set("PassText1", "pw");
      f.set("PassText2", "pw");
    }
    f.list({{"a.txt", QByteArray(c.lineEnds, '\n')}});
    f.compile();
    if (!c.refusal.isEmpty()) {
      EXPECT_EQ(f.desk.texts().join('|').toStdString(), c.refusal.toStdString());
      EXPECT_EQ(f.buildWindows, 0);
      continue;
    }
    ASSERT_EQ(f.buildWindows, 1) << f.desk.texts().join('|').toStdString();
    ASSERT_TRUE(QFileInfo::exists(f.work(QString("res/%1.txt").arg(c.lineEnds))));
    ASSERT_FALSE(QFileInfo::exists(f.work(QString("res/%1.txt").arg(c.lineEnds + 1))));
    const QString cover = f.folder.write("cover.png", "cover");
    const QString logo = f.folder.write("logo.png", "logo");
    BookBuilder b(&f.window, [](const QString&, QWidget*) { return QSize(1, 1); });
    const QString out = f.folder.file("out");
    EXPECT_TRUE(b.buildSingle({"big", "Menu", zh("中号"), cover, logo, out})) << f.desk.texts().join('|').toStdString();
    const ArchiveCounts counts = archiveCounts(out + "/big.jar");
    EXPECT_EQ(counts.endThisDisk, 65535);
    EXPECT_EQ(counts.endTotal, 65535);
    EXPECT_EQ(counts.listed, 65535);
  }
}
