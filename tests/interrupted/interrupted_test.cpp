// Results of several files killed at each of their file-changing calls in turn (a crash, a kill
// -9, a pulled card), then the next command on that folder: it puts the result right (wholly
// older or wholly newer, nothing hidden left) and works. One table per result; the program is
// built a second time as on a file system without hard links and rename flags.
#include "common/saverecord.h"
#include "compiler/bookbuild.h"
#include "compiler/compile.h"
#include "compiler/compilefixture.h"
#include "editor/bookproject.h"
#include "editor/pictures.h"
#include "editor/projectfolder.h"
#include "support/killpoints.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>

using namespace qelda;
using namespace qelda::test;

namespace {

QString zh(const char* s) { return QString::fromUtf8(s); }

// Every hidden entry below `folder` (a record, a temporary, a file kept aside).
QStringList hiddenBelow(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (it.fileName().startsWith('.')) out << it.filePath();
  }
  return out;
}

std::string point(int n) { return std::to_string(n) + " (" + killPointName(n) + ")"; }

// A book project "b" with chapters t1…tn ("body 1"…) made through the project's own functions.
struct Project {
  TestFolder folder;
  explicit Project(int chapters) {
    // The folders the book windows need, made here: only the chapters come from the project's
    // own functions.
    for (const char* sub : {"res", "gb2312", "jardir"}) EXPECT_TRUE(QDir().mkpath(bookProjectFolder("b") + '/' + sub));
    for (int i = 1; i <= chapters; ++i) EXPECT_TRUE(BookChapters("b").add(QString("t%1").arg(i), QString("body %1").arg(i)));
  }
  QString path() const { return bookProjectFolder("b"); }
  QString res() const { return path() + "/res"; }
  QMap<QString, QByteArray> tree() const { return treeBytes(path()); }
};

// The next command on a book project: the check every book window makes first (which puts the
// project right), then the chapter list as the windows read it.
QStringList openChapters() {
  const std::optional<QString> why = whyNotProjectFolder("b");
  EXPECT_FALSE(why.has_value()) << why.value_or(QString()).toStdString();
  QStringList titles;
  for (const QString& e : BookChapters("b").entries().value_or(QStringList{"<unreadable>"})) titles << e.section(' ', 0, 0);
  return titles;
}

// Chapter k of the project is whole: all four files, each with the bytes of chapter `t<k>`'s
// body `body <from>` and label.
void expectChapters(const Project& p, const QList<int>& from, const std::string& at) {
  const BookChapters book("b");
  for (qsizetype i = 0; i < from.size(); ++i) {
    const qint64 k = i + 1;
    const QString body = QString("body %1").arg(from[i]);
    EXPECT_EQ(readBytes(book.gbGroup().path(0, k)), body.toUtf8() + "\r\n") << at << " chapter " << k;
    EXPECT_EQ(readBytes(book.resGroup().path(0, k)), "\xEF\xBB\xBF" + body.toUtf8()) << at << " chapter " << k;
    EXPECT_TRUE(readBytes(book.resGroup().path(1, k)).contains(QString("t%1").arg(from[i]).toUtf8())) << at;
  }
  for (const NumberedGroup& g : {book.resGroup(), book.gbGroup()})
    for (qsizetype m = 0; m < g.names.size(); ++m)
      EXPECT_FALSE(pathExists(g.path(m, from.size() + 1))) << at << " " << g.path(m, from.size() + 1).toStdString();
  EXPECT_EQ(hiddenBelow(p.path()), QStringList{}) << at;
}

// How many kill points `save` has over a fresh project of `chapters` chapters made ready by
// `setUp`; reported with the table's name.
int projectPoints(const char* result, int chapters, const std::function<void(Project&)>& setUp,
                  const std::function<void()>& save) {
  Project p(chapters);
  if (setUp) setUp(p);
  const int points = countKillPoints(save);
  std::cout << "[          ] " << result << ": " << points << " kill points\n";
  return points;
}

// The shipped data written file by file (a copy through a temporary file needs links, which
// the second run of this program refuses).
void writeShippedData(CompileFixture& f) {
  QDirIterator shipped(QStringLiteral(QELDA_BIN_DIR "/0Vizivo"), QDir::Files, QDirIterator::Subdirectories);
  while (shipped.hasNext()) {
    const QString from = shipped.next();
    f.folder.write("0Vizivo/" + QDir(QStringLiteral(QELDA_BIN_DIR "/0Vizivo")).relativeFilePath(from), readBytes(from));
  }
}

// A delivered pair is the newer one: its JAD byte for byte, and a JAR of the newer one's size
// (a build killed while packing packs again).
bool wholeNewer(const std::pair<QByteArray, QByteArray>& now, const std::pair<QByteArray, QByteArray>& newer) {
  return now.second == newer.second && now.first.size() == newer.first.size() && now.first.startsWith("PK\x03\x04");
}

