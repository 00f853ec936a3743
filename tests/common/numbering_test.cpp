#include "common/numbering.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <gtest/gtest.h>

using namespace qelda;
using namespace qelda::test;

namespace {

NumberedGroup group(const TestFolder& t) { return {t.file("d"), {{"", ".txt"}, {"title", ".txt"}}}; }

}  // namespace

TEST(Numbering, FirstFreeNumberLooksAtTheLeadingFileOnly) {
  TestFolder t;
  QDir().mkpath(t.file("d"));
  EXPECT_EQ(firstFreeNumber(group(t)), 1);
  t.write("d/title1.txt", "t");
  EXPECT_EQ(firstFreeNumber(group(t)), 1);
  t.write("d/1.txt", "1");
  t.write("d/2.txt", "2");
  t.write("d/4.txt", "4");
  EXPECT_EQ(firstFreeNumber(group(t)), 3);
  EXPECT_EQ(group(t).path(1, 12), t.file("d/title12.txt"));
}

TEST(Numbering, DeleteClosesTheGapUpToTheNextMissingNumber) {
  TestFolder t;
  for (int n : {1, 2, 3, 4, 6}) {
    t.write(QString("d/%1.txt").arg(n), QByteArray::number(n));
    t.write(QString("d/title%1.txt").arg(n), "t" + QByteArray::number(n));
  }
  QFile::remove(t.file("d/title4.txt"));  // a missing member is passed over
  EXPECT_TRUE(deleteAndRenumber({group(t)}, 2, t.file("d")));
  // Nothing hidden is left either: the record and the deleted files are gone.
  EXPECT_EQ(QDir(t.file("d")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"1.txt", "2.txt", "3.txt", "6.txt", "title1.txt", "title2.txt", "title6.txt"}));
  EXPECT_EQ(readBytes(t.file("d/2.txt")), "3");
  EXPECT_EQ(readBytes(t.file("d/3.txt")), "4");
  EXPECT_EQ(readBytes(t.file("d/title2.txt")), "t3");
}

// A folder in place of a file of the deleted number is refused before anything changes (the
// list and the files stay in step).
TEST(Numbering, DeleteRefusesAFolderInAFilesPlaceAndChangesNothing) {
  TestFolder t;
  t.write("d/1.txt", "1");
  t.write("d/2.txt", "2");
  t.write("d/title2.txt", "t2");
  ASSERT_TRUE(QDir().mkpath(t.file("d/title1.txt")));
  const QMap<QString, QByteArray> before = treeBytes(t.file("d"));
  const RenumberResult r = deleteAndRenumber({group(t)}, 1, t.file("d"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failed, t.file("d/title1.txt"));
  EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(EISDIR)));
  EXPECT_EQ(treeBytes(t.file("d")), before);
}
