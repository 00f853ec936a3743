// Every program that replaces a file the user keeps, over one table: a replaced name that is a
// symbolic link is followed alike (the file the link names gets the new content, its temporary
// file in that file's own folder, and the link stays the link it was; zalmet, which appends,
// appends through the link the same way); a replaced file keeps its mode, and a read-only one is
// refused; what is kept is written through before it takes its name.
#include "common/saverecord.h"
#include "common/filemode.h"
#include "common/listedfile.h"
#include "common/paths.h"
#include "compiler/bookbuild.h"
#include "compiler/compilefixture.h"
#include "editor/bookproject.h"
#include "ppcbook/exebook.h"
#include "tools/cut/cut.h"
#include "tools/drag/dragsave.h"
#include "tools/merge/merge.h"
#include "support/killpoints.h"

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

struct Row {
  const char* caller;
  QList<Linked> files;
  // Does the program's own work onto the names in `here`; the failure it showed, empty when none.
  std::function<QString(CompileFixture&, const QString& here)> run;
  // The new bytes of each real file, checked by the row.
  std::function<void(const QList<QByteArray>& bytes, const std::string& caller)> check;
  QStringList madeHere = {};  // further files the work makes beside the links
  bool replaces = true;       // false: the work appends to the file in place, or is a cut's
};

// The program folder of one row: a book project with one chapter for the row that edits it (its
// folder is the "here" of that row's names), and `here` for the others.
struct Setting {
  CompileFixture f{true};
  bool inProject;
  QString here;
  explicit Setting(const Row& row) : inProject(QString(row.files[0].name).startsWith("res/")) {
    const QString project = bookProjectFolder("proj");
    EXPECT_TRUE(QDir().mkpath(project + "/res") && QDir().mkpath(project + "/gb2312"));
    EXPECT_TRUE(BookChapters("proj").add("title", "older body").ok);
    here = inProject ? project : f.folder.file("here");
    EXPECT_TRUE(QDir().mkpath(here));
  }
  QString run(const Row& row) { return row.run(f, here); }
};

std::vector<Row> keptFileRows() {
  return {
      {"qelda: JAR and JAD delivered to the output folder",
       {{"a.jar", "real.jar", "older jar"}, {"a.jad", "real.jad", "older jad"}},
       [](CompileFixture& f, const QString& here) {
         f.set("TextFileName", "a");
         f.set("PhoneMenuText", "a");
         f.list({{"a.txt", "abc"}});
         f.compile();
         if (f.buildWindows != 1) return QStringLiteral("no build window");
         return BookBuilder(&f.window, {}).buildSingle({"a", "a", zh("中号"), {}, {}, here}) ? QString()
                                                                                         : f.desk.texts().join('|');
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
         return f.desk.texts().join('|');
       },
       [](const QList<QByteArray>& b, const std::string& caller) { EXPECT_EQ(b[0], "the compiled book") << caller; }},
      {"drag: a dropped text saved over a file",
       {{"saved.txt", "real.txt", "older text"}},
       [](CompileFixture&, const QString& here) {
         const drag::SaveResult r = drag::replaceFile(here + "/saved.txt", "dropped");
         return r ? QString() : drag::failureMessage(r);
       },
       [](const QList<QByteArray>& b, const std::string& caller) { EXPECT_EQ(b[0], "dropped\r\n") << caller; }},
      {"sorvik: a part appended to",
       {{"book1.txt", "part.txt", "older\r\n"}},
       [](CompileFixture& f, const QString& here) {
         const QString source = f.folder.write("source.txt", "abcd\r\n");
         return cut::cutFile({source, here, "3", "book"}).outcome == cut::Outcome::Done ? QString() : "failed";
       },
       [](const QList<QByteArray>& b, const std::string& caller) { EXPECT_EQ(b[0], "older\r\nabc\r\n") << caller; },
       {"book2.txt"},
       false},
      {"zalmet: a file merged into",
       {{"merged.txt", "whole.txt", "older\r\n"}},
       [](CompileFixture& f, const QString& here) {
         const QString source = f.folder.write("more.txt", "xyz");
         const merge::MergeResult r = merge::mergeFiles({ListedFile::fromPath(source)}, here + "/merged.txt");
         return r.ok ? QString() : merge::failureMessage(r);
       },
       [](const QList<QByteArray>& b, const std::string& caller) { EXPECT_EQ(b[0], "older\r\nxyz\r\n\r\n") << caller; },
       {},
       false},
      {"book project: a chapter edited",
       {{"res/1.txt", "chapter.txt", "\xEF\xBB\xBFolder body"}},
       [](CompileFixture&, const QString&) {
         const BookChapters book(QStringLiteral("proj"));
         const std::optional<ListedItem> first = book.listed(1);
         if (!first) return QStringLiteral("no chapter 1");
         const ChapterResult r = book.edit(1, *first, zh("新的正文"));
         return r ? QString() : r.error;
       },
       [](const QList<QByteArray>& b, const std::string& caller) {
         EXPECT_EQ(b[0], "\xEF\xBB\xBF" + zh("新的正文").toUtf8()) << caller;
       }},
  };
}

}  // namespace

