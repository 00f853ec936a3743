#include "common/folders.h"
#include "common/paths.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qelda;

TEST(Folders, RecurseTreeDeletesFilesKeepsFoldersAndNeverFollowsLinks) {
  test::TestFolder t;
  ASSERT_TRUE(ensureWorkFolders());
  QTemporaryDir outside;
  const QString keep = outside.path() + "/keep.txt";
  QFile(keep).open(QIODevice::WriteOnly);
  t.write("0temp/res/a.txt", "a");
  t.write("0temp/res/sub/.hidden", "h");
  QFile(t.file("0temp/res/sub/.hidden")).setPermissions(QFileDevice::ReadOwner);
  ASSERT_TRUE(QFile::link(outside.path(), t.file("0temp/res/link")));
  ASSERT_TRUE(QFile::link(keep, t.file("0temp/res/filelink")));

  const EmptyResult r = recurseTree(t.file("0temp/res"));
  EXPECT_TRUE(r.ok) << r.failed.join(',').toStdString();
  EXPECT_TRUE(QFileInfo(keep).exists());
  EXPECT_TRUE(QFileInfo(t.file("0temp/res/sub")).isDir());
  EXPECT_FALSE(QFileInfo::exists(t.file("0temp/res/a.txt")));
  EXPECT_FALSE(QFileInfo::exists(t.file("0temp/res/sub/.hidden")));
  EXPECT_FALSE(QFileInfo(t.file("0temp/res/link")).isSymLink());
}

TEST(Folders, DelAllBooksKeepsTheBooksFolderAndRemovesOthers) {
  test::TestFolder t;
  ASSERT_TRUE(ensureWorkFolders());
  QTemporaryDir outside;
  QFile(outside.path() + "/keep").open(QIODevice::WriteOnly);
  t.write("books/b1/res/1.txt", "x");
  t.write("books/b2/templete/vizivo.zip", "x");
  ASSERT_TRUE(QFile::link(outside.path(), t.file("books/b1/out")));
  EXPECT_TRUE(delAllBooks(booksFolder()).ok);
  EXPECT_TRUE(QFileInfo(booksFolder()).isDir());
  EXPECT_TRUE(QDir(booksFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep"));

  t.write("proj/x/y.txt", "x");
  EXPECT_TRUE(delAllBooks(t.file("proj")).ok);
  EXPECT_FALSE(QFileInfo::exists(t.file("proj")));
}

TEST(Folders, EmptiersRefuseEmptyRootAndOutsidePaths) {
  test::TestFolder t;
  QTemporaryDir outside;
  QFile(outside.path() + "/keep").open(QIODevice::WriteOnly);
  for (const QString& p : {QString(), QString("/"), outside.path(), t.path(), t.path() + "/../x"}) {
    EXPECT_FALSE(recurseTree(p).ok) << p.toStdString();
    EXPECT_FALSE(delAllBooks(p).ok) << p.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep"));
}

TEST(Folders, ListTxtFilesSortedAnyCaseRegularOnly) {
  test::TestFolder t;
  t.write("d/b.txt", "1");
  t.write("d/A.TXT", "1");
  t.write("d/.c.Txt", "1");
  t.write("d/notes.md", "1");
  QDir().mkpath(t.file("d/dir.txt"));
  QFile::link(t.file("d/b.txt"), t.file("d/link.txt"));
  EXPECT_EQ(listTxtFiles(t.file("d")), (QStringList{".c.Txt", "A.TXT", "b.txt"}));
  EXPECT_TRUE(listTxtFiles(t.file("missing")).isEmpty());
  EXPECT_TRUE(listTxtFiles(QString()).isEmpty());
}
