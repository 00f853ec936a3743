#include "tools/cut/cut.h"
#include "tools/cut/cutwindow.h"
#include "tools/cut/partfiles.h"

#include "common/codepage.h"
#include "common/replacefile.h"
#include "support/immutable.h"
#include "support/killpoints.h"
#include "support/oddtexts.h"
#include "support/pressclock.h"
#include "support/scripteddesktop.h"
#include "support/smalldisk.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <vector>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qelda;
using namespace qelda::cut;
using test::gbk;
using test::readBytes;

namespace {

struct Window {
  CutWindow w;
  QLineEdit* box(const char* name) { return w.findChild<QLineEdit*>(name); }
  void click(const char* name) { w.findChild<QPushButton*>(name)->click(); }
  // A mouse click in the middle of the button, as a user's.
  void mouseClick(const char* name) { QTest::mouseClick(w.findChild<QPushButton*>(name), Qt::LeftButton); }
  void fill(const QString& file, const QString& dir, const QString& num, const QString& name) {
    box("TextFileName")->setText(file);
    box("TxtDir")->setText(dir);
    box("TxtNum")->setText(num);
    box("TextName")->setText(name);
  }
};

QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace

TEST(Cut, FourCharactersIntoPartsOfThree) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  const QString src = t.write("src.txt", gbk(QString::fromUtf8("甲乙丙丁\r\n")));
  QDir().mkpath(t.file("parts"));
  Window win;
  win.fill(src, t.file("parts"), "3", "book");
  win.click("CutCom");
  EXPECT_TRUE(d.messages.isEmpty()) << d.texts().join('|').toStdString();
  EXPECT_EQ(filesIn(t.file("parts")), (QStringList{"book1.txt", "book2.txt"}));
  EXPECT_EQ(readBytes(t.file("parts/book1.txt")), gbk(QString::fromUtf8("甲乙丙")) + "\r\n");
  EXPECT_EQ(readBytes(t.file("parts/book2.txt")), gbk(QString::fromUtf8("丁")) + "\r\n\r\n");
}

TEST(Cut, TwelveHundredThreeCharactersIntoPartsOfFiveHundred) {
  test::TestFolder t;
  // Lines of Chinese and ASCII; with their CR LF line ends they hold 1,203 characters.
  QString text;
  for (int i = 0; text.size() < 1203 - 40; ++i)
    text += QString::fromUtf8("第%1行：中文和ASCII混排，一二三四五六七八九十\r\n").arg(i);
  text += QString(1203 - text.size() - 2, QChar(u'字')) + "\r\n";
  ASSERT_EQ(text.size(), 1203);
  const QString src = t.write("src.txt", gbk(text));
  const CutResult r = cutFile({src, t.path() + "/", "500", "p"});
  ASSERT_EQ(r.outcome, Outcome::Done) << message(r).toStdString();
  EXPECT_EQ(r.parts, 3);
  EXPECT_EQ(readBytes(t.file("p1.txt")), gbk(text.mid(0, 500)) + "\r\n");
  EXPECT_EQ(readBytes(t.file("p2.txt")), gbk(text.mid(500, 500)) + "\r\n");
  EXPECT_EQ(readBytes(t.file("p3.txt")), gbk(text.mid(1000)) + "\r\n");
  EXPECT_EQ(text.mid(1000).size(), 203);

  // A Linux text: its line ends are counted as CR LF all the same, so the parts end at the same
  // characters, and they keep the text's own LF.
  QByteArray linux = gbk(text);
  linux.replace("\r\n", "\n");
  const QString lf = t.write("lf.txt", linux);
  ASSERT_EQ(cutFile({lf, t.path(), "500", "q"}).parts, 3);
  for (int k = 1; k <= 3; ++k) {
    QByteArray expected = gbk(text.mid((k - 1) * 500, k < 3 ? 500 : -1));
    expected.replace("\r\n", "\n");
    if (expected.endsWith('\r')) expected.chop(1);  // the CR of a CR LF is the LF's: in the next part
    EXPECT_EQ(readBytes(t.file(QString("q%1.txt").arg(k))), expected + "\r\n") << k;
  }
}