TEST(ReplacedLinks, EveryProgramReplacesTheFileALinkNames) {
  for (const Row& row : keptFileRows()) {
    Setting setting(row);
    CompileFixture& f = setting.f;
    const bool inProject = setting.inProject;
    const QString& here = setting.here;
    const QString there = f.folder.file("there");
    ASSERT_TRUE(QDir().mkpath(there));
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
    EXPECT_EQ(setting.run(row), QString()) << row.caller;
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

namespace {

// Puts each file of the row at its name in `here` with its older bytes and `mode` (the last
// file `lastMode`).
void placeOlderFiles(const Row& row, const QString& here, mode_t mode, mode_t lastMode) {
  for (qsizetype i = 0; i < row.files.size(); ++i) {
    const QString path = here + '/' + row.files[i].name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(row.files[i].older);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), i + 1 == row.files.size() ? lastMode : mode), 0);
  }
}

mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// A replaced file keeps its mode: a private book stays private, fenlo's book stays executable.
// A file nobody may write is not replaced: the message names it, and no file of the work changes
// (the JAR of a pair whose JAD is read-only neither).
TEST(KeptFileModes, EveryProgramKeepsTheModeAndRefusesAReadOnlyFile) {
  for (const Row& row : keptFileRows()) {
    if (!row.replaces) continue;
    for (const mode_t mode : {mode_t(0600), mode_t(0755), mode_t(0444)}) {
      SCOPED_TRACE(std::string(row.caller) + " " + QString::number(mode, 8).toStdString());
      Setting setting(row);
      const bool readOnly = mode == 0444;
      placeOlderFiles(row, setting.here, readOnly ? 0600 : mode, mode);
      const QString shown = setting.run(row);
      for (qsizetype i = 0; i < row.files.size(); ++i) {
        const QString path = setting.here + '/' + row.files[i].name;
        const bool last = i + 1 == row.files.size();
        EXPECT_EQ(modeOf(path), readOnly && !last ? mode_t(0600) : mode) << row.files[i].name;
        if (readOnly) {
          EXPECT_EQ(readBytes(path), row.files[i].older) << row.files[i].name;
        } else {
          EXPECT_NE(readBytes(path), row.files[i].older) << row.files[i].name;
        }
      }
      if (readOnly) {
        const QString last = setting.here + '/' + row.files.last().name;
        EXPECT_TRUE(shown.contains(readOnlyMessage(last))) << shown.toStdString();
      } else {
        EXPECT_EQ(shown, QString());
      }
    }
  }
}

// What a user keeps is on the disk before it takes its name: each new file is synced before
// its rename, and its folder after it, in every program that replaces such a file.
TEST(KeptFileSyncs, EachNewFileIsSyncedBeforeItsRenameAndItsFolderAfter) {
  for (const Row& row : keptFileRows()) {
    if (!row.replaces) continue;
    SCOPED_TRACE(row.caller);
    Setting setting(row);
    placeOlderFiles(row, setting.here, 0644, 0644);
    const int points = countKillPoints([&] { setting.run(row); });
    ASSERT_GT(points, 0);
    QStringList calls;
    for (int n = 1; n <= points; ++n) calls << QString::fromUtf8(killPointName(n));
    int renamed = 0;
    for (qsizetype i = 0; i < calls.size(); ++i) {
      const QStringList call = calls[i].split(' ');
      // Renames of a new file into the user's folders (the working folder's are not synced).
      if (call.size() != 3 || call[0] != "rename" || !call[2].startsWith(setting.here + '/') ||
          !QFileInfo(call[1]).fileName().startsWith(kTemporaryPrefix))
        continue;
      ++renamed;
      EXPECT_TRUE(calls.mid(0, i).contains("fsync " + call[1])) << calls[i].toStdString();
      EXPECT_TRUE(calls.mid(i + 1).contains("fsync " + QFileInfo(call[2]).path())) << calls[i].toStdString();
    }
    EXPECT_GE(renamed, row.files.size()) << calls.join('\n').toStdString();
  }
}

