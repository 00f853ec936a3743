/*
 * Tests the txt merge: mergeFiles appends each listed file's text to a target file, turning every
 * line end into CRLF and adding an empty line after each file, and MergeWindow drives the same
 * merge from its list and buttons. A test::ScriptedDesktop stands in for the pickers and message
 * boxes: answers pushed into d.folders and d.files before a click are what the next pickers
 * return, and the pickers' titles, save requests and messages are recorded for checking. A
 * test::TestFolder holds each test's files. The window is reached through the Window helper, which
 * finds its widgets by object name.
 */
#include "tools/merge/merge.h"
#include "tools/merge/mergewindow.h"

#include "support/killpoints.h"
#include "support/pressclock.h"
#include "support/scripteddesktop.h"
#include "support/smalldisk.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace qelda;
using namespace qelda::merge;
using test::readBytes;

namespace {

// Wraps each path with ListedFile::fromPath, so mergeFiles can be called directly, without a
// window.
QList<ListedFile> listed(const QStringList& paths) {
  QList<ListedFile> files;
  for (const QString& p : paths) files << ListedFile::fromPath(p);
  return files;
}

// The object names used here ("List1", "CreateCom", "UpCom" …) must match the window's own;
// findChild gives null for an unknown name.
struct Window {
  MergeWindow w;
  QListWidget* list() { return w.findChild<QListWidget*>("List1"); }
  // QAbstractButton::click triggers the button with no mouse press, so it is not subject to the
  // double-click timing that mouseClick meets.
  void click(const char* name) { w.findChild<QPushButton*>(name)->click(); }
  // A mouse click in the middle of the button, as a user's.
  void mouseClick(const char* name) { QTest::mouseClick(w.findChild<QPushButton*>(name), Qt::LeftButton); }
  // With selected at -1 no row is made current; setCurrentRow also selects the row, which is what
  // the commands check.
  void fill(const QStringList& entries, int selected) {
    list()->clear();
    list()->addItems(entries);
    if (selected >= 0) list()->setCurrentRow(selected);
  }
};

}  // namespace

// Only .txt names are listed, in any letter case (B.TXT), and a folder named folder.txt is left
// out, as is notes.md.
TEST(Merge, FolderListThenMergeGivesEachFileWithAnEmptyLineAfterIt) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  t.write("in/a.txt", "x\r\ny\r\n");
  t.write("in/B.TXT", "z\r\n");
  t.write("in/notes.md", "not listed\r\n");
  QDir().mkpath(t.file("in/folder.txt"));  // a folder, not a file
  Window win;
  d.folders << t.file("in");
  win.click("DirCom");
  EXPECT_EQ(d.pickerTitles.value(0), "选择txt文件所在目录");
  ASSERT_EQ(win.w.entries(), (QStringList{t.file("in/a.txt"), t.file("in/B.TXT")}));

  d.files << QStringList{t.file("out.txt")};
  win.click("CreateCom");
  EXPECT_TRUE(d.messages.isEmpty()) << d.texts().join('|').toStdString();
  EXPECT_EQ(d.pickerTitles.value(1), "选择合并的txt格式文件保存地址");
  // Each file is followed by one empty line: "x\r\ny\r\n" + "\r\n" + "z\r\n" + "\r\n".
  EXPECT_EQ(readBytes(t.file("out.txt")), QByteArray("x\r\ny\r\n\r\nz\r\n\r\n"));
  // The merge appends: its save picker asks no question about replacing the chosen file.
  ASSERT_EQ(d.saveRequests.size(), 1);
  EXPECT_FALSE(d.saveRequests[0].confirmOverwrite);
  EXPECT_EQ(d.saveRequests[0].filter, "纯文本txt文件 (*.txt)");
}

