#include "common/paths.h"
#include "common/replacefile.h"
#include "common/worklock.h"
#include "support/immutable.h"
#include "support/smalldisk.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A disk that fails when a folder's entries are written through: no file system of the test
// machine does it on demand, so the call answers as a failing card would while this is set.
static bool folderSyncFails = false;

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat st {};
  if (folderSyncFails && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

using namespace qelda;
using test::readBytes;

namespace {

// Every entry of a folder, hidden ones included: a failed replacement leaves no temporary file.
QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                QDir::Name);
}

// Whether hard links can be made in `folder` (not in the build that runs as on a memory card).
bool hasHardLinks(const QString& folder) {
  const QByteArray a = QFile::encodeName(folder + "/.probe"), b = QFile::encodeName(folder + "/.probe2");
  QFile f(QString::fromUtf8(a));
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.close();
  const bool linked = ::link(a.constData(), b.constData()) == 0;
  ::unlink(a.constData());
  ::unlink(b.constData());
  return linked;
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
  // Devices of the test's own (as /dev/full and /dev/null), never the system's: a refusal that
  // broke must not take the machine's devices with it. A link to one is followed to it.
  const QString full = dir.path() + "/full", null = dir.path() + "/null";
  if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0 ||
      ::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "needs root to make device files";
  ASSERT_TRUE(QFile::link(null, dir.path() + "/linked.jad"));
  struct Case {
    QString target;
    QString reason;
  } cases[] = {{dir.path() + "/folder.jar", QString::fromLocal8Bit(strerror(EISDIR))},
               {full, QStringLiteral("不是普通文件，不会被替换")},
               {null, QStringLiteral("不是普通文件，不会被替换")},
               {dir.path() + "/linked.jad", QStringLiteral("不是普通文件，不会被替换")}};
  for (const Case& c : cases) {
    const WriteResult r = replaceFile(c.target, "x");
    EXPECT_FALSE(r.ok) << c.target.toStdString();
    EXPECT_EQ(r.error, c.reason) << c.target.toStdString();
  }
  for (const QString& device : {full, null}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(device).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << device.toStdString();
  }
  EXPECT_TRUE(QFileInfo(dir.path() + "/folder.jar").isDir());
  EXPECT_EQ(entries(dir.path()), (QStringList{"folder.jar", "full", "linked.jad", "null"}));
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

// The JAR is renamed into place first; when the JAD's rename then fails, the older JAR comes
// back: both older files are as they were, and a pair that had no older files leaves neither.
TEST(ReplaceFile, PairWhoseSecondRenameFailsPutsTheFirstBack) {
  struct Case {
    const char* name;
    QByteArray olderJar, olderJad;  // empty: none
    // Done after both new files were opened; false when this file system cannot do it.
    std::function<bool(const QString& jad, std::unique_ptr<test::Immutable>&)> breakJad;
    int reason;
  };
  const Case cases[] = {
      {"older JAD made immutable", "older jar", "older jad",
       [](const QString& jad, std::unique_ptr<test::Immutable>& i) {
         i = std::make_unique<test::Immutable>(jad);
         return i->set();
       },
       EPERM},
      {"folder put at the JAD's name, older JAR", "older jar", "",
       [](const QString& jad, std::unique_ptr<test::Immutable>&) { return QDir().mkdir(jad); }, EISDIR},
      {"folder put at the JAD's name, no older files", "", "",
       [](const QString& jad, std::unique_ptr<test::Immutable>&) { return QDir().mkdir(jad); }, EISDIR},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString jar = dir.path() + "/book.jar", jad = dir.path() + "/book.jad";
    if (!c.olderJar.isEmpty()) {
      ASSERT_TRUE(replaceFile(jar, c.olderJar));
    }
    if (!c.olderJad.isEmpty()) {
      ASSERT_TRUE(replaceFile(jad, c.olderJad));
    }
    const QStringList before = entries(dir.path());
    std::unique_ptr<test::Immutable> immutable;
    {
      FileReplacement newJar(jar, Durability::Synced), newJad(jad, Durability::Synced);
      ASSERT_TRUE(newJar.open());
      ASSERT_TRUE(newJar.write("new jar"));
      ASSERT_TRUE(newJad.open());
      ASSERT_TRUE(newJad.write("new jad"));
      if (!c.breakJad(jad, immutable)) {
        std::cout << "[ SKIPPED  ] " << c.name << ": not on this file system\n";
        continue;
      }
      const WriteResult r = replacePair(newJar, newJad);
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(c.reason))) << c.name;
    }
    immutable.reset();
    if (c.olderJar.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(jar)) << c.name;
    } else {
      EXPECT_EQ(readBytes(jar), c.olderJar) << c.name;
    }
    if (!c.olderJad.isEmpty()) {
      EXPECT_EQ(readBytes(jad), c.olderJad) << c.name;
    }
    QStringList after = before;
    if (c.olderJad.isEmpty()) after = (after << "book.jad");
    after.sort();
    EXPECT_EQ(entries(dir.path()), after) << c.name;  // no hidden name left behind
  }
}