// A build into `out` killed at each of its calls in turn, the output folder made as `restore`
// makes it before each run. After each kill, what the next build does first (the recovery of
// `out`) is looked at by `recovered`; then a kill is left as the next build finds it, and
// `rebuilt` runs that build, which puts it right itself.
void killEachCallOfTheBuild(const char* result, const QString& out, int atLeast, const std::function<void()>& restore,
                            const std::function<void()>& build, const std::function<void(const std::string&)>& recovered,
                            const std::function<void(const std::string&)>& rebuilt) {
  restore();
  const int points = countKillPoints(build);
  ASSERT_GT(points, atLeast);
  std::cout << "[          ] " << result << ": " << points << " kill points\n";
  for (int n = 1; n <= points; ++n) {
    restore();
    ASSERT_TRUE(runKilledAt(n, build)) << point(n);
    ASSERT_TRUE(recoverFolder(out)) << point(n);
    recovered(point(n));
    restore();
    ASSERT_TRUE(runKilledAt(n, build)) << point(n);
    rebuilt(point(n));
  }
}

}  // namespace

// 增加章节: four new files. After a kill anywhere the chapter is wholly there or not at all,
// and the next add gets the next number and is listed.
TEST(Interrupted, ChapterAdd) {
  const auto save = [] { BookChapters("b").add("t3", "body 3"); };
  const int points = projectPoints("chapter add", 2, {}, save);
  ASSERT_GT(points, 8);
  for (int n = 1; n <= points; ++n) {
    Project p(2);
    ASSERT_TRUE(runKilledAt(n, save)) << point(n);
    const QStringList titles = openChapters();
    const bool added = titles.size() == 3;
    EXPECT_EQ(titles, added ? QStringList({"t1", "t2", "t3"}) : QStringList({"t1", "t2"})) << point(n);
    expectChapters(p, added ? QList<int>{1, 2, 3} : QList<int>{1, 2}, point(n));
    const ChapterResult next = BookChapters("b").add("t4", "body 4");
    EXPECT_TRUE(next) << point(n) << next.error.toStdString();
    EXPECT_EQ(openChapters().value(titles.size()), "t4") << point(n);
  }
}

// 删除章节: chapter 2 of four deleted, 3 and 4 renumbered in both folders. After a kill
// anywhere the book holds either all four or the three left, whole, and the next add is listed.
TEST(Interrupted, ChapterDeleteRenumbers) {
  const auto save = [] { BookChapters("b").remove(2); };
  const int points = projectPoints("chapter delete", 4, {}, save);
  ASSERT_GT(points, 8);
  for (int n = 1; n <= points; ++n) {
    Project p(4);
    ASSERT_TRUE(runKilledAt(n, save)) << point(n);
    const QStringList titles = openChapters();
    const bool deleted = titles.size() == 3;
    EXPECT_EQ(titles, deleted ? QStringList({"t1", "t3", "t4"}) : QStringList({"t1", "t2", "t3", "t4"})) << point(n);
    expectChapters(p, deleted ? QList<int>{1, 3, 4} : QList<int>{1, 2, 3, 4}, point(n));
    EXPECT_TRUE(BookChapters("b").add("t5", "body 5")) << point(n);
    EXPECT_EQ(openChapters().value(titles.size()), "t5") << point(n);
  }
}

// The picture delete: picture 2 of three and its note, picture 3 renumbered. After a kill
// anywhere the list shows all three or the two left, each with its own note, and the next
// insert keeps every note.
TEST(Interrupted, PictureDeleteRenumbers) {
  const auto setUp = [](Project& p) {
    for (int i = 1; i <= 3; ++i) {
      const QString png = p.folder.write(QString("pic%1.png").arg(i), "png " + QByteArray::number(i));
      ASSERT_TRUE(insertPicture(p.res(), PictureKind::Illustration, QString("note %1").arg(i), NoteForm::InText, png));
    }
  };
  const auto save = [] { deletePicture(bookResFolder("b").value(), PictureKind::Illustration, 2); };
  const int points = projectPoints("picture delete", 0, setUp, save);
  ASSERT_GT(points, 4);
  for (int n = 1; n <= points; ++n) {
    Project p(0);
    setUp(p);
    ASSERT_TRUE(runKilledAt(n, save)) << point(n);
    EXPECT_FALSE(whyNotProjectFolder("b").has_value()) << point(n);
    const auto shown = [&] {
      QStringList out;
      for (const PictureRow& r : listPictures(p.res(), PictureKind::Illustration))
        out << r.name + ':' + readBytes(p.res() + '/' + r.name) + ':' + r.description;
      return out;
    };
    const QStringList rows = shown();
    const QStringList all{"1.png:png 1:note 1", "2.png:png 2:note 2", "3.png:png 3:note 3"};
    const QStringList left{"1.png:png 1:note 1", "2.png:png 3:note 3"};
    EXPECT_TRUE(rows == all || rows == left) << point(n) << ": " << rows.join('|').toStdString();
    EXPECT_FALSE(pathExists(p.res() + QString("/pic%1.txt").arg(rows.size() + 1))) << point(n);
    EXPECT_EQ(hiddenBelow(p.path()), QStringList{}) << point(n);
    const QString png = p.folder.write("pic4.png", "png 4");
    ASSERT_TRUE(insertPicture(p.res(), PictureKind::Illustration, "note 4", NoteForm::InText, png)) << point(n);
    EXPECT_EQ(shown(), QStringList(rows) << QString("%1.png:png 4:note 4").arg(rows.size() + 1)) << point(n);
  }
}