// A double click on 合并文件: the second press arrives after the quick merge ended and merges
// nothing; a press a double-click interval later merges (appends) again. Moving an entry is not
// held back: 上升 pressed three times as quickly moves it three places.
TEST(Merge, TheSecondPressOfADoubleClickMergesNothingWhileMovesAllAct) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  test::PressClock clock;
  const QString a = t.write("a.txt", "a\r\n"), b = t.write("b.txt", "b\r\n"), c = t.write("c.txt", "c\r\n"),
                e = t.write("e.txt", "e\r\n");
  Window win;
  // Row 3 (e.txt) is selected, so three presses of UpCom move it from the last place to the first.
  win.fill({a, b, c, e}, 3);
  win.w.show();
  auto* merge = win.w.findChild<QPushButton*>("CreateCom");
  merge->setFocus();
  // Two save answers are queued, but saveRequests staying at 1 shows that the second press opened
  // no picker.
  d.files << QStringList{t.file("out.txt")} << QStringList{t.file("out.txt")};
  win.mouseClick("CreateCom");
  clock.passAlmostADoubleClick();
  win.mouseClick("CreateCom");
  EXPECT_EQ(readBytes(t.file("out.txt")), "a\r\n\r\nb\r\n\r\nc\r\n\r\ne\r\n\r\n");
  EXPECT_EQ(d.saveRequests.size(), 1);
  // The focus stays on the merge button after both presses.
  EXPECT_EQ(win.w.focusWidget(), merge);

  // click() is used here, so these presses move the entry without going through the double-click
  // timing.
  for (int i = 0; i < 3; ++i) win.click("UpCom");
  EXPECT_EQ(win.w.entries(), (QStringList{e, a, b, c}));
  EXPECT_TRUE(d.messages.isEmpty()) << d.texts().join('|').toStdString();

  clock.passADoubleClick();
  win.mouseClick("CreateCom");
  // The third press appends the new order e, a, b, c after the first merge's a, b, c, e.
  EXPECT_EQ(readBytes(t.file("out.txt")),
            "a\r\n\r\nb\r\n\r\nc\r\n\r\ne\r\n\r\ne\r\n\r\na\r\n\r\nb\r\n\r\nc\r\n\r\n");
}

// Names made on Windows (code page 936 bytes) and names beginning with a backslash are
// listed and merged as themselves, also after being moved.
TEST(Merge, ListedNamesAreMergedByTheirOwnBytes) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  const QString dir = t.file("in");
  // The file's content is the GBK bytes of a Chinese line, and its name is the GBK bytes of a
  // Chinese name.
  const QByteArray chapter = test::gbk(QString::fromUtf8("第一行"));
  test::writeRawName(dir, test::gbk(QString::fromUtf8("第一章.txt")), chapter);
  test::writeRawName(dir, "\\x.txt", "backslash");
  test::writeRawName(dir, "x.txt", "plain");
  Window win;
  d.folders << dir;
  win.click("DirCom");
  // Backslash names stay as they are: the path ends "/\\x.txt", with no separator taken from the
  // backslash.
  ASSERT_EQ(win.w.entries(), (QStringList{dir + "/\\x.txt", dir + "/x.txt", dir + QString::fromUtf8("/第一章.txt")}));
  // Moving the third entry up gives the order \x.txt, the Chinese name, x.txt, which is the order
  // of the expected bytes.
  win.list()->setCurrentRow(2);
  win.click("UpCom");
  d.files << QStringList{t.file("out.txt")};
  win.click("CreateCom");
  EXPECT_TRUE(d.messages.isEmpty()) << d.texts().join('|').toStdString();
  EXPECT_EQ(readBytes(t.file("out.txt")), "backslash\r\n\r\n" + chapter + "\r\n\r\nplain\r\n\r\n");
}

TEST(Merge, AppendedTexts) {
  const QByteArray gbkLine = test::gbk(QString::fromUtf8("甲乙丙"));
  struct Case {
    const char* what;
    QList<QByteArray> sources;
    QByteArray target;  // existing content; "" = no file
    QByteArray expected;
  } cases[] = {
      {"existing target keeps its content", {"x\r\n"}, "old\r\n", "old\r\nx\r\n\r\n"},
      {"empty source gives one empty line", {"", "z\r\n"}, "", "\r\nz\r\n\r\n"},
      {"last line without line end", {"x\r\ny"}, "", "x\r\ny\r\n\r\n"},
      {"lone CR and lone LF end lines", {"a\rb\nc"}, "", "a\r\nb\r\nc\r\n\r\n"},
      {"same file twice", {"x\r\n", "@0"}, "", "x\r\n\r\nx\r\n\r\n"},
      {"code page bytes and invalid bytes kept", {gbkLine + "\xFF\x80\r\n"}, "", gbkLine + "\xFF\x80\r\n\r\n"},
  };
  for (const Case& c : cases) {
    test::TestFolder t;
    QStringList sources;
    for (int i = 0; i < c.sources.size(); ++i) {
      // "@0" stands for the first source's path listed again, not for a file holding those bytes.
      if (c.sources[i] == "@0") sources << sources[0];
      else sources << t.write(QString("s%1.txt").arg(i), c.sources[i]);
    }
    const QString target = t.file("out.txt");
    // An empty target in the table means no file is made, so the merge has to create it.
    if (!c.target.isEmpty()) t.write("out.txt", c.target);
    const MergeResult r = mergeFiles(listed(sources), target);
    EXPECT_TRUE(r.ok) << c.what;
    // merged counts list entries, so a path listed twice counts twice.
    EXPECT_EQ(r.merged, sources.size()) << c.what;
    EXPECT_EQ(readBytes(target), c.expected) << c.what;
  }
}