TEST(Cut, RefusalsWriteNothing) {
  test::TestFolder t;
  const QString src = t.write("in/src.txt", "abcdef\r\n");  // 8 characters
  const QString empty = t.write("in/empty.txt", "");
  const QString parts = t.file("parts");
  QDir().mkpath(parts);
  struct Case {
    QString file, dir, num, name;
    QString message;  // how it starts
    Icon icon;
  } cases[] = {
      {src, parts, "0", "b", "切割后每个txt文件的字数必须是大于0的整数", Icon::Warning},
      {src, parts, "abc", "b", "切割后每个txt文件的字数必须是大于0的整数", Icon::Warning},
      {src, parts, "-5", "b", "切割后每个txt文件的字数必须是大于0的整数", Icon::Warning},
      {src, parts, "2.5", "b", "切割后每个txt文件的字数必须是大于0的整数", Icon::Warning},
      {src, parts, "", "b", "切割后每个txt文件的字数必须是大于0的整数", Icon::Warning},
      {src, parts, "8", "b", "你要切割的文件字数少于或等于你所输入的切割后文件的字数", Icon::None},
      {src, parts, "99999999999999999999999", "b", "你要切割的文件字数少于或等于你所输入的切割后文件的字数", Icon::None},
      {empty, parts, "1", "b", "你要切割的文件字数少于或等于你所输入的切割后文件的字数", Icon::None},
      {src, "", "3", "b", "请先选择分割后的文件存储目录", Icon::Warning},
      {"", parts, "3", "b", "请先选择要切割的txt文件", Icon::Warning},
      {src, parts, "3", "a/b", "文件名里不能有 / 或 \\", Icon::Warning},
      {t.file("in/missing.txt"), parts, "3", "b", "无法读取文件：" + t.file("in/missing.txt") + "\n", Icon::Warning},
      {t.file("in"), parts, "3", "b", "无法读取文件：" + t.file("in") + "\n", Icon::Warning},
      {src, t.file("nowhere"), "3", "b", "无法写入文件：" + t.file("nowhere/b1.txt") + "\n", Icon::Warning},
  };
  for (const Case& c : cases) {
    test::ScriptedDesktop d;
    Window win;
    win.fill(c.file, c.dir, c.num, c.name);
    win.click("CutCom");
    const std::string what = (c.num + " " + c.dir + " " + c.file).toStdString();
    ASSERT_EQ(d.messages.size(), 1) << what;
    EXPECT_TRUE(d.messages[0].text.startsWith(c.message)) << what << " " << d.messages[0].text.toStdString();
    EXPECT_EQ(d.messages[0].title, "警告") << what;
    EXPECT_EQ(d.messages[0].icon, c.icon) << what;
    EXPECT_TRUE(filesIn(parts).isEmpty()) << what;
  }
  EXPECT_EQ(filesIn(t.file("in")), (QStringList{"empty.txt", "src.txt"}));
}

TEST(Cut, NamedPipeInAPartsPlaceIsReportedNotWaitedOn) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcdef\r\n");
  ASSERT_EQ(::mkfifo(QFile::encodeName(t.file("b2.txt")).constData(), 0644), 0);
  const auto before = test::treeBytes(t.path());
  const CutResult r = cutFile({src, t.path(), "3", "b"});
  EXPECT_EQ(r.outcome, Outcome::Unwritable);
  EXPECT_EQ(r.file, t.file("b2.txt"));
  EXPECT_TRUE(message(r).startsWith(QString::fromUtf8("无法写入文件：") + t.file("b2.txt") + "\n")) << message(r).toStdString();
  EXPECT_EQ(test::treeBytes(t.path()), before);  // no part 1, no temporary file
}

TEST(Cut, SecondRunAppendsAndNamesTakeTheFolderAsTyped) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcd\r\n");
  for (int run = 0; run < 2; ++run) {
    const CutResult r = cutFile({src, t.path() + "/", " 4 ", ""});
    ASSERT_EQ(r.outcome, Outcome::Done) << message(r).toStdString();
  }
  EXPECT_EQ(readBytes(t.file("1.txt")), QByteArray("abcd\r\nabcd\r\n"));
  EXPECT_EQ(readBytes(t.file("2.txt")), QByteArray("\r\n\r\n\r\n\r\n"));
  EXPECT_EQ(partPath("/a/b/", "x", 12), "/a/b/x12.txt");
  EXPECT_EQ(partPath("/a/b", "x", 3), "/a/b/x3.txt");
}

// The parts' folder is looked at once, not each part's name: an older part is found also where
// the base name ends in digits, so that the part's number is only the end of a run of digits.
TEST(Cut, OlderPartsOfABaseNameEndingInDigitsAreAppendedTo) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcdefghij\r\n");  // 12 parts of 1
  t.write("parts/20241.txt", "old 1\r\n");
  t.write("parts/202412.txt", "old 12\r\n");
  t.write("parts/202401.txt", "not a part\r\n");
  ASSERT_TRUE(QFile::link(t.file("nowhere.txt"), t.file("parts/20243.txt")));  // a link to nothing
  const CutResult r = cutFile({src, t.file("parts"), "1", "2024"});
  ASSERT_EQ(r.outcome, Outcome::Done) << message(r).toStdString();
  EXPECT_EQ(r.parts, 12);
  EXPECT_EQ(readBytes(t.file("parts/20241.txt")), "old 1\r\na\r\n");
  EXPECT_EQ(readBytes(t.file("parts/20242.txt")), "b\r\n");
  EXPECT_EQ(readBytes(t.file("parts/20243.txt")), "c\r\n");
  EXPECT_EQ(readBytes(t.file("parts/202412.txt")), "old 12\r\n\n\r\n");
  EXPECT_EQ(readBytes(t.file("parts/202401.txt")), "not a part\r\n");
  EXPECT_EQ(QDir(t.file("parts")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 13);
}

TEST(Cut, SourceThatIsItsOwnFirstPartIsReadToItsEndFirst) {
  test::TestFolder t;
  // Larger than the reader's buffer, so that appending part 1 while still reading would be
  // read back as more text.
  QByteArray text;
  for (int i = 0; text.size() < (3 << 20); ++i) text += "line " + QByteArray::number(i) + "\r\n";
  const QString src = t.write("book1.txt", text);
  const qsizetype n = 2'000'000;
  const CutResult r = cutFile({src, t.path(), QString::number(n), "book"});
  ASSERT_EQ(r.outcome, Outcome::Done) << message(r).toStdString();
  EXPECT_EQ(r.parts, 2);
  EXPECT_EQ(readBytes(t.file("book1.txt")), text + text.left(n) + "\r\n");
  EXPECT_EQ(readBytes(t.file("book2.txt")), text.mid(n) + "\r\n");
}

