#include "compilefixture.h"
#include "compiler/bookbuild.h"
#include "compiler/compile.h"
#include "common/eventpump.h"
#include "common/saverecord.h"
#include "support/immutable.h"
#include "support/killpoints.h"
#include "support/oddtexts.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFileInfo>

#include <QRegularExpression>
#include <QThread>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

using namespace qelda;
using namespace qelda::test;

namespace {
QString zh(const char* s) { return QString::fromUtf8(s); }
QByteArray lines(int count, int width) {
  QByteArray out;
  for (int i = 0; i < count; ++i) out += QByteArray(width, 'a' + i % 26) + "\r\n";
  return out;
}
QStringList books(const CompileFixture& f) {
  return QDir(f.folder.file("books")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}
}  // namespace

struct PerFile : CompileFixture {
  PerFile() { check("TextCheck"); }
  QByteArray book(const QString& rel) const { return readBytes(folder.file("books/" + rel)); }
};

TEST(PerFileCompile, OneBookPerFileAndCutPiecesInListOrder) {
  PerFile f;
  f.check("CheckCut");
  f.combo("KCombox", "1k");
  f.set("BeizhuText", "");
  f.folder.write("books/stale/res/1.txt", "old");
  // a.txt is too small to cut; b.txt (1500 one-byte characters) is cut into two pieces of
  // more than 512 characters; c.txt is one book.
  f.list({{"a.txt", "short"}, {"b.txt", lines(15, 98)}, {"c.txt", QByteArray(1023, 'c')}});
  f.compile();
  EXPECT_TRUE(f.desk.messages.isEmpty()) << f.desk.texts().join('|').toStdString();
  EXPECT_EQ(f.buildWindows, 1);
  EXPECT_EQ(f.window.bookList(), (QStringList{"a", "b1", "b2", "b3", "c"}));
  EXPECT_EQ(books(f), (QStringList{"a", "b1", "b2", "b3", "c"}));

  EXPECT_EQ(f.book("a/res/1.txt"), "short");
  EXPECT_EQ(f.book("a/res/title1.txt"), mf(u"a 字节:5"));
  EXPECT_EQ(f.book("a/res/title.txt"), "a");
  EXPECT_EQ(f.book("a/res/zuozhe.txt"), "QELDA");
  EXPECT_FALSE(QFileInfo::exists(f.folder.file("books/a/res/beizhu.txt")));
  // A piece closes at the first line that takes it beyond 512 characters: 6 lines of 100.
  EXPECT_EQ(f.book("b1/res/1.txt"), lines(15, 98).left(600) + "\r\n");
  EXPECT_EQ(f.book("b1/res/title1.txt"), mf(u"b1 字节:1200"));
  EXPECT_EQ(f.book("b1/res/title.txt"), "b");
  EXPECT_EQ(f.book("b3/res/title1.txt"), mf(u"b3 字节:596"));  // the last piece: 3 lines, no final line end
  EXPECT_EQ(f.book("b2/bin/manifest.mf"), "Name: b2\r\nFrom: manifest2.0.mf\r\nMIDlet-1: b2, /i.png, R\r\n");
  EXPECT_EQ(f.book("b2/templete/vizivo.zip"), "zip:vizivo2.0.zip");
  EXPECT_EQ(f.book("b2/templete/vizivo.jad"), readBytes(f.folder.file("0Vizivo/templete/vizivo2.0.jad")));
  EXPECT_EQ(f.book("c/res/1.txt"), QByteArray(1023, 'c'));
}

TEST(PerFileCompile, CutPiecesCarryTheSourceBytesAndRebuildIt) {
  for (const OddText& odd : oddTexts()) {
    if (odd.bytes.size() < 1024) continue;  // never cut
    PerFile f;
    f.check("CheckCut");
    // pieces of more than 512 characters; of more than 51,200 for the text of more than 1 MiB
    f.combo("KCombox", odd.bytes.size() > (1 << 20) ? "100k" : "1k");
    f.list({{"a.txt", odd.bytes}});
    f.compile();
    const std::string what = odd.name.toStdString();
    ASSERT_TRUE(f.desk.messages.isEmpty()) << what << f.desk.texts().join('|').toStdString();
    ASSERT_GE(f.window.bookList().size(), 2) << what;
    QByteArray joined;
    for (const QString& book : f.window.bookList()) {
      const QByteArray piece = withoutFinalCrLf(f.book(book + "/res/1.txt"));
      joined += piece;
      EXPECT_EQ(f.book(book + "/res/title1.txt"),
                modifiedUtf8(book + QString::fromUtf8(" 字节:") + QString::number(2 * charactersOfLines(piece))))
          << what << " " << book.toStdString();
    }
    QByteArray source = odd.bytes;
    if (source.endsWith("\r\n")) source.chop(2);
    else if (source.endsWith('\r') || source.endsWith('\n')) source.chop(1);
    EXPECT_EQ(joined, source) << what;
  }
}

TEST(PerFileCompile, CutDecisionAtItsEdges) {
  struct Case { const char* size; qint64 bytes; bool cut; } cases[] = {
      {"100k", 100 * 1024, true}, {"100k", 100 * 1024 - 1, false}, {"50k", 1023, false}, {"200k", 200 * 1024, true}};
  for (const Case& c : cases) {
    PerFile f;
    f.check("CheckCut");
    f.combo("KCombox", c.size);
    QByteArray text = lines(int(c.bytes / 100), 98);
    text += QByteArray(c.bytes - text.size(), 'z');
    f.list({{"n.txt", text}});
    f.compile();
    EXPECT_EQ(f.window.bookList().value(0), c.cut ? "n1" : "n") << c.size << " " << c.bytes;
  }
}

TEST(PerFileCompile, PasswordsBackLightAndNamesFromTheList) {
  PerFile f;
  f.check("Check1");
  f.set("PassText1", "pw");
  f.set("PassText2", "pw");
  f.check("FlashCheck");
  f.find<QRadioButton>("Option1")->click();
  f.list({{"a(1).txt", QByteArray(2048, 'x')}});
  f.compile();
  EXPECT_EQ(f.book("a(1)/res/pass.txt"), "pw");
  EXPECT_EQ(f.book("a(1)/res/title1.txt"), mf(u"a(1) 字节:2048"));
  EXPECT_EQ(f.book("a(1)/templete/vizivo.zip"), "zip:nvizivo1.0.zip");
  EXPECT_EQ(f.book("a(1)/templete/manifest.mf"), readBytes(f.folder.file("0Vizivo/templete/manifest1.0.mf")));
}

TEST(PerFileCompile, SmallFileWithChapterSplitIsSplitLikeTheSingleBook) {
  PerFile f;
  f.check("CheckCut");
  f.check("zscheck");
  f.combo("zishu", "10");
  f.list({{"x.txt", "aaaaaa\r\nbbbbbb\r\ncccccc"}});
  f.compile();
  EXPECT_EQ(f.window.bookList(), QStringList{"x"});
  EXPECT_EQ(f.book("x/res/1.txt"), "aaaaaa\r\nbbbbbb\r\n\r\n");
  EXPECT_EQ(f.book("x/res/title1.txt"), mf(u"x1 字节:32"));
  EXPECT_EQ(f.book("x/res/2.txt"), "cccccc\r\n");
  EXPECT_EQ(f.book("x/res/title2.txt"), mf(u"x2 字节:12"));
}

// Every refusal comes before books/ is emptied and before the first book is made: the older
// books and the working folder stay byte for byte.
TEST(PerFileCompile, RefusalsComeBeforeAnythingIsDeletedOrWritten) {
  struct Case {
    const char* name;
    std::function<void(PerFile&)> setup;
    QString message;
  };
  const Case cases[] = {
      {"cut size without a number", [](PerFile& f) { f.check("CheckCut"); f.combo("KCombox", "abc"); },
       zh("自动分割的大小必须以正整数开头（例如 50k）：abc")},
      {"passwords differ", [](PerFile& f) { f.check("Check1"); f.set("PassText1", "a"); f.set("PassText2", "b"); },
       zh("密码输入错误")},
      {"passwords empty", [](PerFile& f) { f.check("Check1"); }, zh("密码输入不完整")},
      {"same book name twice",
       [](PerFile& f) {
         f.check("CheckCut");
         f.combo("KCombox", "1k");
         f.list({{"b.txt", lines(15, 98)}, {"b1.txt", "x"}});
       },
       zh("书名重复：b.txt 和 b1.txt 都会生成电子书“b1”，请改名后再编译")},
      {"two files whose names differ only in letter case",
       [](PerFile& f) { f.list({{"Ab.txt", "x"}, {"aB.txt", "y"}}); },
       zh("书名重复：Ab.txt 和 aB.txt 都会生成电子书“ab”，请改名后再编译")},
      {"same name as the third piece of an earlier file",
       [](PerFile& f) {
         f.check("CheckCut");
         f.combo("KCombox", "1k");
         f.list({{"b.txt", lines(15, 98)}, {"b3.txt", "x"}});
       },
       zh("书名重复：b.txt 和 b3.txt 都会生成电子书“b3”，请改名后再编译")},
      {"missing template", [](PerFile& f) { QFile::remove(f.folder.file("0Vizivo/classes/vizivo2.0.zip")); },
       zh("找不到模板文件：") + "ZIP"},
      {"manifest template with one marker",
       [](PerFile& f) { f.folder.write("0Vizivo/templete/manifest2.0.mf", "Name: ~\r\n"); },
       zh("模板文件缺少“~”标记：") + "MF"},
      {"book named like the descriptor template", [](PerFile& f) { f.list({{"vizivo.txt", "v"}}); },
       zh("文件名与模板文件同名，不能用作书名，请改名后再编译：vizivo.txt")},
      {"book named like the manifest template", [](PerFile& f) { f.list({{"manifest.txt", "m"}}); },
       zh("文件名与模板文件同名，不能用作书名，请改名后再编译：manifest.txt")},
      {"file name with a line break",
       [](PerFile& f) { f.list({{"good\nmidlet-jar-url: evil.jar.txt", "x"}}); },
       zh("文件名含有换行符或其他控制字符，请改正后再试：good\\nmidlet-jar-url: evil.jar.txt")},
      {"cut file name with a tab",
       [](PerFile& f) {
         f.check("CheckCut");
         f.combo("KCombox", "1k");
         f.list({{"c\td.txt", lines(15, 98)}});
       },
       zh("文件名含有换行符或其他控制字符，请改正后再试：c\\td.txt")},
      {"remark with a line break", [](PerFile& f) { f.set("BeizhuText", "a\r\nb"); },
       zh("备注含有换行符或其他控制字符，请改正后再试：a\\r\\nb")},
      {"a small file split into more chapters than a book holds",
       [](PerFile& f) {
         f.check("CheckCut");
         f.combo("KCombox", "100000k");
         f.check("zscheck");
         f.combo("zishu", "1");
         f.list({{"a.txt", "a"}, {"b.txt", QByteArray("a\r\n").repeated(40000)}});
       },
       zh("电子书“b”太大：会有 40000 个章节（每个章节两个文件），连同其他文件共 80004 个文件，"
          "超过了电子书最多 65535 个文件的限制。请把每章字数加大，或把文字分成几本书编译。")},
      {"a whole file beyond 3.75 GiB",
       [](PerFile& f) {
         f.list({{"a.txt", "a"}, {"big.txt", "x"}});
         QFile(f.folder.file("txt/big.txt")).resize(4LL << 30);  // sparse: never read
       },
       zh("电子书“big”太大：共有 429")},
      {"ticked file gone", [](PerFile& f) { f.list({{"z.txt", "z"}}); QFile::remove(f.folder.file("txt/z.txt")); },
       zh("无法读取文件：") + "GONE"},
  };
  for (const Case& c : cases) {
    PerFile f;
    f.folder.write("books/old/res/1.txt", "old");
    f.folder.write("books/old/templete/old.jar", "jar");
    f.folder.write("0temp/res/1.png", "an illustration the user added");
    f.list({{"a.txt", "abc"}});
    c.setup(f);
    const QMap<QString, QByteArray> books = treeSnapshot(f.folder.file("books"));
    const QMap<QString, QByteArray> work = treeSnapshot(f.folder.file("0temp"));
    f.compile();
    QString expected = c.message;
    expected.replace("ZIP", f.folder.file("0Vizivo/classes/vizivo2.0.zip"));
    expected.replace("MF", f.folder.file("0Vizivo/templete/manifest2.0.mf"));
    expected.replace("GONE", f.folder.file("txt/z.txt"));
    ASSERT_EQ(f.desk.messages.size(), 1) << c.name << ": " << f.desk.texts().join('|').toStdString();
    EXPECT_TRUE(f.desk.messages[0].text.startsWith(expected)) << c.name << ": "
                                                            << f.desk.messages[0].text.toStdString();
    EXPECT_EQ(f.buildWindows, 0) << c.name;
    EXPECT_TRUE(f.idle()) << c.name;
    EXPECT_EQ(treeSnapshot(f.folder.file("books")), books) << c.name;
    EXPECT_EQ(treeSnapshot(f.folder.file("0temp")), work) << c.name;
  }
}

TEST(PerFileCompile, NothingTickedOpensTheBuildWindowWithNoBook) {
  PerFile f;
  f.list({{"a.txt", "abc"}}, true, {});
  f.find<QListWidget>("List1")->item(0)->setCheckState(Qt::Unchecked);
  f.compile();
  EXPECT_EQ(f.buildWindows, 1);
  EXPECT_TRUE(f.window.bookList().isEmpty());
  EXPECT_TRUE(books(f).isEmpty());
}

// --- the build of per-file books ----------------------------------------------------------

namespace {

// Per-file books compiled with the shipped templates, built by the test into out/.
struct PerFileBuild : CompileFixture {
  PerFileBuild() : CompileFixture(true) { check("TextCheck"); }
  QString out(const QString& name = {}) const { return folder.file("out/" + name); }
  QStringList outputFiles() const {
    return QDir(out()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  // The compile of the window's values on `workers` threads.
  bool compileWith(unsigned workers) {
    Compiler c(&window);
    c.setWorkers(workers);
    QStringList made;
    const bool ok = c.compilePerFile(window.compileInput(), &made);
    madeBooks = made;
    return ok;
  }
  bool build(unsigned workers, const QString& output) {
    BookBuilder b(&window, {});
    b.setWorkers(workers);
    return b.buildPerFile(madeBooks, output);
  }
  QStringList madeBooks;
  std::unique_ptr<Immutable> immutable;  // cleared before the folder goes
};

QByteArray noise(int bytes, quint32 seed) {
  QByteArray out(bytes, Qt::Uninitialized);
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = char('!' + (seed >> 24) % 90);  // printable, hardly compressible
  }
  return out;
}

void writeAt(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

const QString kDone = QString::fromUtf8("你的电子书已经建立完成! 是否打开这个文件夹?");

}  // namespace

// Books made and built on all cores are byte for byte those made one after another.
TEST(PerFileBuild, WorkersGiveTheBytesOfOneBookAfterAnother) {
  PerFileBuild f;
  f.check("CheckCut");
  f.combo("KCombox", "1k");
  f.check("Check1");
  f.set("PassText1", "pw");
  f.set("PassText2", "pw");
  f.list({{"a.txt", "aaa"}, {"b.txt", lines(60, 98)}, {"c.txt", gbk(zh("中文\r\n")).repeated(400)},
          {"d.txt", QByteArray(900, 'd')}});
  QMap<QString, QByteArray> books[2], output[2];
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(f.compileWith(run == 0 ? 1 : 8)) << f.desk.texts().join('|').toStdString();
    books[run] = treeSnapshot(f.folder.file("books"));
  }
  // Both builds from the same compile, so that the entries carry the same times.
  for (int run = 0; run < 2; ++run) {
    f.desk.messages.clear();
    EXPECT_TRUE(f.build(run == 0 ? 1 : 8, f.out(QString::number(run))));
    EXPECT_EQ(f.desk.texts(), QStringList{kDone});
    output[run] = treeSnapshot(f.out(QString::number(run)));
  }
  EXPECT_GT(f.madeBooks.size(), 10);
  EXPECT_EQ(f.madeBooks.first(), "a");
  EXPECT_EQ(f.madeBooks.last(), "d");
  EXPECT_EQ(books[0], books[1]);
  EXPECT_EQ(output[0], output[1]);
  EXPECT_EQ(output[1].size(), 2 * f.madeBooks.size());
}

// A book that fails stops the build there: the books before it are delivered, nothing of it
// or of any later book reaches the output folder, and "完成" is not shown.
TEST(PerFileBuild, AFailedBookStopsTheBuildAtThatBook) {
  struct Case {
    const char* name;
    // Breaks the third of six books; false when this file system cannot (the row is skipped).
    std::function<bool(PerFileBuild&)> breakBook3;
    QString message;
    QMap<QString, QByteArray> older;  // files of the output folder before the build, kept byte for byte
  };
  const Case cases[] = {
      {"JAR name taken by a folder in the output",
       [](PerFileBuild& f) { return QDir().mkpath(f.out("c.jar")); }, zh("无法复制到输出文件夹：OUT\n电子书：c\n"), {}},
      {"reader archive is no archive",
       [](PerFileBuild& f) { f.folder.write("books/c/templete/vizivo.zip", "not a zip"); return true; }, QString(), {}},
      {"descriptor template gone",
       [](PerFileBuild& f) { return QFile::remove(f.folder.file("books/c/templete/vizivo.jad")); },
       zh("无法读取描述文件模板：") + "JAD", {}},
      {"descriptor cannot be written",
       [](PerFileBuild& f) { return QDir().mkpath(f.folder.file("books/c/templete/c.jad/x")); },
       zh("无法写入文件：") + "BOOKJAD", {}},
      // The JAR is renamed into place first; the older one comes back when the JAD's fails.
      {"older JAD that cannot be replaced",
       [](PerFileBuild& f) {
         f.immutable = std::make_unique<Immutable>(f.out("c.jad"));
         return f.immutable->set();
       },
       zh("无法复制到输出文件夹：OUT\n电子书：c\n"), {{"c.jar", "older c jar"}, {"c.jad", "older c jad"}}},
  };
  for (const Case& c : cases) {
    for (unsigned workers : {1u, 8u}) {
      const std::string what = std::string(c.name) + " workers=" + std::to_string(workers);
      PerFileBuild f;
      f.list({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}, {"e.txt", "e"}, {"f.txt", "f"}});
      ASSERT_TRUE(f.compileWith(workers)) << what;
      QDir().mkpath(f.out());
      for (auto it = c.older.begin(); it != c.older.end(); ++it) writeAt(f.out(it.key()), it.value());
      if (!c.breakBook3(f)) {
        std::cout << "[ SKIPPED  ] " << what << ": not on this file system\n";
        continue;
      }
      EXPECT_FALSE(f.build(workers, f.out())) << what;
      f.immutable.reset();
      ASSERT_EQ(f.desk.messages.size(), 1) << what << f.desk.texts().join('|').toStdString();
      QString expected = c.message;
      expected.replace("OUT", f.out());
      expected.replace("BOOKJAD", f.folder.file("books/c/templete/c.jad"));
      expected.replace("JAD", f.folder.file("books/c/templete/vizivo.jad"));
      EXPECT_TRUE(f.desk.messages[0].text.startsWith(expected)) << what << ": "
                                                              << f.desk.messages[0].text.toStdString();
      EXPECT_EQ(f.desk.messages[0].title, zh("警告"));
      QStringList expectedFiles{"a.jad", "a.jar", "b.jad", "b.jar"};
      if (QFileInfo(f.out("c.jar")).isDir()) expectedFiles << "c.jar";  // the folder put there
      expectedFiles << c.older.keys();
      expectedFiles.sort();
      EXPECT_EQ(f.outputFiles().join(","), expectedFiles.join(",")) << what;
      for (auto it = c.older.begin(); it != c.older.end(); ++it)
        EXPECT_EQ(readBytes(f.out(it.key())), it.value()) << what << " " << it.key().toStdString();
      EXPECT_TRUE(f.desk.opened.isEmpty());
    }
  }
}

// Every pair is on the disk before it takes its name, and the build writes the output folder's
// file system through once before the first rename, not twice per book. Each counted file call
// of one build (in a child process) in order: no fsync, one syncfs of the output folder, then
// the pairs renamed into place in list order, an older pair replaced with them.
TEST(PerFileBuild, OneSyncOfTheOutputBeforeThePairsTakeTheirNamesAndOneAfter) {
  for (unsigned workers : {1u, 8u}) {
    PerFileBuild f;
    f.list({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}});
    ASSERT_TRUE(f.compileWith(workers));
    QDir().mkpath(f.out());
    writeAt(f.out("b.jar"), "older b jar");
    writeAt(f.out("b.jad"), "older b jad");
    const QString out = QFileInfo(f.out()).canonicalFilePath();
    const int points = countKillPoints([&] { f.build(workers, f.out()); });
    ASSERT_GT(points, 0) << workers;
    QStringList syncs, renamedTo;
    int firstRename = 0, lastRename = 0, syncAt = 0, firstSyncAt = 0;
    QString previous;
    for (int n = 1; n <= points; ++n) {
      const QString call = QString::fromUtf8(killPointName(n));
      // A rename that refuses to replace, then the plain one where a file has the name: one rename.
      if (call == std::exchange(previous, call)) continue;
      if (call.startsWith("fsync") || call.startsWith("sync")) {
        syncs << call;
        if (!firstSyncAt) firstSyncAt = n;
        syncAt = n;
      }
      const QString to = QFileInfo(call.section(' ', 2)).fileName();  // the visible names, not one kept aside
      if (call.startsWith("rename ") && call.section(' ', 2).startsWith(out + '/') && !to.startsWith('.')) {
        renamedTo << to;
        if (!firstRename) firstRename = n;
        lastRename = n;
      }
    }
    // One sync before the first name changes, one after the last: none per book.
    EXPECT_EQ(syncs.join('|').toStdString(), ("syncfs " + out + "|syncfs " + out).toStdString()) << workers;
    EXPECT_LT(firstSyncAt, firstRename) << workers;
    EXPECT_GT(syncAt, lastRename) << workers;
    EXPECT_EQ(renamedTo.join(',').toStdString(), "a.jar,a.jad,b.jar,b.jad,c.jar,c.jad,d.jar,d.jad") << workers;
    // What the child left: the four pairs, no temporary file, the older pair replaced.
    EXPECT_EQ(f.outputFiles().join(',').toStdString(), "a.jad,a.jar,b.jad,b.jar,c.jad,c.jar,d.jad,d.jar") << workers;
    EXPECT_EQ(readBytes(f.out("b.jar")), readBytes(f.folder.file("books/b/templete/b.jar")));
    EXPECT_EQ(readBytes(f.out("b.jad")), readBytes(f.folder.file("books/b/templete/b.jad")));
    // The first sync writes the record through with the pairs: it is sealed by then, every
    // pair's steps in it, so that a card pulled during the renames is carried forward.
    if (workers == 1) {
      const auto olderPair = [&] {
        ASSERT_TRUE(QDir(f.out()).removeRecursively() && QDir().mkpath(f.out()));
        writeAt(f.out("b.jar"), "older b jar");
        writeAt(f.out("b.jad"), "older b jad");
      };
      // Counted again: this build finds the books' folders as the first one left them.
      olderPair();
      const int again = countKillPoints([&] { f.build(workers, f.out()); });
      int sync = 1;
      while (sync < again && !QByteArray(killPointName(sync)).startsWith("syncfs")) ++sync;
      olderPair();
      ASSERT_TRUE(runKilledAt(sync, [&] { f.build(workers, f.out()); }));
      const QStringList records = QDir(f.out()).entryList({".qelda-j*"}, QDir::Files | QDir::Hidden);
      ASSERT_EQ(records.size(), 1) << f.outputFiles().join(',').toStdString();
      const QByteArray record = readBytes(f.out(records[0]));
      EXPECT_TRUE(record.endsWith("\nS\n")) << record.toStdString();
      for (const char* name : {"/a.jar", "/a.jad", "/b.jar", "/b.jad", "/c.jar", "/c.jad", "/d.jar", "/d.jad"})
        EXPECT_TRUE(record.contains(":" + QFile::encodeName(out) + name + "\n")) << name;
      ASSERT_TRUE(recoverFolder(f.out()));
    }
  }
}