TEST(Merge, LargeSourceIsStreamedWhole) {
  test::TestFolder t;
  QByteArray text;
  // Builds a little over 3 MiB (3 << 20 = 3145728 bytes) of CRLF lines, each a number followed by
  // 0 to 299 'a's.
  for (int i = 0; text.size() < (3 << 20); ++i) text += QByteArray::number(i) + QByteArray(i % 300, 'a') + "\r\n";
  const QString src = t.write("big.txt", text);
  // ASSERT_TRUE requires the MergeResult to test as true when the merge succeeds.
  ASSERT_TRUE(mergeFiles(listed({src}), t.file("out.txt")));
  // The text already ends with CRLF, so only the empty line after the file is added.
  EXPECT_EQ(readBytes(t.file("out.txt")), text + "\r\n");
}

TEST(Merge, LinesLongerThanTheReadBufferKeepEveryByte) {
  constexpr qsizetype kMiB = 1 << 20;
  // The CR case puts a lone CR as the last byte of the first MiB and follows it with 'd', so it
  // has to end a line by itself and is not the first half of a CRLF.
  struct Case { const char* what; QByteArray source; QByteArray expected; } cases[] = {
      {"one line, no line end", QByteArray(3 * kMiB, 'q'), QByteArray(3 * kMiB, 'q') + "\r\n\r\n"},
      {"pairs across the reads", "a" + QByteArray("\xB0\xA1").repeated(kMiB + 7) + "\n",
       "a" + QByteArray("\xB0\xA1").repeated(kMiB + 7) + "\r\n\r\n"},
      {"CR at a read's end", QByteArray(kMiB - 1, 'c') + "\r" + QByteArray(2 * kMiB, 'd') + "\r\n",
       QByteArray(kMiB - 1, 'c') + "\r\n" + QByteArray(2 * kMiB, 'd') + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    test::TestFolder t;
    const QString src = t.write("long.txt", c.source);
    ASSERT_TRUE(mergeFiles(listed({src}), t.file("out.txt"))) << c.what;
    EXPECT_EQ(readBytes(t.file("out.txt")), c.expected) << c.what;
  }
}

TEST(Merge, TargetOfTheLongestNameTheFileSystemAllows) {
  test::TestFolder t;
  const QString src = t.write("a.txt", "x\r\n");
  // Lengths 249 to 255 count the whole file name: for 255 that is 251 'm's plus ".txt".
  for (int length = 249; length <= 255; ++length) {
    const QString target = t.file(QString(length - 4, QChar(u'm')) + ".txt");
    const MergeResult r = mergeFiles(listed({src}), target);
    ASSERT_TRUE(r.ok) << length << " " << r.error.toStdString();
    EXPECT_EQ(readBytes(target), "x\r\n\r\n") << length;
  }
}

TEST(Merge, TargetThatIsAlsoListedIsReadWholeBeforeItsTextIsAppended) {
  test::TestFolder t;
  const QString a = t.write("a.txt", "x\r\n");
  // Larger than any read buffer, so that reading while appending would never end; the file
  // size limit turns such a fault into a failed write instead of a full disk.
  QByteArray old;
  while (old.size() < (3 << 20)) old += "old line\r\n";
  // The target is listed second, between two copies of a.txt, so it is both read and written in
  // one merge.
  const QString target = t.write("t.txt", old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // A 64 MiB file size cap makes a merge that keeps reading what it appends fail with a write
  // error rather than grow without end.
  limit.rlim_cur = 64 << 20;
  setrlimit(RLIMIT_FSIZE, &limit);
  // By default SIGXFSZ ends the process when the cap is passed; with it ignored, the write fails
  // with EFBIG and the test can report the failure.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  const MergeResult r = mergeFiles(listed({a, target, a}), target);
  // The signal and the limit are restored before any ASSERT, which would return early and leave
  // them changed.
  std::signal(SIGXFSZ, oldHandler);
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  const QByteArray afterA = old + "x\r\n\r\n";
  // Worked through: after a.txt the target is old + "x\r\n\r\n" (afterA); all of afterA is then
  // appended plus its own empty line; then a.txt once more.
  EXPECT_EQ(readBytes(target), afterA + afterA + "\r\n" + "x\r\n\r\n");
}

// The merged text is written through to the disk (the target is often on a memory card) before
// the merge says it is done: its last file call syncs the target.
TEST(Merge, TheTargetIsOnTheDiskBeforeTheMergeIsDone) {
  test::TestFolder t;
  const QString a = t.write("a.txt", "x\r\n");
  const QString b = t.write("b.txt", "z\r\n");
  const QString target = t.write("t.txt", "old\r\n");
  // Counts the file calls the merge makes; the last counted one must be the fsync of the target
  // under its canonical path.
  const int calls = test::countKillPoints([&] { mergeFiles(listed({a, b}), target); });
  ASSERT_GT(calls, 0);
  EXPECT_EQ(std::string(test::killPointName(calls)),
            "fsync " + QFile::encodeName(QFileInfo(target).canonicalFilePath()).toStdString());
  EXPECT_EQ(readBytes(target), "old\r\nx\r\n\r\nz\r\n\r\n");
}

TEST(Merge, FailureStopsTheMergeAndKeepsWhatWasAppendedBefore) {
  test::TestFolder t;
  const QString a = t.write("a.txt", "x\r\n");
  const QString b = t.write("b.txt", "z\r\n");
  // A folder with a .txt name, for the case of a listed entry that cannot be read as a file.
  QDir().mkpath(t.file("dir.txt"));
  struct Case {
    QStringList sources;
    QString target;
    QString failed;
    QByteArray left;
  } cases[] = {
      {{a, t.file("missing.txt"), b}, t.file("o1.txt"), t.file("missing.txt"), "x\r\n\r\n"},
      {{a, t.file("dir.txt"), b}, t.file("o2.txt"), t.file("dir.txt"), "x\r\n\r\n"},
      {{a, b}, "/dev/full", "/dev/full", {}},
      {{a, b}, t.file("no/such/folder/o.txt"), t.file("no/such/folder/o.txt"), {}},
  };
  for (const Case& c : cases) {
    const MergeResult r = mergeFiles(listed(c.sources), c.target);
    EXPECT_FALSE(r.ok) << c.failed.toStdString();
    EXPECT_EQ(r.failedFile, c.failed);
    EXPECT_FALSE(r.error.isEmpty()) << c.failed.toStdString();
    // Only targets inside the test folder are read back; /dev/full is skipped.
    if (c.target.startsWith(t.path())) {
      EXPECT_EQ(readBytes(c.target), c.left) << c.failed.toStdString();
    }
  }

  // The window says how many files were appended and which one was not, the file and the reason.
  test::ScriptedDesktop d;
  Window win;
  // No row is selected: the merge works on the whole list and needs no selection.
  win.fill({a, t.file("missing.txt"), b}, -1);
  d.files << QStringList{t.file("o3.txt")};
  win.click("CreateCom");
  ASSERT_EQ(d.messages.size(), 1);
  // The message gives the count merged (1), the list's size (3), the 1-based place of the entry
  // that failed (2) and its path, then what failed and the system's reason for ENOENT.
  EXPECT_EQ(d.messages[0].text, "增加失败\n已合并 1 个文件（列表共 3 个），第 2 个没有合并：" + t.file("missing.txt") +
                                    "\n无法读取文件：" + t.file("missing.txt") + "\n" + QString::fromLocal8Bit(std::strerror(ENOENT)));
  EXPECT_EQ(d.messages[0].title, "");
  EXPECT_EQ(d.messages[0].icon, Icon::None);
  EXPECT_EQ(readBytes(t.file("o3.txt")), QByteArray("x\r\n\r\n"));
}

// A target that is not a regular file: a pipe with no reader (opening it for writing would wait
// for ever), a link to an endless device, a link to a pipe. Refused with the target's name
// before anything is written; the target stays what it was.
TEST(Merge, TargetThatIsNotARegularFileIsRefused) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  const QString a = t.write("a.txt", "x\r\n");
  // A FIFO with no reader; opening it for writing would block, so the merge has to refuse it
  // before opening it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(t.file("pipe.txt")).constData(), 0644), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", t.file("zero.txt")));
  ASSERT_TRUE(QFile::link(t.file("pipe.txt"), t.file("topipe.txt")));
  // A byte snapshot of the whole folder, checked at the end to show that no target was written to,
  // links and FIFO included.
  const auto before = test::treeBytes(t.path());
  for (const char* name : {"pipe.txt", "zero.txt", "topipe.txt"}) {
    const QString target = t.file(name);
    const MergeResult r = mergeFiles(listed({a, a}), target);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.failedFile, target) << name;
    EXPECT_EQ(r.error, "不是普通文件") << name;
    EXPECT_EQ(r.merged, 0) << name;

    // The desktop is shared by every iteration, so earlier messages are cleared before the
    // window's run is checked.
    d.messages.clear();
    Window win;
    win.fill({a}, -1);
    d.files << QStringList{target};
    win.click("CreateCom");
    EXPECT_EQ(d.texts(), QStringList{"增加失败\n已合并 0 个文件（列表共 1 个），第 1 个没有合并：" + a + "\n无法写入文件：" +
                                     target + "\n不是普通文件"})
        << name;
  }
  EXPECT_EQ(test::treeBytes(t.path()), before);
}