TEST(Cut, PartsCarryTheSourceBytesAndRebuildIt) {
  for (const test::OddText& odd : test::oddTexts()) {
    const QString whole = cp936::decode(odd.bytes);
    // Counted as lines each followed by CR LF: lone CR and LF, and a missing last line end, count 2.
    const qint64 counted = test::charactersOfLines(odd.bytes) + (odd.bytes.endsWith('\r') || odd.bytes.endsWith('\n') ? 0 : 2);
    const bool large = odd.bytes.size() > (1 << 20);
    for (const qint64 n : large ? QList<qint64>{100'000, 333'333} : QList<qint64>{1, 2, 3, 7, 64}) {
      const std::string what = odd.name.toStdString() + " n=" + std::to_string(n);
      test::TestFolder t;
      const QString src = t.write("src.txt", odd.bytes);
      const CutResult r = cutFile({src, t.file("parts"), QString::number(n), "p"});
      if (counted <= n) {
        EXPECT_EQ(r.outcome, Outcome::TooShort) << what;
        continue;
      }
      QDir().mkpath(t.file("parts"));
      const CutResult made = cutFile({src, t.file("parts"), QString::number(n), "p"});
      ASSERT_EQ(made.outcome, Outcome::Done) << what << " " << message(made).toStdString();
      EXPECT_EQ(made.parts, (counted + n - 1) / n) << what;
      QByteArray joined;
      QString decoded;
      for (int k = 1; k <= made.parts; ++k) {
        const QByteArray part = test::withoutFinalCrLf(readBytes(partPath(t.file("parts"), "p", k)));
        joined += part;
        decoded += cp936::decode(part);  // a part that split a character would decode otherwise
      }
      EXPECT_EQ(joined, odd.bytes) << what;
      EXPECT_EQ(decoded, whole) << what;
      EXPECT_EQ(filesIn(t.file("parts")).size(), made.parts) << what;
    }
  }
}

TEST(Cut, EveryLineEndCountsTwoAndKeepsItsOwnBytes) {
  // The CR of the counted CR LF stands for a lone CR, its LF for a lone LF; a last line without
  // a line end still counts 2, with no bytes.
  struct Case {
    QByteArray source;
    QList<QByteArray> parts;  // each without the CR LF every part file ends with
  } cases[] = {
      {"a\nb", {"a", "\nb", ""}},
      {"a\rb", {"a\r", "b", ""}},
      {"a\r\nb\r\n", {"a\r", "\nb", "\r\n"}},
      {"ab\n\xD6\xD0\xCE", {"ab", "\n", "\xD6\xD0\xCE", ""}},  // a lead byte without its trail counts 1
  };
  for (const Case& c : cases) {
    test::TestFolder t;
    const CutResult r = cutFile({t.write("src.txt", c.source), t.path(), "2", "p"});
    ASSERT_EQ(r.outcome, Outcome::Done) << c.source.toStdString();
    QList<QByteArray> parts;
    for (int k = 1; k <= r.parts; ++k) parts << readBytes(t.file(QString("p%1.txt").arg(k))).chopped(2);
    EXPECT_EQ(parts, c.parts) << c.source.toStdString();
  }
}

// The disk fills up at part k of 5, each part file holding an older text: every part file stays
// byte for byte as it was and no temporary file is left; once there is room again, the same cut
// appends exactly one copy of each part. The 64 KiB disk holds 16 pages: each older part takes
// one, each new part (older text and about 6,000 bytes) two, and a filler takes the rest but
// 2k - 1: room for k - 1 parts, not for k. Without a filler all five fit.
TEST(Cut, AFullDiskAtAnyPartChangesNoPartFile) {
  constexpr int kParts = 5, kChars = 6000;
  QByteArray text;
  for (int k = 1; k <= kParts; ++k) text += QByteArray(kChars - 2, char('a' + k)) + "\r\n";
  for (int failingPart = 0; failingPart <= kParts; ++failingPart) {  // 0: it fits
    const std::string what = "part " + std::to_string(failingPart);
    test::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNotMounted().toStdString();
    test::TestFolder t;
    const QString src = t.write("src.txt", text);
    QByteArray older[kParts + 1];
    for (int k = 1; k <= kParts; ++k) {
      older[k] = "older " + QByteArray::number(k) + "\r\n";
      ASSERT_TRUE(replaceFile(disk.file(QString("b%1.txt").arg(k)), older[k])) << what;
    }
    if (failingPart > 0) {
      ASSERT_TRUE(replaceFile(disk.file(".filler"), QByteArray((12 - 2 * failingPart) * 4096, 'f'))) << what;
    }
    const auto before = test::treeBytes(disk.path());

    CutResult r = cutFile({src, disk.path(), QString::number(kChars), "b"});
    if (failingPart > 0) {
      EXPECT_EQ(r.outcome, Outcome::Unwritable) << what;
      EXPECT_EQ(r.parts, 0) << what;
      EXPECT_EQ(message(r), QString::fromUtf8("无法写入文件：%1\n%2\n所有分割文件都保持原样，没有改动")
                                .arg(disk.file(QString("b%1.txt").arg(failingPart)), QString::fromLocal8Bit(strerror(ENOSPC))))
          << what;
      EXPECT_EQ(test::treeBytes(disk.path()), before) << what;
      ASSERT_TRUE(QFile::remove(disk.file(".filler"))) << what;
      r = cutFile({src, disk.path(), QString::number(kChars), "b"});
    }
    ASSERT_EQ(r.outcome, Outcome::Done) << what << " " << message(r).toStdString();
    EXPECT_EQ(r.parts, kParts) << what;
    for (int k = 1; k <= kParts; ++k) {
      EXPECT_EQ(readBytes(disk.file(QString("b%1.txt").arg(k))), older[k] + text.mid((k - 1) * kChars, kChars) + "\r\n")
          << what << " b" << k;
    }
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), kParts) << what;
  }
}

