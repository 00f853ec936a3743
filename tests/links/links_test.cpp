// A replaced name that is a symbolic link is followed, by every program alike: the file the link
// names gets the new content (its temporary file in that file's own folder) and the link stays
// the link it was. zalmet, which appends, appends through the link the same way.
#include "common/listedfile.h"
#include "common/paths.h"
#include "compiler/bookbuild.h"
#include "compiler/compilefixture.h"
#include "editor/bookproject.h"
#include "ppcbook/exebook.h"
#include "tools/cut/cut.h"
#include "tools/drag/dragsave.h"
#include "tools/merge/merge.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <unistd.h>

using namespace qelda;
using namespace qelda::test;

namespace {

QString zh(const char* s) { return QString::fromUtf8(s); }

QByteArray linkHeld(const QString& link) {
  QByteArray held(4096, '\0');
  const ssize_t n = ::readlink(QFile::encodeName(link).constData(), held.data(), size_t(held.size()));
  held.truncate(n < 0 ? 0 : n);
  return held;
}

QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

struct Linked {
  const char* name;   // the name the program replaces, in here/
  const char* real;   // the file its link names, in there/
  QByteArray older;   // that file's bytes before
};

}  // namespace

TEST(ReplacedLinks, EveryProgramReplacesTheFileALinkNames) {
  struct Row {
    const char* caller;
    QList<Linked> files;
    // Does the program's own work onto the names in `here`; false when it reported a failure.
    std::function<bool(CompileFixture&, const QString& here)> run;
    // The new bytes of each real file, checked by the row.
    std::function<void(const QList<QByteArray>& bytes, const std::string& caller)> check;
    QStringList madeHere = {};  // further files the work makes beside the links
  };
  const Row rows[] = {
      {"qelda: JAR and JAD delivered to the output folder",
       {{"a.jar", "real.jar", "older jar"}, {"a.jad", "real.jad", "older jad"}},
       [](CompileFixture& f, const QString& here) {
         f.set("TextFileName", "a");
         f.set("PhoneMenuText", "a");
         f.list({{"a.txt", "abc"}});
         f.compile();
         return f.buildWindows == 1 && BookBuilder(&f.window, {}).buildSingle({"a", "a", zh("中号"), {}, {}, here});
       },
       [](const QList<QByteArray>& b, const std::string& caller) {
         EXPECT_TRUE(b[0].startsWith("PK\x03\x04")) << caller;
         EXPECT_TRUE(b[1].contains("MIDlet-Jar-Size: " + QByteArray::number(b[0].size()) + "\r\n")) << caller;
       }},
      {"fenlo: the book saved as",
       {{"book.exe", "real.exe", "older book"}},
       [](CompileFixture& f, const QString& here) {
         f.folder.write("qq.bup", "the compiled book");
         f.desk.files.enqueue({here + "/book.exe"});
         ppc::saveBookAs(nullptr);
         return f.desk.messages.isEmpty();
       },
       [](const QList<QByteArray>& b, const std::string& caller) { EXPECT_EQ(b[0], "the compiled book") << caller; }},
      {"drag: a dropped text saved over a file",
       {{"saved.txt", "real.txt", "older text"}},
       [](CompileFixture&, const QString& here) { return drag::replaceFile(here + "/saved.txt", "dropped").ok; },
       [](const QList<QByteArray>& b, const std::string& caller) { EXPECT_EQ(b[0], "dropped\r\n") << caller; }},
      {"sorvik: a part appended to",
       {{"book1.txt", "part.txt", "older\r\n"}},
       [](CompileFixture& f, const QString& here) {
         const QString source = f.folder.write("source.txt", "abcd\r\n");
         return cut::cutFile({source, here, "3", "book"}).outcome == cut::Outcome::Done;
       },
       [](const QList<QByteArray>& b, const std::string& caller) { EXPECT_EQ(b[0], "older\r\nabc\r\n") << caller; },
       {"book2.txt"}},
      {"zalmet: a file merged into",
       {{"merged.txt", "whole.txt", "older\r\n"}},
       [](CompileFixture& f, const QString& here) {
         const QString source = f.folder.write("more.txt", "xyz");
         return merge::mergeFiles({ListedFile::fromPath(source)}, here + "/merged.txt").ok;
       },
       [](const QList<QByteArray>& b, const std::string& caller) { EXPECT_EQ(b[0], "older\r\nxyz\r\n\r\n") << caller; }},
      {"book project: a chapter edited",
       {{"res/1.txt", "chapter.txt", "\xEF\xBB\xBFolder body"}},
       [](CompileFixture&, const QString&) {
         const BookChapters book(QStringLiteral("proj"));
         const std::optional<ListedItem> first = book.listed(1);
         return first && book.edit(1, *first, zh("新的正文")).ok;
       },
       [](const QList<QByteArray>& b, const std::string& caller) {
         EXPECT_EQ(b[0], "\xEF\xBB\xBF" + zh("新的正文").toUtf8()) << caller;
       }},
  };
  for (const Row& row : rows) {
    CompileFixture f(true);
    // A book project with one chapter, for the row that edits it; its folder is the "here" of
    // that row's names.
    const QString project = bookProjectFolder("proj");
    ASSERT_TRUE(QDir().mkpath(project + "/res") && QDir().mkpath(project + "/gb2312"));
    ASSERT_TRUE(BookChapters("proj").add("title", "older body").ok);
    const bool inProject = QString(row.files[0].name).startsWith("res/");
    const QString here = inProject ? project : f.folder.file("here");
    const QString there = f.folder.file("there");
    ASSERT_TRUE(QDir().mkpath(here) && QDir().mkpath(there));
    QList<QByteArray> links;
    for (const Linked& l : row.files) {
      const QString name = here + '/' + l.name, real = there + '/' + l.real;
      QFile::remove(name);
      f.folder.write("there/" + QString(l.real), l.older);
      links << QFile::encodeName(real);
      ASSERT_EQ(::symlink(links.last().constData(), QFile::encodeName(name).constData()), 0) << row.caller;
    }
    QStringList hereAfter = entries(inProject ? here + "/res" : here) + row.madeHere;
    hereAfter.sort();
    EXPECT_TRUE(row.run(f, here)) << row.caller << ": " << f.desk.texts().join('|').toStdString();
    QList<QByteArray> bytes;
    for (qsizetype i = 0; i < row.files.size(); ++i) {
      const Linked& l = row.files[i];
      EXPECT_EQ(linkHeld(here + '/' + l.name), links[i]) << row.caller << " " << l.name;
      bytes << readBytes(there + '/' + l.real);
      EXPECT_NE(bytes.last(), l.older) << row.caller << " " << l.name;
    }
    row.check(bytes, row.caller);
    // Nothing else was made on either side: no temporary file left, no file beside the link.
    EXPECT_EQ(entries(inProject ? here + "/res" : here), hereAfter) << row.caller;
    QStringList reals;
    for (const Linked& l : row.files) reals << l.real;
    reals.sort();
    EXPECT_EQ(entries(there), reals) << row.caller;
  }
}