// A disk that fills up: what was appended before stays, the message says how many of the listed
// files that is, which one was not appended, and the system's reason.
TEST(Merge, AFullDiskStopsTheMergeAndKeepsWhatWasAppendedBefore) {
  test::SmallDisk disk;
  // Skips the test where no small disk could be mounted, with the reason given.
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNotMounted().toStdString();
  test::TestFolder t;
  const QString a = t.write("a.txt", "x\r\n");
  const QString big = t.write("big.txt", QByteArray(100 * 1024, 'y'));
  const QString target = disk.file("o.txt");
  ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
  // Two copies of a.txt fit and the 100 KiB file does not, so merged is 2 and the failure is put
  // on the target, not on big.txt.
  const MergeResult r = mergeFiles(listed({a, a, big, a}), target);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failedFile, target);
  EXPECT_EQ(r.error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
  EXPECT_EQ(r.merged, 2);
  // No part of big.txt stays in the target.
  EXPECT_EQ(readBytes(target), "x\r\n\r\nx\r\n\r\n");

  test::ScriptedDesktop d;
  Window win;
  win.fill({a, a, big, a}, -1);
  d.files << QStringList{target};
  win.click("CreateCom");
  EXPECT_EQ(d.texts(), QStringList{"增加失败\n已合并 2 个文件（列表共 4 个），第 3 个没有合并：" + big + "\n无法写入文件：" + target +
                                   "\n" + QString::fromLocal8Bit(std::strerror(ENOSPC))});
  // Two copies come from the direct call above and two from the window's own merge.
  EXPECT_EQ(readBytes(target), QByteArray("x\r\n\r\n").repeated(4));
}