// A part file that cannot be replaced once every part is complete (an immutable file, which not
// even root may rename over): the parts renamed before it are put back, the older part 1 and the
// missing part 2 as they were, and a second try once it can be replaced appends one copy.
TEST(Cut, APartThatCannotBeRenamedOverPutsBackThePartsBeforeIt) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcdefghij\r\n");  // 12 characters: 4 parts of 3
  const QString dir = t.file("parts");
  t.write("parts/b1.txt", "old 1\r\n");
  t.write("parts/b3.txt", "old 3\r\n");
  auto immutable = std::make_unique<test::Immutable>(t.file("parts/b3.txt"));
  if (!immutable->set()) GTEST_SKIP() << "this file system cannot make a file immutable";
  const auto before = test::treeBytes(dir);
  const CutResult r = cutFile({src, dir, "3", "b"});
  const auto after = test::treeBytes(dir);
  immutable.reset();
  EXPECT_EQ(r.outcome, Outcome::Unwritable);
  EXPECT_EQ(r.file, t.file("parts/b3.txt"));
  EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(EPERM)));
  EXPECT_EQ(r.notRestored, 0);
  EXPECT_EQ(after, before);

  ASSERT_EQ(cutFile({src, dir, "3", "b"}).outcome, Outcome::Done);
  EXPECT_EQ(readBytes(t.file("parts/b1.txt")), "old 1\r\nabc\r\n");
  EXPECT_EQ(readBytes(t.file("parts/b2.txt")), "def\r\n");
  EXPECT_EQ(readBytes(t.file("parts/b3.txt")), "old 3\r\nghi\r\n");
  EXPECT_EQ(readBytes(t.file("parts/b4.txt")), "j\r\n\r\n");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);
}

// A part's name that is a link: the file it names gets the part (appended to when there, made
// when not), its temporary in that file's folder, and the link stays; a link that cannot be
// followed to a file is refused before any part file changes.
TEST(Cut, APartNameThatIsALinkAppendsToTheFileItNames) {
  struct Row {
    const char* what;
    QByteArray to;       // the link at parts/b2.txt holds this
    const char* real;    // the file it leads to, below the test folder ("" when refused)
    QString error;       // the refusal's second line ("" when done)
  };
  test::TestFolder t;
  const Row rows[] = {
      {"into another folder, relative", "../there/real.txt", "there/real.txt", ""},
      {"absolute, through a second link", QFile::encodeName(t.file("there/hop.txt")), "there/real.txt", ""},
      {"to a file not made yet", "../there/new.txt", "there/new.txt", ""},
      {"into a folder that does not exist", "../gone/new.txt", "",
       QString::fromUtf8("链接指向的文件夹不存在：%1").arg(t.file("parts/../gone"))},
      {"in a loop", "b2.txt", "", QString::fromLocal8Bit(strerror(ELOOP))},
      {"to a folder", "../there", "", QString::fromLocal8Bit(strerror(EISDIR))},
      // Both parts would replace one file, the later losing the earlier's text.
      {"to part 1's name", "b1.txt", "",
       QString::fromUtf8("%1 和 %2 是同一个文件").arg(t.file("parts/b1.txt"), t.file("parts/b2.txt"))},
      {"to part 3's name, through the other folder", QFile::encodeName(t.file("there/../parts/b3.txt")), "",
       QString::fromUtf8("%1 和 %2 是同一个文件").arg(t.file("parts/b2.txt"), t.file("parts/b3.txt"))},
  };
  for (const Row& row : rows) {
    const QString parts = t.file("parts"), there = t.file("there");
    QDir(parts).removeRecursively();
    QDir(there).removeRecursively();
    const QString src = t.write("src.txt", "abcdefg\r\n");  // 3 parts of 3
    t.write("parts/b1.txt", "old 1\r\n");
    t.write("there/real.txt", "old 2\r\n");
    ASSERT_TRUE(QFile::link(t.file("there/real.txt"), t.file("there/hop.txt")));
    ASSERT_EQ(::symlink(row.to.constData(), QFile::encodeName(t.file("parts/b2.txt")).constData()), 0) << row.what;
    const auto beforeParts = test::treeBytes(parts), beforeThere = test::treeBytes(there);

    const CutResult r = cutFile({src, parts, "3", "b"});
    EXPECT_TRUE(QFileInfo(t.file("parts/b2.txt")).isSymLink()) << row.what;
    if (!row.error.isEmpty()) {
      EXPECT_EQ(r.outcome, Outcome::Unwritable) << row.what;
      EXPECT_EQ(message(r), QString::fromUtf8("无法写入文件：%1\n%2\n所有分割文件都保持原样，没有改动")
                                .arg(t.file("parts/b2.txt"), row.error))
          << row.what;
      EXPECT_EQ(test::treeBytes(parts), beforeParts) << row.what;
      EXPECT_EQ(test::treeBytes(there), beforeThere) << row.what;
      continue;
    }
    ASSERT_EQ(r.outcome, Outcome::Done) << row.what << " " << message(r).toStdString();
    const QByteArray older = QString(row.real).endsWith("real.txt") ? "old 2\r\n" : "";
    EXPECT_EQ(readBytes(t.file(row.real)), older + "def\r\n") << row.what;
    EXPECT_EQ(readBytes(t.file("parts/b1.txt")), "old 1\r\nabc\r\n") << row.what;
    EXPECT_EQ(readBytes(t.file("parts/b3.txt")), "g\r\n\r\n") << row.what;
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    EXPECT_EQ(QDir(parts).entryList(all, QDir::Name), (QStringList{"b1.txt", "b2.txt", "b3.txt"})) << row.what;
    QStringList inThere{"hop.txt", "real.txt", QFileInfo(row.real).fileName()};
    inThere.removeDuplicates();
    inThere.sort();
    EXPECT_EQ(QDir(there).entryList(all, QDir::Name), inThere) << row.what;
  }
}