// The output folder on a full disk: the older JAR and JAD stay byte for byte, no temporary
// file is left, and the message names the folder and the system's reason.
TEST(PerFileBuild, AFullDiskKeepsTheOlderPair) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  for (const bool perFile : {true, false}) {
    PerFileBuild f;
    f.check("TextCheck", perFile);
    f.set("TextFileName", "a");
    f.set("PhoneMenuText", "a");
    f.list({{"a.txt", noise(100 * 1024, 7)}});  // a JAR larger than the disk
    const QString out = disk.path();
    for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden)) QFile::remove(out + '/' + name);
    writeAt(out + "/a.jar", "older jar");
    writeAt(out + "/a.jad", "older jad");
    bool built = true;
    if (perFile) {
      ASSERT_TRUE(f.compileWith(8));
      built = f.build(8, out);
    } else {
      f.compile();
      ASSERT_EQ(f.buildWindows, 1);
      BookBuilder b(&f.window, {});
      built = b.buildSingle({"a", "a", zh("中号"), QString(), QString(), out});
    }
    EXPECT_FALSE(built);
    ASSERT_EQ(f.desk.messages.size(), 1) << f.desk.texts().join('|').toStdString();
    EXPECT_EQ(f.desk.messages[0].text,
              zh("无法复制到输出文件夹：") + out + zh("\n电子书：a\n") + QString::fromLocal8Bit(strerror(ENOSPC)));
    EXPECT_EQ(readBytes(out + "/a.jar"), "older jar") << perFile;
    EXPECT_EQ(readBytes(out + "/a.jad"), "older jad") << perFile;
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"a.jad", "a.jar"}));
  }
}

