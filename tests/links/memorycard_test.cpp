// The saves that only ever take a free name (drag's numbered save, a chapter added to a book
// project), run as on a memory card: no hard links, no rename flags (this program is linked with
// the stand-ins of tests/support/nolinks.cpp). They still take the next free name, and never
// replace a file that has one.
#include "editor/bookproject.h"
#include "support/testfolder.h"
#include "tools/drag/dragsave.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace qelda;
using namespace qelda::test;

namespace {

QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

TEST(MemoryCard, NumberedSavesAndAddedChaptersTakeFreeNamesOnly) {
  TestFolder folder;
  const QString saved = folder.file("saved");
  folder.write("saved/book1.txt", "older");
  for (const char* expected : {"book2.txt", "book3.txt"}) {
    const drag::SaveResult r = drag::saveNumbered(saved, "book", "dropped");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.path, saved + '/' + expected);
    EXPECT_EQ(readBytes(r.path), "dropped\r\n");
  }
  EXPECT_EQ(readBytes(saved + "/book1.txt"), "older");
  EXPECT_EQ(entries(saved), (QStringList{"book1.txt", "book2.txt", "book3.txt"}));

  const QString project = bookProjectFolder("proj");
  ASSERT_TRUE(QDir().mkpath(project + "/res") && QDir().mkpath(project + "/gb2312"));
  const BookChapters book("proj");
  for (const char* title : {"one", "two"}) {
    const ChapterResult r = book.add(title, QString("body of ") + title);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
  }
  EXPECT_EQ(book.body(1), QString("body of one"));
  EXPECT_EQ(book.body(2), QString("body of two"));
  for (const char* sub : {"/res", "/gb2312"})
    for (const QString& e : entries(project + sub)) EXPECT_FALSE(e.startsWith('.')) << e.toStdString();
}