// A failed rename after a linked part took its new bytes: the file the link names is put back.
TEST(Cut, APartThatCannotBeRenamedOverPutsBackTheFileALinkNamed) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcdefg\r\n");  // 3 parts of 3
  const QString dir = t.file("parts");
  t.write("there/real.txt", "old 1\r\n");
  t.write("parts/b2.txt", "old 2\r\n");
  ASSERT_TRUE(QFile::link(t.file("there/real.txt"), t.file("parts/b1.txt")));
  auto immutable = std::make_unique<test::Immutable>(t.file("parts/b2.txt"));
  if (!immutable->set()) GTEST_SKIP() << "this file system cannot make a file immutable";
  const auto before = test::treeBytes(t.path());
  const CutResult r = cutFile({src, dir, "3", "b"});
  const auto after = test::treeBytes(t.path());
  immutable.reset();
  EXPECT_EQ(r.outcome, Outcome::Unwritable);
  EXPECT_EQ(r.file, t.file("parts/b2.txt"));
  EXPECT_EQ(r.notRestored, 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(QDir(t.file("there")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"real.txt"});
}

// Parts are made a little ahead of the text: names beyond the last part (an older file, a
// folder that could not be replaced) are neither changed nor reported, and no temporary stays.
TEST(Cut, NamesBeyondTheLastPartAreLeftAsTheyWere) {
  for (const int parts : {2, 3, 20}) {
    test::TestFolder t;
    const std::string what = std::to_string(parts) + " parts";
    const QString src = t.write("src.txt", QByteArray(parts * 3 - 2, 'x'));  // with its line end
    const QString dir = t.file("parts");
    for (int k = parts + 1; k <= parts + 40; ++k) {
      if (k % 2) t.write(QString("parts/b%1.txt").arg(k), "older\r\n");
      else ASSERT_TRUE(QDir().mkpath(t.file(QString("parts/b%1.txt").arg(k)))) << what;
    }
    const auto before = test::treeBytes(dir);
    const CutResult r = cutFile({src, dir, "3", "b"});
    ASSERT_EQ(r.outcome, Outcome::Done) << what << " " << message(r).toStdString();
    EXPECT_EQ(r.parts, parts) << what;
    auto after = test::treeBytes(dir);
    for (int k = 1; k <= parts; ++k) EXPECT_EQ(after.take(QString("b%1.txt").arg(k)), k < parts ? "xxx\r\n" : "x\r\n") << what;
    EXPECT_EQ(after, before) << what;
  }
}

// Parts are closed as they are completed: a cut into many more parts than the process may
// hold open files succeeds, also where every part made ahead holds its older file open too.
TEST(Cut, ManyMorePartsThanOpenFilesAllowed) {
  for (const bool older : {false, true}) {
    const std::string what = older ? "over older parts" : "new parts";
    test::TestFolder t;
    const QString src = t.write("src.txt", QByteArray(600, 'x'));  // with its line end 602
    if (older)
      for (int k = 1; k <= 201; ++k) t.write(QString("p%1.txt").arg(k), "old\r\n");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const CutResult r = cutFile({src, t.file("."), "3", "p"});
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(r.outcome, Outcome::Done) << what << " " << message(r).toStdString();
    EXPECT_EQ(r.parts, 201) << what;
    const QByteArray before = older ? "old\r\n" : "";
    EXPECT_EQ(readBytes(t.file("p1.txt")), before + "xxx\r\n") << what;
    EXPECT_EQ(readBytes(t.file("p200.txt")), before + "xxx\r\n") << what;
    EXPECT_EQ(readBytes(t.file("p201.txt")), before + "\r\n") << what;  // the missing line end counts, without bytes
    EXPECT_EQ(QDir(t.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 202) << what;
  }
}

TEST(Cut, ALongTextOfOnePartIsRefusedEvenWhereItCouldNotBeWritten) {
  // More than the piece a part is written in, but no more characters than a part holds.
  test::TestFolder t;
  const QString src = t.write("src.txt", QByteArray(3 << 20, 'a'));
  for (const QString& folder : {t.file("nowhere"), t.path()}) {
    const CutResult r = cutFile({src, folder, QString::number(3 << 21), "p"});
    EXPECT_EQ(r.outcome, Outcome::TooShort) << folder.toStdString();
  }
  EXPECT_EQ(QDir(t.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"src.txt"});
  const CutResult r = cutFile({src, t.file("nowhere"), QString::number(2 << 20), "p"});
  EXPECT_EQ(r.outcome, Outcome::Unwritable);
  EXPECT_EQ(r.file, t.file("nowhere/p1.txt"));
  EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(ENOENT)));
}

