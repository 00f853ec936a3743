/*
 * Tests the two folder emptiers, recurseTree and delAllBooks, inside a scratch program folder set
 * up by test::TestFolder and ensureWorkFolders. recurseTree should delete the files below the
 * folder it is given while keeping that folder and its sub-folders. delAllBooks should delete
 * everything below, and also the folder itself unless it is booksFolder(). Both must refuse an
 * empty path, the root, the program folder, folders outside it and paths that climb out with "..".
 * A link at or above the given folder, a plain file or a missing folder gives exactly one failure,
 * and links found below are removed without following them. A user folder or file placed outside
 * shows whether anything was reached.
 */
#include "common/folders.h"
#include "common/paths.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

using namespace qelda;

// The hidden file is made owner-read-only, so its own permissions must not stop its removal. One
// link points to an outside folder and one to an outside file.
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
  // On failure the joined list of failed entries is printed, so the kept entries can be seen.
  EXPECT_TRUE(r.ok) << r.failed.join(',').toStdString();
  EXPECT_TRUE(QFileInfo(keep).exists());
  EXPECT_TRUE(QFileInfo(t.file("0temp/res/sub")).isDir());
  EXPECT_FALSE(QFileInfo::exists(t.file("0temp/res/a.txt")));
  EXPECT_FALSE(QFileInfo::exists(t.file("0temp/res/sub/.hidden")));
  // The link is no longer present as a link, and keep.txt still existing shows that it was removed
  // rather than followed.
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
  // booksFolder() is emptied, including hidden entries, but the folder stays. Its link "out" goes
  // without keep disappearing from the folder it pointed to.
  EXPECT_TRUE(delAllBooks(booksFolder()).ok);
  EXPECT_TRUE(QFileInfo(booksFolder()).isDir());
  EXPECT_TRUE(QDir(booksFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep"));

  // Any folder other than booksFolder() is removed together with its content.
  t.write("proj/x/y.txt", "x");
  EXPECT_TRUE(delAllBooks(t.file("proj")).ok);
  EXPECT_FALSE(QFileInfo::exists(t.file("proj")));
}

TEST(Folders, EmptiersRefuseEmptyRootAndOutsidePaths) {
  test::TestFolder t;
  QTemporaryDir outside;
  QFile(outside.path() + "/keep").open(QIODevice::WriteOnly);
  // The five paths are a null string, the root, an outside folder, the program folder itself, and
  // a path that leaves it through "..".
  for (const QString& p : {QString(), QString("/"), outside.path(), t.path(), t.path() + "/../x"}) {
    EXPECT_FALSE(recurseTree(p).ok) << p.toStdString();
    EXPECT_FALSE(delAllBooks(p).ok) << p.toStdString();
  }
  // The refusal happened before anything was deleted.
  EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep"));
}

// A folder of the user's own, with a file and a sub-folder, that no emptier may touch.
struct UserFolder {
  QTemporaryDir dir;
  UserFolder() {
    QDir().mkpath(dir.path() + "/sub");
    for (const char* f : {"/mine.txt", "/sub/deep.txt"}) {
      QFile file(dir.path() + f);
      file.open(QIODevice::WriteOnly);
      file.write("mine");
    }
  }
  // "mine" is 4 bytes, so a deleted file and a truncated file both fail this check.
  bool intact() const {
    return QFileInfo(dir.path() + "/mine.txt").size() == 4 && QFileInfo(dir.path() + "/sub/deep.txt").size() == 4;
  }
};

// Each case runs twice with fresh folders: full false calls recurseTree and full true calls
// delAllBooks.
TEST(Folders, EmptiersNeverReachThroughLinksOrFiles) {
  // Each case lays out the program folder, then names the folder handed to both emptiers.
  struct Case {
    const char* name;
    std::function<QString(test::TestFolder&, const QString& user)> lay;
  };
  const Case cases[] = {
      {"the folder itself is a link",
       [](test::TestFolder& t, const QString& user) {
         // 0temp is rebuilt empty so that 0temp/res can be created as a link to the user folder.
         QDir(t.file("0temp")).removeRecursively();
         QDir().mkpath(t.file("0temp"));
         QFile::link(user, t.file("0temp/res"));
         return t.file("0temp/res");
       }},
      {"a folder above it is a link",
       [](test::TestFolder& t, const QString& user) {
         QDir(t.file("0temp")).removeRecursively();
         // Here 0temp itself is the link, so 0temp/sub leads into the user's sub folder, which
         // holds deep.txt.
         QFile::link(user, t.file("0temp"));
         return t.file("0temp/sub");
       }},
      {"a link to a folder inside the program folder",
       [](test::TestFolder& t, const QString&) {
         t.write("books/b/res/1.txt", "x");
         // The alias points to a folder inside the program folder. It must still be refused, so
         // the refusal depends on the path being a link and not on where it leads.
         QFile::link(t.file("books/b"), t.file("books/alias"));
         return t.file("books/alias");
       }},
      {"a plain file",
       [](test::TestFolder& t, const QString&) { return t.write("books/plain.txt", "keep"); }},
      {"a missing folder", [](test::TestFolder& t, const QString&) { return t.file("books/none"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool full : {false, true}) {
      test::TestFolder t;
      ASSERT_TRUE(ensureWorkFolders());
      UserFolder user;
      const QString handed = c.lay(t, user.dir.path());
      // Records exists and isSymLink before the call, so the state afterwards can be compared with
      // it.
      const QFileInfo before(handed);
      const EmptyResult r = full ? delAllBooks(handed) : recurseTree(handed);
      EXPECT_FALSE(r.ok);
      // There is exactly one failure, and it starts with the handed path, which leaves room for a
      // reason after it.
      ASSERT_EQ(r.failed.size(), 1);
      EXPECT_TRUE(r.failed[0].startsWith(handed)) << r.failed[0].toStdString();  // names the folder
      EXPECT_TRUE(user.intact());
      EXPECT_EQ(QFileInfo(handed).exists(), before.exists());
      EXPECT_EQ(QFileInfo(handed).isSymLink(), before.isSymLink());
      // Only the case of the inside alias has a file under books/b to check.
      if (QString(c.name).contains("inside")) {
        EXPECT_EQ(test::readBytes(t.file("books/b/res/1.txt")), "x");
      }
      if (before.isFile()) {
        EXPECT_EQ(test::readBytes(handed), "keep");
      }
    }
  }
}

// Links below the handed folder are deleted as entries by both emptiers. Only delAllBooks then
// removes 0temp/res itself.
TEST(Folders, LinksBelowTheFolderAreRemovedAsLinks) {
  for (const bool full : {false, true}) {
    test::TestFolder t;
    ASSERT_TRUE(ensureWorkFolders());
    UserFolder user;
    t.write("0temp/res/a.txt", "a");
    QDir().mkpath(t.file("0temp/res/inner"));
    ASSERT_TRUE(QFile::link(user.dir.path(), t.file("0temp/res/dirlink")));
    ASSERT_TRUE(QFile::link(user.dir.path() + "/mine.txt", t.file("0temp/res/inner/filelink")));
    const EmptyResult r = full ? delAllBooks(t.file("0temp/res")) : recurseTree(t.file("0temp/res"));
    EXPECT_TRUE(r.ok) << r.failed.join(',').toStdString();
    EXPECT_TRUE(user.intact());
    EXPECT_FALSE(QFileInfo(t.file("0temp/res/dirlink")).isSymLink());
    EXPECT_FALSE(QFileInfo(t.file("0temp/res/inner/filelink")).isSymLink());
    EXPECT_EQ(QFileInfo::exists(t.file("0temp/res")), !full);
  }
}