// Many files replaced together: a failure at a middle name (met while the older files before it
// are being kept aside) or at the last rename puts back every older file, and a file that had
// none is removed again.
TEST(ReplaceFile, AllOrNoneOverManyFiles) {
  const QStringList names{"1.txt", "2.txt", "3.txt", "4.txt"};
  for (const QString& failing : {QStringLiteral("3.txt"), QStringLiteral("4.txt")}) {
    SCOPED_TRACE(failing.toStdString());
    QTemporaryDir dir;
    for (const QString& n : names.mid(0, 2)) ASSERT_TRUE(replaceFile(dir.path() + '/' + n, "old " + n.toUtf8()));
    std::vector<std::unique_ptr<FileReplacement>> files;
    std::vector<FileReplacement*> all;
    for (const QString& n : names) {
      files.push_back(std::make_unique<FileReplacement>(dir.path() + '/' + n));
      ASSERT_TRUE(files.back()->open());
      ASSERT_TRUE(files.back()->write("new " + n.toUtf8()));
      all.push_back(files.back().get());
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(failing));
    EXPECT_EQ(replaceAll(all).error, QString::fromLocal8Bit(strerror(EISDIR)));
    EXPECT_EQ(readBytes(dir.path() + "/1.txt"), "old 1.txt");
    EXPECT_EQ(readBytes(dir.path() + "/2.txt"), "old 2.txt");
    EXPECT_EQ(entries(dir.path()), (QStringList{"1.txt", "2.txt", failing}));
    ASSERT_TRUE(QDir(dir.path()).rmdir(failing));
    for (size_t i = 0; i < files.size(); ++i) {
      ASSERT_TRUE(files[i]->open());
      ASSERT_TRUE(files[i]->write("new " + names[qsizetype(i)].toUtf8()));
    }
    ASSERT_TRUE(replaceAll(all));
    for (const QString& n : names) EXPECT_EQ(readBytes(dir.path() + '/' + n), "new " + n.toUtf8());
    EXPECT_EQ(entries(dir.path()), names);
  }
}