TEST(Cut, PartNamesUpToTheLongestTheFileSystemAllows) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcdef\r\n");
  for (int length = 249; length <= 256; ++length) {
    const QString base(length - 5, QChar(u'n'));  // then "1.txt"
    QDir(t.file("parts")).removeRecursively();
    QDir().mkpath(t.file("parts"));
    const CutResult r = cutFile({src, t.file("parts"), "4", base});
    if (length > 255) {
      EXPECT_EQ(r.outcome, Outcome::Unwritable) << length;
      EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(ENAMETOOLONG))) << length;
      EXPECT_TRUE(filesIn(t.file("parts")).isEmpty()) << length;
      continue;
    }
    ASSERT_EQ(r.outcome, Outcome::Done) << length << " " << message(r).toStdString();
    EXPECT_EQ(readBytes(partPath(t.file("parts"), base, 1)), "abcd\r\n") << length;
    EXPECT_EQ(readBytes(partPath(t.file("parts"), base, 2)), "ef\r\n\r\n") << length;
  }
}

TEST(Cut, ALineLongerThanTheReadBufferIsCutAtCharacters) {
  test::TestFolder t;
  // 3 MiB of two-byte characters without a line end, one ASCII byte in front so that pairs lie
  // across every 1 MiB read.
  const QByteArray text = "a" + QByteArray("\xB0\xA1").repeated(3 << 19);
  const QString src = t.write("src.txt", text);
  const qint64 chars = 1 + (3 << 19) + 2;
  const qint64 n = 700'001;
  const CutResult r = cutFile({src, t.path(), QString::number(n), "p"});
  ASSERT_EQ(r.outcome, Outcome::Done) << message(r).toStdString();
  EXPECT_EQ(r.parts, (chars + n - 1) / n);
  QByteArray joined;
  for (int k = 1; k <= r.parts; ++k) {
    const QByteArray part = test::withoutFinalCrLf(readBytes(partPath(t.path(), "p", k)));
    if (k < r.parts) {
      EXPECT_EQ(cp936::countChars(part), n) << k;
    }
    joined += part;
  }
  EXPECT_EQ(joined, text);
}

TEST(Cut, BrowseButtonsFillTheBoxes) {
  test::ScriptedDesktop d;
  Window win;
  EXPECT_EQ(win.box("TxtNum")->text(), "500");
  d.files << QStringList{"/f/a.txt"} << QStringList{};
  win.click("BrowTxtCom");
  win.box("TextFileName")->setText("typed");
  win.click("BrowTxtCom");  // cancelled: the name picked before comes back
  EXPECT_EQ(win.box("TextFileName")->text(), "/f/a.txt");
  d.folders << "/f/out" << "";
  win.click("browCom");
  win.click("browCom");  // cancelled: unchanged
  EXPECT_EQ(win.box("TxtDir")->text(), "/f/out");
  EXPECT_EQ(d.pickerTitles, (QStringList{"选择要切割的txt格式文件", "选择要切割的txt格式文件",
                                         "选择txt文件所在目录", "选择txt文件所在目录"}));
  EXPECT_TRUE(d.messages.isEmpty());
  for (const char* label : {"Label1", "Label2", "Label3", "Label4"})
    EXPECT_NE(win.w.findChild<QLabel*>(label)->buddy(), nullptr) << label;
  EXPECT_EQ(win.w.findChild<QLabel*>("Label4")->buddy(), win.box("TxtNum"));
}

// A double click on 切割 gives two presses; the cut is quick, so the second arrives after it
// ended. Only a press a double-click interval after the one that started the last cut cuts
// again (appending, as every cut does). The focus stays on 切割 throughout.
TEST(Cut, TheSecondPressOfADoubleClickCutsNothingEvenAfterTheCutEnded) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  test::PressClock clock;
  const QString src = t.write("src.txt", "abcd\r\n");
  Window win;
  win.fill(src, t.path(), "4", "p");
  auto* cut = win.w.findChild<QPushButton*>("CutCom");
  win.w.show();
  cut->setFocus();

  win.mouseClick("CutCom");
  clock.passAlmostADoubleClick();
  win.mouseClick("CutCom");
  EXPECT_EQ(readBytes(t.file("p1.txt")), "abcd\r\n");
  EXPECT_EQ(readBytes(t.file("p2.txt")), "\r\n\r\n");
  EXPECT_EQ(win.w.focusWidget(), cut);
  EXPECT_TRUE(cut->isEnabled());

  clock.passADoubleClick();
  win.mouseClick("CutCom");
  EXPECT_EQ(readBytes(t.file("p1.txt")), "abcd\r\nabcd\r\n");
  EXPECT_TRUE(d.messages.isEmpty()) << d.texts().join('|').toStdString();

}