namespace {

// A small tmpfs mounted on a folder of the program folder itself (books/ or a folder below
// it) for one test, so that writes there run out of space or of files for real.
struct MountedHere {
  QByteArray where;
  bool mounted = false;
  MountedHere(const QString& folder, const char* options) : where(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    mounted = ::mount("qelda-small", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
  }
  ~MountedHere() {
    if (mounted) ::umount2(where.constData(), MNT_DETACH);
  }
};

}  // namespace

// The failures of the per-file compile and of the builds, each made for real: the message, and
// what is left where the work stopped.
TEST(PerFileBuild, FailuresAreReportedWithWhatIsLeft) {
  struct Case {
    const char* name;
    // Sets the failure up and runs the work; false when the work reported success.
    std::function<bool(PerFileBuild&, std::unique_ptr<MountedHere>&)> run;
    QString message;  // the start of the one message; @X@ names a path of the program folder
    QStringList left;  // what the folder named by `leftIn` holds afterwards
    const char* leftIn;
  };
  const QByteArray big = noise(100 * 1024, 3);
  const Case cases[] = {
      {"a whole file copied onto a full disk",
       [&](PerFileBuild& f, std::unique_ptr<MountedHere>& m) {
         m = std::make_unique<MountedHere>(f.folder.file("books"), "size=64k");
         f.list({{"a.txt", "a"}, {"b.txt", big}});
         return f.compileWith(1);
       },
       zh("无法复制文件：@txt/b.txt@\n") + QString::fromLocal8Bit(strerror(ENOSPC)), {"a", "b"}, "books"},
      {"a long chapter spilled onto a full disk",
       [&](PerFileBuild& f, std::unique_ptr<MountedHere>& m) {
         m = std::make_unique<MountedHere>(f.folder.file("books"), "size=64k");
         f.check("CheckCut");
         f.combo("KCombox", "100000k");
         f.check("zscheck");
         f.combo("zishu", "100000000");
         f.list({{"a.txt", QByteArray(5 << 20, 'a')}});  // one chapter, beyond what is held in memory
         return f.compileWith(8);
       },
       zh("无法写入文件：@books/a/res/1.txt@\n") + QString::fromLocal8Bit(strerror(ENOSPC)),
       {"beizhu.txt", "title.txt", "zuozhe.txt"}, "books/a/res"},
      {"a book of its own failing after the workers made the later ones",
       [&](PerFileBuild& f, std::unique_ptr<MountedHere>&) {
         // The first book is split on this thread; the pieces of the second file are made on
         // workers meanwhile. Once they are all made, a folder takes the first chapter's name.
         f.check("CheckCut");
         f.combo("KCombox", "1k");
         f.check("zscheck");
         f.list({{"a.txt", "x\r\ny"}, {"b.txt", lines(30, 98)}});
         const QString lastPiece = f.folder.file("books/b3/bin/manifest.mf");
         bool spoiled = false;
         setPumpHook([&] {
           if (spoiled || !QFileInfo(f.folder.file("books/a/res")).isDir()) return;
           spoiled = true;
           for (int waited = 0; waited < 60000 && !QFileInfo::exists(lastPiece); ++waited) QThread::msleep(1);
           EXPECT_TRUE(QFileInfo::exists(lastPiece)) << "the workers never made the last piece";
           QDir().mkpath(f.folder.file("books/a/res/1.txt/x"));
         });
         const bool ok = f.compileWith(4);
         setPumpHook({});
         EXPECT_TRUE(spoiled);
         return ok;
       },
       zh("无法写入文件：@books/a/res/1.txt@\n"), {"a"}, "books"},
      {"no room for a book folder",
       [&](PerFileBuild& f, std::unique_ptr<MountedHere>& m) {
         m = std::make_unique<MountedHere>(f.folder.file("books"), "size=64k,nr_inodes=1");
         f.list({{"a.txt", "a"}, {"b.txt", "b"}});
         return f.compileWith(8);
       },
       zh("无法建立目录：@books/a@"), {}, "books"},
      {"an older book that cannot be removed",
       [&](PerFileBuild& f, std::unique_ptr<MountedHere>& m) {
         m = std::make_unique<MountedHere>(f.folder.file("books/old"), "size=64k");
         f.folder.write("books/old/res/1.txt", "old");
         f.list({{"a.txt", "a"}});
         return f.compileWith(8);
       },
       zh("无法清空目录：\n@books/old@"), {"old"}, "books"},
      {"cover picture onto a folder",
       [](PerFileBuild& f, std::unique_ptr<MountedHere>&) {
         f.check("TextCheck", false);
         f.list({{"a.txt", "a"}});
         f.compile();
         QDir().mkpath(f.work("res/vizivo.png"));
         const QString cover = f.folder.write("cover.png", "png");
         return BookBuilder(&f.window, [](const QString&, QWidget*) { return QSize(1, 1); })
             .buildSingle({"a", "a", zh("中号"), cover, QString(), f.out()});
       },
       zh("无法复制图片：@cover.png@"), {}, "out"},
      {"older book project JAR that cannot be deleted",
       [](PerFileBuild& f, std::unique_ptr<MountedHere>&) {
         f.folder.write("proj/res/1.txt", "x");
         f.folder.write("proj/bin/proj.jar/inside", "x");
         return BookBuilder(&f.window, {}).buildProject({"proj", zh("中号"), QString(), QString(), f.out()});
       },
       zh("无法删除文件：@proj/bin/proj.jar@"), {}, "out"},
  };
  for (const Case& c : cases) {
    PerFileBuild f;
    std::unique_ptr<MountedHere> mount;
    const bool ok = c.run(f, mount);
    if (mount && !mount->mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
    EXPECT_FALSE(ok) << c.name;
    QString expected = c.message;
    const QRegularExpression at("@([^@]*)@");
    for (QRegularExpressionMatch m = at.match(expected); m.hasMatch(); m = at.match(expected))
      expected.replace(m.capturedStart(), m.capturedLength(), f.folder.file(m.captured(1)));
    ASSERT_EQ(f.desk.messages.size(), 1) << c.name << ": " << f.desk.texts().join('|').toStdString();
    EXPECT_TRUE(f.desk.messages[0].text.startsWith(expected)) << c.name << ": "
                                                            << f.desk.messages[0].text.toStdString();
    EXPECT_EQ(f.desk.messages[0].title, zh("警告")) << c.name;
    EXPECT_EQ(QDir(f.folder.file(c.leftIn)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              c.left)
        << c.name;
    EXPECT_TRUE(f.desk.opened.isEmpty()) << c.name;
  }
}

// Names read again at build time (the main window's boxes may have changed since the compile)
// are refused with a control character in them, before the output folder is made.
TEST(PerFileBuild, BuildsRefuseNamesWithControlCharacters) {
  PerFileBuild f;
  BookBuilder b(&f.window, {});
  EXPECT_FALSE(b.buildSingle({"a", "Menu\r\nMIDlet-Jar-URL: x", zh("中号"), QString(), QString(), f.out()}));
  EXPECT_FALSE(b.buildSingle({"a\x01", "Menu", zh("中号"), QString(), QString(), f.out()}));
  EXPECT_FALSE(b.buildPerFile({"a", "b\nc"}, f.out()));
  EXPECT_EQ(f.desk.texts(), (QStringList{zh("菜单名含有换行符或其他控制字符，请改正后再试：Menu\\r\\nMIDlet-Jar-URL: x"),
                                         zh("文件名含有换行符或其他控制字符，请改正后再试：a\\x01"),
                                         zh("书名含有换行符或其他控制字符，请改正后再试：b\\nc")}));
  EXPECT_FALSE(QFileInfo::exists(f.out()));
}
