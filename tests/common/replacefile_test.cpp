#include "common/paths.h"
#include "common/replacefile.h"
#include "common/worklock.h"
#include "support/smalldisk.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qelda;
using test::readBytes;

namespace {

// Every entry of a folder, hidden ones included: a failed replacement leaves no temporary file.
QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                QDir::Name);
}

}  // namespace

TEST(ReplaceFile, ReplacesWholeAndLeavesNothingElse) {
  QTemporaryDir dir;
  const QString target = dir.path() + "/book.jar";
  ASSERT_TRUE(replaceFile(target, "new book"));
  EXPECT_EQ(readBytes(target), "new book");
  ASSERT_TRUE(replaceFile(target, "newer"));
  EXPECT_EQ(readBytes(target), "newer");
  EXPECT_EQ(entries(dir.path()), QStringList{"book.jar"});
  // A name of the longest length the file system allows: the temporary name is short.
  const QString longName = dir.path() + '/' + QString(251, 'a') + ".txt";
  ASSERT_TRUE(replaceFile(longName, "long"));
  EXPECT_EQ(readBytes(longName), "long");
}

TEST(ReplaceFile, RefusesAnythingButARegularFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jar"));
  struct Case {
    QString target;
    QString reason;
  } cases[] = {{dir.path() + "/folder.jar", QString::fromLocal8Bit(strerror(EISDIR))},
               {"/dev/full", QStringLiteral("不是普通文件，不会被替换")},
               {"/dev/null", QStringLiteral("不是普通文件，不会被替换")}};
  for (const Case& c : cases) {
    const WriteResult r = replaceFile(c.target, "x");
    EXPECT_FALSE(r.ok) << c.target.toStdString();
    EXPECT_EQ(r.error, c.reason) << c.target.toStdString();
  }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(QFileInfo(dir.path() + "/folder.jar").isDir());
  EXPECT_EQ(entries(dir.path()), QStringList{"folder.jar"});
  // A missing folder names the system's reason.
  const WriteResult missing = replaceFile(dir.path() + "/none/x.txt", "x");
  EXPECT_EQ(missing.error, QString::fromLocal8Bit(strerror(ENOENT)));
}

TEST(ReplaceFile, FullDiskKeepsTheOlderFile) {
  test::SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const QString target = disk.file("part5.txt");
  ASSERT_TRUE(replaceFile(target, "older"));
  const WriteResult r = replaceFile(target, QByteArray(200 * 1024, 'x'));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(ENOSPC)));
  EXPECT_EQ(readBytes(target), "older");
  EXPECT_EQ(entries(disk.path()), QStringList{"part5.txt"});
}

TEST(ReplaceFile, PairReplacesBothOrNeither) {
  test::SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const QString jar = disk.file("book.jar"), jad = disk.file("book.jad");
  ASSERT_TRUE(replaceFile(jar, "old jar"));
  ASSERT_TRUE(replaceFile(jad, "old jad"));
  {
    // The JAD is written first and fits; the JAR does not: neither is replaced.
    FileReplacement newJar(jar), newJad(jad);
    ASSERT_TRUE(newJad.open());
    ASSERT_TRUE(newJad.write("new jad"));
    ASSERT_TRUE(newJar.open());
    EXPECT_FALSE(newJar.write(QByteArray(200 * 1024, 'j')).ok);
    EXPECT_FALSE(replacePair(newJar, newJad).ok);
  }
  EXPECT_EQ(readBytes(jar), "old jar");
  EXPECT_EQ(readBytes(jad), "old jad");
  EXPECT_EQ(entries(disk.path()), (QStringList{"book.jad", "book.jar"}));
  {
    FileReplacement newJar(jar), newJad(jad);
    ASSERT_TRUE(newJar.open());
    ASSERT_TRUE(newJar.write("new jar"));
    ASSERT_TRUE(newJad.open());
    ASSERT_TRUE(newJad.write("new jad"));
    EXPECT_TRUE(replacePair(newJar, newJad).ok);
  }
  EXPECT_EQ(readBytes(jar), "new jar");
  EXPECT_EQ(readBytes(jad), "new jad");
  EXPECT_EQ(entries(disk.path()), (QStringList{"book.jad", "book.jar"}));
}

TEST(ReplaceFile, TakeFromLinksTheFinishedFileAndAbandonLeavesTheTarget) {
  QTemporaryDir dir;
  const QString source = dir.path() + "/work.zip", target = dir.path() + "/book.jar";
  QFile f(source);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("archive");
  f.close();
  ASSERT_TRUE(replaceFile(target, "older"));
  {
    FileReplacement r(target);
    ASSERT_TRUE(r.takeFrom(source));
    // Dropped without a commit: the older file stays, the temporary name goes.
  }
  EXPECT_EQ(readBytes(target), "older");
  EXPECT_EQ(entries(dir.path()), (QStringList{"book.jar", "work.zip"}));
  FileReplacement r(target);
  ASSERT_TRUE(r.takeFrom(source));
  ASSERT_TRUE(r.commit());
  EXPECT_EQ(readBytes(target), "archive");
  struct stat a {}, b {};
  ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &a), 0);
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);  // one copy of the bytes on disk
}

TEST(WorkFolderLock, OneHolderAtATimeInThisProcessAndAnother) {
  test::TestFolder t;
  WorkFolderLock first, second;
  ASSERT_TRUE(first.acquire());
  QString why;
  EXPECT_FALSE(second.acquire(&why));
  EXPECT_EQ(why, workFolderBusyMessage());
  // Another process asks the same lock file without waiting.
  const QString lockFile = joinPath(writableFolder(), ".worklock");
  EXPECT_EQ(QProcess::execute("flock", {"-n", lockFile, "true"}), 1);
  first.release();
  EXPECT_EQ(QProcess::execute("flock", {"-n", lockFile, "true"}), 0);
  EXPECT_TRUE(second.acquire(&why));
  EXPECT_TRUE(second.acquire(&why));  // asking again while holding it is no refusal
}

TEST(ReplaceFile, NewOnlyCommitNeverReplacesAnExistingFile) {
  QTemporaryDir dir;
  const QString taken = dir.path() + "/book1.txt", free = dir.path() + "/book2.txt";
  ASSERT_TRUE(replaceFile(taken, "older"));
  {
    FileReplacement file(taken);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.sync());
    const WriteResult r = file.commitNew();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(EEXIST)));
    EXPECT_EQ(readBytes(taken), "older");
    // The new file is kept for another name.
    file.retarget(free);
    ASSERT_TRUE(file.commitNew());
  }
  EXPECT_EQ(readBytes(free), "new");
  EXPECT_EQ(entries(dir.path()), (QStringList{"book1.txt", "book2.txt"}));
  {
    FileReplacement file(dir.path() + "/book3.txt");
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("x"));
    ASSERT_TRUE(file.finish());
    ASSERT_TRUE(replaceFile(dir.path() + "/book3.txt", "appeared"));
    EXPECT_FALSE(file.commitNew().ok);
  }  // given up: its temporary file goes
  EXPECT_EQ(readBytes(dir.path() + "/book3.txt"), "appeared");
  EXPECT_EQ(entries(dir.path()), (QStringList{"book1.txt", "book2.txt", "book3.txt"}));
}