// While a cut runs (here: its message is open) no other control has the focus; afterwards 切割
// has it again. Opening a picker is not held back: two quick presses open two pickers.
TEST(Cut, TheFocusStaysWhereTheUserLeftItAndPickersAreNotHeldBack) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  test::PressClock clock;
  Window win;
  win.fill(t.write("src.txt", "ab\r\n"), t.path(), "500", "p");  // too short: refused with a message
  auto* cut = win.w.findChild<QPushButton*>("CutCom");
  win.w.show();
  cut->setFocus();
  QWidget* focusWhileOpen = cut;
  d.onMessage = [&](const test::ShownMessage&) { focusWhileOpen = win.w.focusWidget(); };
  win.click("CutCom");
  ASSERT_EQ(d.messages.size(), 1);
  EXPECT_TRUE(focusWhileOpen == &win.w || focusWhileOpen == cut)
      << (focusWhileOpen ? focusWhileOpen->objectName().toStdString() : "none");
  EXPECT_EQ(win.w.focusWidget(), cut);

  d.files << QStringList{"/f/a.txt"} << QStringList{"/f/b.txt"};
  win.click("BrowTxtCom");
  win.click("BrowTxtCom");
  EXPECT_EQ(d.pickerTitles.size(), 2);
  EXPECT_EQ(win.box("TextFileName")->text(), "/f/b.txt");
}

// An older part that cannot be read (here the kernel answers every read with an I/O error) fails
// the cut: going on would drop the older text from the part.
TEST(Cut, AnOlderPartThatCannotBeReadFailsTheCut) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcdefg\r\n");  // 3 parts of 3
  t.write("parts/b1.txt", "old 1\r\n");
  const QString unreadable = t.write("parts/b2.txt", "");
  if (::mount("/proc/self/mem", QFile::encodeName(unreadable).constData(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot mount here: " << strerror(errno);
  const CutResult r = cutFile({src, t.file("parts"), "3", "b"});
  const QStringList after = QDir(t.file("parts")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  ::umount2(QFile::encodeName(unreadable).constData(), MNT_DETACH);
  EXPECT_EQ(r.outcome, Outcome::Unwritable);
  EXPECT_EQ(message(r), QString::fromUtf8("无法写入文件：%1\n%2\n所有分割文件都保持原样，没有改动")
                            .arg(unreadable, QString::fromLocal8Bit(strerror(EIO))));
  EXPECT_EQ(after, (QStringList{"b1.txt", "b2.txt"}));
  EXPECT_EQ(readBytes(t.file("parts/b1.txt")), "old 1\r\n");
}

// A file made at a new part's name after the folder was looked at is not replaced: the cut
// fails there and every part file is as it was.
TEST(Cut, AFileMadeAtANewPartsNameMeanwhileIsNotReplaced) {
  test::TestFolder t;
  const QString dir = t.file("parts");
  t.write("parts/b1.txt", "old 1\r\n");
  PartFiles files(dir, "b");
  for (const char* part : {"abc\r\n", "def\r\n", "g\r\n\r\n"}) {
    ASSERT_TRUE(files.start());
    ASSERT_TRUE(files.write(part, qint64(strlen(part))));
    ASSERT_TRUE(files.end());
  }
  t.write("parts/b2.txt", "made meanwhile");
  const WriteResult r = files.commit();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(EEXIST)));
  EXPECT_EQ(files.failedPart(), 2);
  EXPECT_EQ(files.notRestored(), 0);
  EXPECT_EQ(readBytes(t.file("parts/b1.txt")), "old 1\r\n");
  EXPECT_EQ(readBytes(t.file("parts/b2.txt")), "made meanwhile");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), (QStringList{"b1.txt", "b2.txt"}));
}

// What a cut promises is on the disk before any part takes its name: each temporary synced, or
// the file system once, before the renames; the folder's entries after the last.
TEST(Cut, ThePartsAreOnTheDiskBeforeTheirRenamesAndTheFolderAfter) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcdefg\r\n");  // 3 parts of 3
  t.write("parts/b1.txt", "old 1\r\n");
  const std::string dir = QFile::encodeName(QFileInfo(t.file("parts")).canonicalFilePath()).toStdString();
  const int calls = test::countKillPoints([&] { cutFile({src, t.file("parts"), "3", "b"}); });
  ASSERT_GT(calls, 0);
  std::vector<std::string> names;
  for (int n = 1; n <= calls; ++n) names.push_back(test::killPointName(n));
  const auto joined = [&] {
    std::string all;
    for (const std::string& n : names) all += n + "\n";
    return all;
  };
  const auto synced = [&](size_t before, const std::string& temp) {
    for (size_t i = 0; i < before; ++i)
      if (names[i] == "syncfs " + dir || names[i] == "fsync " + temp) return true;
    return false;
  };
  size_t lastRename = 0;
  std::set<int> renamed;  // a rename the file system refuses is tried again without flags
  for (size_t i = 0; i < names.size(); ++i) {
    for (int k = 1; k <= 3; ++k) {
      const std::string to = " " + dir + "/b" + std::to_string(k) + ".txt";
      if (names[i].rfind("rename ", 0) != 0 || names[i].size() < to.size() ||
          names[i].compare(names[i].size() - to.size(), to.size(), to) != 0)
        continue;
      renamed.insert(k);
      lastRename = i;
      const std::string temp = names[i].substr(7, names[i].size() - to.size() - 7);
      EXPECT_TRUE(synced(i, temp)) << "b" << k << " renamed before it was synced:\n" << joined();
    }
  }
  EXPECT_EQ(renamed, (std::set<int>{1, 2, 3})) << joined();
  bool folderAfter = false;
  for (size_t i = lastRename + 1; i < names.size(); ++i) folderAfter = folderAfter || names[i] == "fsync " + dir;
  EXPECT_TRUE(folderAfter) << "the folder is not synced after the renames:\n" << joined();
}

