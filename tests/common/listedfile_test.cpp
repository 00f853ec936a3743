/*
 * Tests ListedFile, a handle to a listed .txt file that keeps the raw bytes of its name (rawName,
 * nativePath) apart from the shown name (name, shownPath). It also tests the calls built on it:
 * listTxtFiles, copyFile, LineReader, txtListRows and joinPath. test::writeRawName creates files
 * under names given as raw bytes, so names that are not UTF-8 reach the file system unchanged.
 * names() turns a listing into shown names for comparison.
 */
#include "common/linereader.h"
#include "common/listedfile.h"
#include "common/paths.h"
#include "common/textfiles.h"
#include "common/txtlist.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qelda;
using test::gbk;
using test::readBytes;

namespace {

QStringList names(const QList<ListedFile>& files) {
  QStringList out;
  for (const ListedFile& f : files) out << f.name();
  return out;
}

}  // namespace

// The listing includes hidden names and any case of ".txt". It leaves out other suffixes, the
// folder dir.txt and the link link.txt.
TEST(ListedFile, ListTxtFilesSortedAnyCaseRegularOnly) {
  test::TestFolder t;
  t.write("d/b.txt", "1");
  t.write("d/A.TXT", "1");
  t.write("d/.c.Txt", "1");
  t.write("d/notes.md", "1");
  QDir().mkpath(t.file("d/dir.txt"));
  QFile::link(t.file("d/b.txt"), t.file("d/link.txt"));
  EXPECT_EQ(names(listTxtFiles(t.file("d"))), (QStringList{".c.Txt", "A.TXT", "b.txt"}));
  // A missing folder and an empty path give an empty list rather than an error.
  EXPECT_TRUE(listTxtFiles(t.file("missing")).isEmpty());
  EXPECT_TRUE(listTxtFiles(QString()).isEmpty());
}

// Names made on Windows hold code page 936 bytes: shown decoded, opened by their own bytes.
TEST(ListedFile, NameInCodePageBytesIsShownDecodedAndOpenedByItsBytes) {
  test::TestFolder t;
  const QString dir = t.file("d");
  // gbk encodes into code page 936 bytes, and is used for both the name and the content.
  const QByteArray chapterName = gbk(QString::fromUtf8("第一章.txt"));
  const QByteArray text = gbk(QString::fromUtf8("第一行\r\n第二行"));
  test::writeRawName(dir, chapterName, text);
  test::writeRawName(dir, "\\x.txt", "backslash");
  test::writeRawName(dir, "x.txt", "plain");
  test::writeRawName(dir, "caf\xE9.txt", "latin");      // neither UTF-8 nor valid code page 936
  test::writeRawName(dir, "\xE4\xB8\xAD.txt", "utf8");  // 中 in UTF-8

  const QList<ListedFile> files = listTxtFiles(dir);
  // All five are listed, including the name that cannot be decoded.
  ASSERT_EQ(files.size(), 5);
  // Looks up a file by its raw name, and returns a default ListedFile when there is none.
  const auto byName = [&](const QByteArray& raw) {
    for (const ListedFile& f : files)
      if (f.rawName() == raw) return f;
    return ListedFile();
  };
  const ListedFile chapter = byName(chapterName);
  EXPECT_EQ(chapter.name(), QString::fromUtf8("第一章.txt"));
  EXPECT_EQ(chapter.shownPath(), dir + QString::fromUtf8("/第一章.txt"));
  // The native path joins the encoded folder with the unchanged name bytes, so opening never goes
  // through the decoded name.
  EXPECT_EQ(chapter.nativePath(), QFile::encodeName(dir) + '/' + chapterName);
  EXPECT_EQ(byName("\xE4\xB8\xAD.txt").name(), QString::fromUtf8("中.txt"));
  EXPECT_EQ(byName("\\x.txt").name(), "\\x.txt");
  // For the undecodable name only the suffix is checked.
  EXPECT_TRUE(byName("caf\xE9.txt").name().endsWith(".txt"));

  // Every way of opening reads the file's own bytes.
  EXPECT_EQ(chapter.readableSize(), text.size());
  const QString copy = t.file("copy.txt");
  ASSERT_TRUE(copyFile(chapter, copy));
  EXPECT_EQ(readBytes(copy), text);
  LineReader reader(chapter);
  QString line;
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_EQ(line, QString::fromUtf8("第一行"));
  // Each of these is copied over the same copy.txt and compared in turn.
  const QList<QPair<QByteArray, QByteArray>> others = {
      {"\\x.txt", "backslash"}, {"caf\xE9.txt", "latin"}, {"\xE4\xB8\xAD.txt", "utf8"}};
  for (const auto& [raw, bytes] : others) {
    ASSERT_TRUE(copyFile(byName(raw), copy)) << raw.constData();
    EXPECT_EQ(readBytes(copy), bytes) << raw.constData();
  }

  // The entries of the txt list carry the shown name and the file.
  const QList<TxtListRow> rows = txtListRows(dir, EntryForm::Browsed);
  ASSERT_EQ(rows.size(), 5);
  bool found = false;
  for (const TxtListRow& r : rows) {
    if (r.file.rawName() != chapterName) continue;
    found = true;
    // The row shows the decoded name followed by the byte size in this form.
    EXPECT_EQ(r.text, QString::fromUtf8("第一章.txt(%1字节)").arg(text.size()));
  }
  EXPECT_TRUE(found);
}

