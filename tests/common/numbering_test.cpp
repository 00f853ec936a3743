#include "common/numbering.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qelda;
using namespace qelda::test;

namespace {

NumberedGroup group(const TestFolder& t) { return {t.file("d"), {{"", ".txt"}, {"title", ".txt"}}}; }

// The files of the folder, sorted.
QStringList files(const TestFolder& t) { return QDir(t.file("d")).entryList(QDir::Files, QDir::Name); }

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

TEST(Numbering, RenumberClosesTheGapUpToTheNextMissingNumber) {
  TestFolder t;
  for (int n : {1, 3, 4, 6}) {
    t.write(QString("d/%1.txt").arg(n), QByteArray::number(n));
    t.write(QString("d/title%1.txt").arg(n), "t" + QByteArray::number(n));
  }
  QFile::remove(t.file("d/title4.txt"));  // a missing member is passed over
  EXPECT_TRUE(renumberAfterDelete(group(t), 2));
  EXPECT_EQ(files(t), (QStringList{"1.txt", "2.txt", "3.txt", "6.txt", "title1.txt", "title2.txt", "title6.txt"}));
  EXPECT_EQ(readBytes(t.file("d/3.txt")), "4");
  EXPECT_EQ(readBytes(t.file("d/title2.txt")), "t3");
}

TEST(Numbering, RenumberNeverReplacesAFileAndStopsAtTheFirstFailure) {
  TestFolder t;
  t.write("d/2.txt", "2");
  t.write("d/title2.txt", "t2");
  t.write("d/title1.txt", "leftover");
  const RenumberResult r = renumberAfterDelete(group(t), 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failed, t.file("d/title2.txt"));
  EXPECT_EQ(readBytes(t.file("d/title1.txt")), "leftover");
  EXPECT_EQ(readBytes(t.file("d/1.txt")), "2");
}