// A part appended to keeps its older file's permission bits, owner and group; a part nobody may
// write is the user's word that it stays: the cut is refused before any part file changes.
TEST(Cut, APartKeepsItsFilesModeAndAReadOnlyPartIsNotReplaced) {
  struct Row {
    mode_t mode;
    bool refused;
  } rows[] = {{0600, false}, {0755, false}, {0640, false}, {0444, true}, {0555, true}};
  for (const Row& row : rows) {
    const std::string what = "mode " + std::to_string(row.mode);
    test::TestFolder t;
    const QString src = t.write("src.txt", "abcdefg\r\n");  // 3 parts of 3
    const QString part = t.write("parts/b2.txt", "old 2\r\n");
    const QByteArray path = QFile::encodeName(part);
    ASSERT_EQ(::chown(path.constData(), 1234, 2345), 0) << what;
    ASSERT_EQ(::chmod(path.constData(), row.mode), 0) << what;
    const auto before = test::treeBytes(t.file("parts"));
    const CutResult r = cutFile({src, t.file("parts"), "3", "b"});
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0) << what;
    EXPECT_EQ(st.st_mode & 07777, row.mode) << what;
    EXPECT_EQ(st.st_uid, 1234u) << what;
    EXPECT_EQ(st.st_gid, 2345u) << what;
    if (row.refused) {
      EXPECT_EQ(message(r), QString::fromUtf8("无法写入文件：%1\n%1 是只读文件，不会被替换\n所有分割文件都保持原样，没有改动").arg(part))
          << what;
      EXPECT_EQ(test::treeBytes(t.file("parts")), before) << what;
      EXPECT_EQ(filesIn(t.file("parts")), QStringList{"b2.txt"}) << what;
      continue;
    }
    ASSERT_EQ(r.outcome, Outcome::Done) << what << " " << message(r).toStdString();
    EXPECT_EQ(readBytes(part), "old 2\r\ndef\r\n") << what;
    ASSERT_EQ(::stat(QFile::encodeName(t.file("parts/b1.txt")).constData(), &st), 0) << what;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << what;  // a new part: as the umask gives
  }
}

// A cut killed just before any of its file calls (a crash, a kill, a pulled card): the next cut
// into the folder first finishes it (killed once its renames were recorded) or undoes it (killed
// before), so that every part is wholly older or wholly newer, nothing hidden is left in the
// parts' folder or in one a part's link leads into, and that next cut appends its text once.
TEST(Cut, AKillAtAnyPointIsPutRightByTheNextCut) {
  test::TestFolder t;
  const QString src = t.write("src.txt", "abcdefghijklm\r\n");  // 15 characters: 5 parts of 3
  const QString dir = t.file("parts"), there = t.file("there");
  QList<QByteArray> fresh;  // each part's own bytes, from a cut into an empty folder
  QDir().mkpath(t.file("fresh"));
  ASSERT_EQ(cutFile({src, t.file("fresh"), "3", "b"}).outcome, Outcome::Done);
  for (int k = 1; k <= 5; ++k) fresh << readBytes(t.file(QString("fresh/b%1.txt").arg(k)));
  // Parts 1 and 3 older files, 2 and 4 new, 5 a link into another folder.
  const QString files[] = {"parts/b1.txt", "parts/b2.txt", "parts/b3.txt", "parts/b4.txt", "there/five.txt"};
  const QByteArray older[] = {"old 1\r\n", "", "old 3\r\n", "", "old 5\r\n"};
  const auto prepare = [&] {
    QDir(dir).removeRecursively();
    QDir(there).removeRecursively();
    QDir().mkpath(dir);
    QDir().mkpath(there);
    for (int k = 0; k < 5; ++k)
      if (!older[k].isEmpty()) t.write(files[k], older[k]);
    return ::symlink("../there/five.txt", QFile::encodeName(t.file("parts/b5.txt")).constData()) == 0;
  };
  const auto cut = [&] { cutFile({src, dir, "3", "b"}); };
  const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
  ASSERT_TRUE(prepare());
  const int points = test::countKillPoints(cut);
  ASSERT_GT(points, 5);
  int undone = 0, finished = 0;
  for (int n = 1; n <= points; ++n) {
    const std::string what = "killed before " + std::to_string(n) + ": " + test::killPointName(n);
    ASSERT_TRUE(prepare()) << what;
    ASSERT_TRUE(test::runKilledAt(n, cut)) << what;
    const CutResult r = cutFile({src, dir, "3", "b"});
    ASSERT_EQ(r.outcome, Outcome::Done) << what << " " << message(r).toStdString();
    // Appended to by the killed cut too (finished), or by the next one only (undone).
    const int copies = readBytes(t.file(files[0])) == older[0] + fresh[0] + fresh[0] ? 2 : 1;
    (copies == 2 ? finished : undone) += 1;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(readBytes(t.file(files[k])), older[k] + fresh[k].repeated(copies)) << what << " part " << k + 1;
    EXPECT_EQ(QDir(dir).entryList(all, QDir::Name), (QStringList{"b1.txt", "b2.txt", "b3.txt", "b4.txt", "b5.txt"})) << what;
    EXPECT_EQ(QDir(there).entryList(all, QDir::Name), QStringList{"five.txt"}) << what;
  }
  EXPECT_GT(undone, 0);
  EXPECT_GT(finished, 0);
}