// Two names of one result that lead to the same file (a link to the other name, or both links
// to one file) are refused before anything is written, the message naming both names: written
// one after the other, one file would hold only the second's bytes and the first would be lost.
TEST(ReplacedLinks, TwoNamesOfOneResultLeadingToOneFileAreRefused) {
  struct Row {
    const char* caller;
    // Makes the links in `here` (the output folder, or the book project); `there` holds files.
    std::function<void(CompileFixture&, const QString& here, const QString& there)> link;
    // Does the program's work; the failure it showed or returned (empty: none).
    std::function<QString(CompileFixture&, const QString& here)> run;
    const char* first;  // the names of the message, from `here`
    const char* second;
    const char* failure;  // the message's start, before the names
  };
  const auto build = [](CompileFixture& f, const QString& here) {
    f.set("TextFileName", "a");
    f.set("PhoneMenuText", "a");
    f.list({{"a.txt", "abc"}});
    f.compile();
    if (f.buildWindows != 1 || BookBuilder(&f.window, {}).buildSingle({"a", "a", zh("中号"), {}, {}, here}))
      return QString();
    return f.desk.texts().join('|');
  };
  const auto buildPerFile = [](CompileFixture& f, const QString& here) {
    f.check("TextCheck");
    f.list({{"a.txt", "abc"}});
    f.compile();
    if (f.buildWindows != 1 || BookBuilder(&f.window, {}).buildPerFile({"a"}, here)) return QString();
    return f.desk.texts().join('|');
  };
  const auto symlink = [](const QString& to, const QString& name) {
    ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(name).constData()), 0);
  };
  const Row rows[] = {
      {"qelda: the JAD a link to the JAR",
       [&](CompileFixture& f, const QString& here, const QString&) {
         f.folder.write("here/a.jar", "older jar");
         symlink("a.jar", here + "/a.jad");
       },
       build, "a.jar", "a.jad", "无法复制到输出文件夹："},
      {"qelda, one book per file: the JAD a link to the JAR",
       [&](CompileFixture& f, const QString& here, const QString&) {
         f.folder.write("here/a.jar", "older jar");
         symlink("a.jar", here + "/a.jad");
       },
       buildPerFile, "a.jar", "a.jad", "无法复制到输出文件夹："},
      {"qelda: JAR and JAD both links to one file",
       [&](CompileFixture& f, const QString& here, const QString& there) {
         f.folder.write("there/book", "older");
         symlink(there + "/book", here + "/a.jar");
         symlink("../there/book", here + "/a.jad");
       },
       build, "a.jar", "a.jad", "无法复制到输出文件夹："},
      {"book project: a chapter's UTF-8 body a link to its code page copy",
       [&](CompileFixture&, const QString& here, const QString&) {
         QFile::remove(here + "/res/1.txt");
         symlink("../gb2312/1.txt", here + "/res/1.txt");
       },
       [](CompileFixture&, const QString&) {
         const BookChapters book(QStringLiteral("proj"));
         const std::optional<ListedItem> first = book.listed(1);
         return first ? book.edit(1, *first, zh("新的正文")).error : QString();
       },
       "res/1.txt", "gb2312/1.txt", "修改失败!\n"},
  };
  for (const Row& row : rows) {
    CompileFixture f(true);
    const QString project = bookProjectFolder("proj");
    ASSERT_TRUE(QDir().mkpath(project + "/res") && QDir().mkpath(project + "/gb2312"));
    ASSERT_TRUE(BookChapters("proj").add("title", "older body").ok);
    const bool inProject = QString(row.first).startsWith("res/");
    const QString here = inProject ? project : f.folder.file("here");
    const QString there = f.folder.file("there");
    ASSERT_TRUE(QDir().mkpath(here) && QDir().mkpath(there));
    row.link(f, here, there);
    const QMap<QString, QByteArray> hereBefore = treeBytes(here), thereBefore = treeBytes(there);
    const QString failure = row.run(f, here);
    const QString names = zh("%1 和 %2 是同一个文件").arg(here + '/' + row.first, here + '/' + row.second);
    EXPECT_TRUE(failure.startsWith(zh(row.failure))) << row.caller << ": " << failure.toStdString();
    EXPECT_TRUE(failure.endsWith('\n' + names)) << row.caller << ": " << failure.toStdString();
    EXPECT_EQ(treeBytes(here), hereBefore) << row.caller;  // nothing written, nothing hidden left
    EXPECT_EQ(treeBytes(there), thereBefore) << row.caller;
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