// The table sets each case's selection, then checks the message, the list and the selected row
// after one press.
TEST(Merge, ListButtons) {
  const QStringList abc{"/f/a.txt", "/f/b.txt", "/f/c.txt"};
  struct Case {
    QStringList list;
    int selected;
    const char* button;
    QString message;        // "" = none
    QStringList after;
    int selectedAfter;
  } cases[] = {
      {abc, 1, "UpCom", "", {"/f/b.txt", "/f/a.txt", "/f/c.txt"}, 0},
      {abc, 0, "UpCom", "无法向上移动", abc, 0},
      {abc, -1, "UpCom", "请先选择，再向上移动", abc, -1},
      {{}, -1, "UpCom", "请先选择，再向上移动", {}, -1},
      {abc, 1, "Downcom", "", {"/f/a.txt", "/f/c.txt", "/f/b.txt"}, 2},
      {abc, 2, "Downcom", "无法向下移动", abc, 2},
      {abc, -1, "Downcom", "请先选择，再向下移动", abc, -1},
      {{}, -1, "Downcom", "无法向下移动", {}, -1},
      {abc, 1, "DelCom", "", {"/f/a.txt", "/f/c.txt"}, -1},
      {abc, -1, "DelCom", "请先选择，再删除", abc, -1},
      {{}, -1, "CreateCom", "列表里没有任何文件", {}, -1},
  };
  for (const Case& c : cases) {
    test::ScriptedDesktop d;
    Window win;
    win.fill(c.list, c.selected);
    win.click(c.button);
    const std::string what = std::string(c.button) + " " + std::to_string(c.selected);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(d.messages.isEmpty()) << what;
    } else {
      ASSERT_EQ(d.messages.size(), 1) << what;
      EXPECT_EQ(d.messages[0].text, c.message) << what;
      EXPECT_EQ(d.messages[0].title, "警告") << what;
      // Only the empty-list merge message has no warning icon; the other warnings carry
      // Icon::Warning.
      EXPECT_EQ(d.messages[0].icon, c.message == "列表里没有任何文件" ? Icon::None : Icon::Warning) << what;
    }
    EXPECT_EQ(win.w.entries(), c.after) << what;
    const auto sel = win.list()->selectedItems();
    // The first selected item's row, or -1 when nothing is selected.
    EXPECT_EQ(sel.isEmpty() ? -1 : win.list()->row(sel.first()), c.selectedAfter) << what;
  }
}