TEST(ListedFile, OpeningFailuresGiveTheSystemsReason) {
  test::TestFolder t;
  QDir().mkpath(t.file("d/dir.txt"));
  // A FIFO with no writer would block an open for reading.
  ASSERT_EQ(::mkfifo(QFile::encodeName(t.file("d/pipe.txt")).constData(), 0644), 0);  // no writer: never opened
  const QString d = t.file("d");
  // A folder, a FIFO, a missing name and a default ListedFile must each fail size, reading and
  // copying with a non-empty reason.
  for (const ListedFile& f : {ListedFile(d, "dir.txt"), ListedFile(d, "pipe.txt"), ListedFile(d, "gone.txt"), ListedFile()}) {
    QString error;
    EXPECT_FALSE(f.readableSize(&error)) << f.shownPath().toStdString();
    EXPECT_FALSE(error.isEmpty());
    LineReader reader;
    EXPECT_FALSE(reader.open(f));
    EXPECT_FALSE(reader.error().isEmpty());
    EXPECT_FALSE(copyFile(f, t.file("copy.txt")));
  }
  // No failed copy leaves copy.txt behind.
  EXPECT_FALSE(QFile::exists(t.file("copy.txt")));
}

TEST(ListedFile, PathsKeepTheirNames) {
  struct Case { const char* folder; const char* name; const char* joined; } cases[] = {
      {"/d", "\\x.txt", "/d/\\x.txt"}, {"/d/", "a.txt", "/d/a.txt"}, {"/d\\", "a.txt", "/d\\/a.txt"},
      {"/", "a.txt", "/a.txt"},         {"/d", "/a.txt", "/d/a.txt"},  {"", "a.txt", "a.txt"},
  };
  // Exactly one slash joins folder and name, even when either side already has one. A backslash is
  // an ordinary character, and an empty folder gives the name alone.
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << c.folder << " " << c.name;

  for (const char* p : {"/d/\\x.txt", "/a.txt", "rel.txt", "/d/sub/\xE4\xB8\xAD.txt"}) {
    // fromPath must keep these paths unchanged both as native bytes and as shown text.
    const ListedFile f = ListedFile::fromPath(QString::fromUtf8(p));
    EXPECT_EQ(f.nativePath(), QByteArray(p)) << p;
    EXPECT_EQ(f.shownPath(), QString::fromUtf8(p)) << p;
  }
}