// The delivery of a JAR and its JAD over an older pair: the whole build killed at each call.
// The next build into that output folder first puts it right (the older pair or the newer
// one, never one of each, nothing hidden), then delivers its own pair.
TEST(Interrupted, BuildDeliversThePairOverAnOlderOne) {
  CompileFixture f;
  writeShippedData(f);
  f.set("TextFileName", "a");
  f.set("PhoneMenuText", "a");
  const QString out = f.folder.file("out");
  const auto build = [&] { return BookBuilder(&f.window, {}).buildSingle({"a", "a", zh("中号"), {}, {}, out}); };
  const auto pair = [&] { return std::pair{readBytes(out + "/a.jar"), readBytes(out + "/a.jad")}; };
  f.list({{"a.txt", "older"}});
  f.compile();
  ASSERT_TRUE(build()) << f.desk.texts().join('|').toStdString();
  const auto older = pair();
  f.list({{"a.txt", "a newer and longer text"}});
  f.compile();
  ASSERT_TRUE(build());
  const auto newer = pair();
  ASSERT_NE(older.second, newer.second);
  const auto restoreOlder = [&] {
    ASSERT_TRUE(QDir(out).removeRecursively() && QDir().mkpath(out));
    f.folder.write("out/a.jar", older.first);
    f.folder.write("out/a.jad", older.second);
  };
  const auto files = [&] { return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); };
  killEachCallOfTheBuild(
      "build and delivery", out, 4, restoreOlder, [&] { build(); },
      [&](const std::string& at) {
        const auto now = pair();
        EXPECT_TRUE(now == older || wholeNewer(now, newer)) << at;
        EXPECT_EQ(files(), (QStringList{"a.jad", "a.jar"})) << at;
      },
      [&](const std::string& at) {
        f.desk.messages.clear();
        EXPECT_TRUE(build()) << at << f.desk.texts().join('|').toStdString();
        EXPECT_EQ(pair().second, newer.second) << at;
        EXPECT_EQ(files(), (QStringList{"a.jad", "a.jar"})) << at;
      });
}

// The build of one book per file over older pairs, killed at each call of the whole build (one
// worker, so that the calls come in one order). The pairs are delivered through one record:
// after the next build's recovery every pair is the older one or the newer one, never one of
// each, nothing hidden is left; and that build then delivers every pair.
TEST(Interrupted, PerFileBuildDeliversEveryPairOverOlderOnes) {
  CompileFixture f;
  writeShippedData(f);
  f.check("TextCheck");
  f.list({{"a.txt", "first book"}, {"b.txt", "second book"}, {"c.txt", "third book"}});
  const QStringList books{"a", "b", "c"};
  QStringList made;
  ASSERT_TRUE(Compiler(&f.window).compilePerFile(f.window.compileInput(), &made));
  ASSERT_EQ(made, books);
  const QString out = f.folder.file("out");
  const auto build = [&] {
    BookBuilder b(&f.window, {});
    b.setWorkers(1);
    return b.buildPerFile(books, out);
  };
  const auto pair = [&](const QString& book) {
    return std::pair{readBytes(out + '/' + book + ".jar"), readBytes(out + '/' + book + ".jad")};
  };
  ASSERT_TRUE(build()) << f.desk.texts().join('|').toStdString();
  std::map<QString, std::pair<QByteArray, QByteArray>> newer;
  for (const QString& b : books) newer[b] = pair(b);
  // Older pairs of b and c; a has none.
  const auto restoreOlder = [&] {
    ASSERT_TRUE(QDir(out).removeRecursively() && QDir().mkpath(out));
    for (const QString& b : {QString("b"), QString("c")}) {
      f.folder.write("out/" + b + ".jar", "older jar " + b.toUtf8());
      f.folder.write("out/" + b + ".jad", "older jad " + b.toUtf8());
    }
  };
  killEachCallOfTheBuild(
      "build of one book per file", out, 10, restoreOlder, [&] { build(); },
      // What the next build does first, looked at before it delivers its own pairs.
      [&](const std::string& at) {
        for (const QString& b : books) {
          const auto now = pair(b);
          const bool older = b == "a" ? !pathExists(out + "/a.jar") && !pathExists(out + "/a.jad")
                                      : now == std::pair{"older jar " + b.toUtf8(), "older jad " + b.toUtf8()};
          EXPECT_TRUE(older || wholeNewer(now, newer[b])) << at << " book " << b.toStdString();
        }
        EXPECT_EQ(hiddenBelow(out), QStringList{}) << at;
      },
      [&](const std::string& at) {
        f.desk.messages.clear();
        EXPECT_TRUE(build()) << at << f.desk.texts().join('|').toStdString();
        for (const QString& b : books) EXPECT_EQ(pair(b).second, newer[b].second) << at << " " << b.toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"a.jad", "a.jar", "b.jad", "b.jar", "c.jad", "c.jar"}))
            << at;
      });
}