// A replaced name that is a symbolic link is followed: the file it names gets the new content
// (its temporary file in that file's folder), and the link stays as it was. A link whose file
// does not exist yet makes it; one whose folder is missing is refused with the folder's name.
TEST(ReplaceFile, LinksAreFollowedToTheFileTheyName) {
  QTemporaryDir dir;
  const QString here = dir.path() + "/here", there = dir.path() + "/there";
  ASSERT_TRUE(QDir().mkpath(here) && QDir().mkpath(there + "/deeper"));
  ASSERT_TRUE(replaceFile(there + "/real.txt", "older"));
  struct Case {
    const char* link;
    const char* to;  // as the link holds it
    const char* file;  // the file that gets the new bytes, from dir
  } cases[] = {
      {"absolute.txt", nullptr, "there/real.txt"},
      {"relative.txt", "../there/real.txt", "there/real.txt"},
      {"twice.txt", "relative.txt", "there/real.txt"},  // a link to a link
      {"dangling.txt", "../there/deeper/new.txt", "there/deeper/new.txt"},
  };
  for (const Case& c : cases) {
    const QString link = here + '/' + c.link;
    const QByteArray to = c.to ? QByteArray(c.to) : QFile::encodeName(there + "/real.txt");
    ASSERT_EQ(::symlink(to.constData(), QFile::encodeName(link).constData()), 0);
    const QByteArray bytes = QByteArray("new through ") + c.link;
    ASSERT_TRUE(replaceFile(link, bytes, Durability::Synced)) << c.link;
    EXPECT_EQ(readBytes(dir.path() + '/' + c.file), bytes) << c.link;
    // The link is as it was, and names that file.
    QByteArray held(4096, '\0');
    held.truncate(::readlink(QFile::encodeName(link).constData(), held.data(), size_t(held.size())));
    EXPECT_EQ(held, to) << c.link;
    EXPECT_EQ(QFileInfo(link).canonicalFilePath(), QFileInfo(dir.path() + '/' + c.file).canonicalFilePath()) << c.link;
  }
  // Appending reads the older bytes through the link too.
  FileReplacement appended(here + "/twice.txt");
  ASSERT_TRUE(appended.openAppending());
  ASSERT_TRUE(appended.write(" and more"));
  ASSERT_TRUE(appended.commit());
  EXPECT_EQ(readBytes(there + "/real.txt"), "new through twice.txt and more");
  EXPECT_EQ(entries(there), (QStringList{"deeper", "real.txt"}));
  EXPECT_EQ(entries(there + "/deeper"), QStringList{"new.txt"});

  ASSERT_EQ(::symlink("../gone/x.txt", QFile::encodeName(here + "/nowhere.txt").constData()), 0);
  const WriteResult r = replaceFile(here + "/nowhere.txt", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, QString::fromUtf8("链接指向的文件夹不存在：") + here + "/../gone");
  ASSERT_EQ(::symlink("loop.txt", QFile::encodeName(here + "/loop.txt").constData()), 0);
  EXPECT_EQ(replaceFile(here + "/loop.txt", "x").error, QString::fromLocal8Bit(strerror(ELOOP)));
  EXPECT_EQ(entries(here), (QStringList{"absolute.txt", "dangling.txt", "loop.txt", "nowhere.txt", "relative.txt", "twice.txt"}));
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
  // One copy of the bytes on disk, where the file system has hard links (else a copy).
  EXPECT_EQ(a.st_ino == b.st_ino, hasHardLinks(dir.path()));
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

// One sync of a whole file system, for many files renamed together after it: a file or a
// folder names it; a missing one is named with the system's reason.
TEST(ReplaceFile, SyncOfTheFileSystemOfAPath) {
  QTemporaryDir dir;
  ASSERT_TRUE(replaceFile(dir.path() + "/part1.txt", "x"));
  EXPECT_TRUE(syncFileSystemOf(dir.path()).ok);
  EXPECT_TRUE(syncFileSystemOf(dir.path() + "/part1.txt").ok);
  EXPECT_EQ(syncFileSystemOf(dir.path() + "/none").error, QString::fromLocal8Bit(strerror(ENOENT)));
}

// A replaced file keeps the older file's mode, owner and group, however its new bytes come
// (written, taken from a finished file, through a link); a file nobody may write is refused with
// its name, and stays as it was.
TEST(ReplaceFile, KeepsTheOlderModeAndRefusesAReadOnlyFile) {
  QTemporaryDir dir;
  const QString source = dir.path() + "/work.zip";
  ASSERT_TRUE(replaceFile(source, "archive"));
  ::chmod(QFile::encodeName(source).constData(), 0644);
  const bool root = ::geteuid() == 0;
  struct Way {
    const char* name;
    std::function<WriteResult(const QString& target)> replace;
  } ways[] = {
      {"written", [](const QString& t) { return replaceFile(t, "new", Durability::Synced); }},
      {"taken", [&](const QString& t) {
         FileReplacement f(t, Durability::Synced);
         WriteResult r = f.takeFrom(source);
         return r ? f.commit() : r;
       }},
      {"through a link", [&](const QString& t) {
         const QString link = t + ".link";
         QFile::link(t, link);
         return replaceFile(link, "new");
       }},
  };
  struct Mode {
    mode_t mode;
    uid_t owner;  // kept only where the process may set it (root)
  } modes[] = {{0600, 0}, {0755, 0}, {04750, 1234}, {0640, 4321}};
  for (const Way& w : ways) {
    for (const Mode& m : modes) {
      const QString target = dir.path() + QStringLiteral("/%1-%2.jar").arg(w.name).arg(m.mode, 0, 8);
      const QByteArray path = QFile::encodeName(target);
      ASSERT_TRUE(replaceFile(target, "older"));
      if (root) {
        ASSERT_EQ(::chown(path.constData(), m.owner, m.owner + 1), 0);
      }
      ASSERT_EQ(::chmod(path.constData(), m.mode), 0);
      struct stat before {};
      ASSERT_EQ(::stat(path.constData(), &before), 0);
      ASSERT_TRUE(w.replace(target)) << w.name << ' ' << m.mode;
      struct stat after {};
      ASSERT_EQ(::stat(path.constData(), &after), 0);
      EXPECT_NE(readBytes(target), "older") << w.name;
      EXPECT_EQ(after.st_mode & 07777, m.mode) << w.name << ' ' << std::oct << m.mode;
      EXPECT_EQ(after.st_uid, before.st_uid) << w.name << ' ' << m.owner;
      EXPECT_EQ(after.st_gid, before.st_gid) << w.name << ' ' << m.owner;
    }
    const QString readOnly = dir.path() + QStringLiteral("/%1-readonly.jar").arg(w.name);
    ASSERT_TRUE(replaceFile(readOnly, "older"));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const WriteResult r = w.replace(readOnly);
    EXPECT_FALSE(r.ok) << w.name;
    EXPECT_EQ(r.error, readOnly + QString::fromUtf8(" 是只读文件，不会被替换")) << w.name;
    EXPECT_EQ(readBytes(readOnly), "older") << w.name;
  }
  // The finished file a JAR was taken from keeps its own mode and owner.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
  EXPECT_EQ(st.st_uid, ::geteuid());
  for (const QString& e : entries(dir.path())) EXPECT_FALSE(e.startsWith('.')) << e.toStdString();
}

// An error of the disk while the folder's entries are written through is a failure, though a
// single new file has its name by then; a new-only commit gives its name up again, and a pair
// fails before either name changes (its record is synced with its folder first).
TEST(ReplaceFile, FolderSyncErrorIsAFailure) {
  QTemporaryDir dir;
  const QString jar = dir.path() + "/book.jar", jad = dir.path() + "/book.jad", added = dir.path() + "/3.txt";
  struct Case {
    const char* name;
    std::function<WriteResult()> save;
    QStringList after;
  } cases[] = {
      {"commit", [&] { return replaceFile(jar, "jar", Durability::Synced); }, {"book.jar"}},
      {"pair",
       [&] {
         FileReplacement a(jar, Durability::Synced), b(jad, Durability::Synced);
         WriteResult r = a.open();
         if (r) r = a.write("newer jar");
         if (r) r = b.open();
         if (r) r = b.write("jad");
         return r ? replacePair(a, b) : r;
       },
       {"book.jar"}},
      {"new only",
       [&] {
         FileReplacement f(added, Durability::Synced);
         WriteResult r = f.open();
         if (r) r = f.write("new");
         return r ? f.commitNew() : r;
       },
       {"book.jar"}},
  };
  for (const Case& c : cases) {
    folderSyncFails = true;
    const WriteResult r = c.save();
    folderSyncFails = false;
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(r.error.endsWith(QString::fromLocal8Bit(strerror(EIO)))) << c.name << ": " << r.error.toStdString();
    EXPECT_EQ(entries(dir.path()), c.after) << c.name;
    EXPECT_EQ(readBytes(jar), QByteArray("jar")) << c.name;
  }
  // Cached files (the working folder) are not synced at all.
  folderSyncFails = true;
  EXPECT_TRUE(replaceFile(added, "cached").ok);
  folderSyncFails = false;
}