TEST(Merge, DialogsAndCancels) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  Window win;
  win.fill({"/f/a.txt"}, -1);

  // An empty folder answer stands for a cancelled picker.
  d.folders << "";  // folder picker cancelled: the list stays
  win.click("DirCom");
  EXPECT_EQ(win.w.entries(), QStringList{"/f/a.txt"});

  // TestFolder::write returns the path of the file it wrote, so a file's path is given where a
  // folder is asked for.
  d.folders << t.write("file.txt", "x");  // a file chosen instead of a folder: the list empties
  win.click("DirCom");
  EXPECT_TRUE(win.w.entries().isEmpty());

  d.files << QStringList{"/f/b.txt"};
  win.click("AddCom");
  d.files << QStringList{};  // cancelled
  win.click("AddCom");
  EXPECT_EQ(win.w.entries(), QStringList{"/f/b.txt"});
  // The first two titles recorded belong to the two folder pickers, so the titles of the add
  // pickers start at index 2.
  EXPECT_EQ(d.pickerTitles.mid(2), (QStringList{"选择一个txt格式的文件", "选择一个txt格式的文件"}));

  d.files << QStringList{};  // save dialog cancelled
  win.click("CreateCom");
  // After the cancelled save the desktop holds two messages with the same text; the second has an
  // empty title.
  EXPECT_EQ(d.texts(), (QStringList{"增加失败", "增加失败"}));
  EXPECT_EQ(d.messages[1].title, "");
}

TEST(Merge, LabelNamesTheList) {
  MergeWindow w;
  auto* label = w.findChild<QLabel*>("Label1");
  ASSERT_NE(label, nullptr);
  // The label's buddy is the list, so the label's shortcut moves the focus to it.
  EXPECT_EQ(label->buddy(), w.findChild<QListWidget*>("List1"));
  EXPECT_EQ(w.windowTitle(), "txt文件合并器");
}

// The list as a user gets it: shown, the focus in it (the first row current), nothing clicked.
TEST(Merge, CommandsWithTheFocusInTheListAndNothingChosen) {
  test::ScriptedDesktop d;
  const struct {
    const char* button;
    const char* message;
  } cases[] = {{"DelCom", "请先选择，再删除"}, {"UpCom", "请先选择，再向上移动"}, {"Downcom", "请先选择，再向下移动"}};
  for (const auto& c : cases) {
    Window win;
    win.fill({"/a.txt", "/b.txt", "/c.txt"}, -1);
    win.w.show();
    win.w.activateWindow();
    win.list()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    // Gives the list a current row without selecting it (NoUpdate), the state a user sees;
    // setCurrentRow would also select the row.
    if (!win.list()->currentIndex().isValid())
      win.list()->selectionModel()->setCurrentIndex(win.list()->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(win.list()->selectedItems().isEmpty());
    d.messages.clear();
    win.click(c.button);
    // A current row alone counts as no choice: each command asks for a selection first and leaves
    // the list as it was.
    EXPECT_EQ(d.texts(), QStringList{QString::fromUtf8(c.message)}) << c.button;
    EXPECT_EQ(win.w.entries(), (QStringList{"/a.txt", "/b.txt", "/c.txt"})) << c.button;
  }
}