// Two part names of one cut that lead to the same file would each replace it, the later losing
// what the earlier wrote: refused before anything is written, the message naming both names.
TEST(ReplacedLinks, TwoPartNamesLeadingToOneFileAreRefused) {
  struct Row {
    const char* caller;
    const char* link;  // made in here/
    const char* to;    // what it holds
    // Does the program's work onto the names in `here`: the failure's message.
    std::function<QString(CompileFixture&, const QString& here)> run;
    const char* first;  // the two names, in here/
    const char* second;
  };
  const Row rows[] = {
      {"sorvik: part 2's name a link to part 1", "book2.txt", "book1.txt",
       [](CompileFixture& f, const QString& here) {
         const QString source = f.folder.write("source.txt", "abcdef\r\n");
         return cut::message(cut::cutFile({source, here, "3", "book"}));
       },
       "book1.txt", "book2.txt"},
  };
  for (const Row& row : rows) {
    CompileFixture f(true);
    const QString here = f.folder.file("here");
    f.folder.write("here/book1.txt", "older\r\n");
    ASSERT_EQ(::symlink(row.to, QFile::encodeName(here + '/' + row.link).constData()), 0) << row.caller;
    const auto before = treeBytes(here);
    const QStringList names = entries(here);
    const QString message = row.run(f, here);
    EXPECT_TRUE(message.contains(zh("%1 和 %2 是同一个文件").arg(here + '/' + row.first, here + '/' + row.second)))
        << row.caller << ": " << message.toStdString();
    EXPECT_EQ(treeBytes(here), before) << row.caller;
    EXPECT_EQ(entries(here), names) << row.caller;
  }
}
