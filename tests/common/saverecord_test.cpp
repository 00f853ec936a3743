#include "common/replacefile.h"
#include "common/saverecord.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

using namespace qelda;
using test::readBytes;

namespace {

QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray at(const QString& folder, const QByteArray& name) { return QFile::encodeName(folder) + '/' + name; }

void put(const QByteArray& path, const QByteArray& bytes) {
  QFile f(QFile::decodeName(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray bytesAt(const QByteArray& path) { return readBytes(QFile::decodeName(path)); }

// The only record in the folder, as bytes.
QByteArray recordIn(const QString& folder) {
  for (const QString& e : entries(folder))
    if (e.startsWith(".qelda-j")) return readBytes(folder + '/' + e);
  return {};
}

}  // namespace

// A sealed record is carried forward from wherever the crash came: chapter 2 of four deleted,
// its two files moved aside and dropped, 3 and 4 renumbered down. After recovery the folder
// holds chapters 1–3 (the older 1, 3, 4), whatever number of steps had happened, also when the
// record had noted its steps as done and some dropped files were gone already.
TEST(SaveRecord, SealedRecordGoesForwardFromAnyPoint) {
  struct Step {
    QByteArray from, to;
  };
  for (int crashAfter = 0; crashAfter <= 8; ++crashAfter) {
    QTemporaryDir dir;
    for (int k = 1; k <= 4; ++k) {
      put(at(dir.path(), QByteArray::number(k) + ".txt"), "body " + QByteArray::number(k));
      put(at(dir.path(), "t" + QByteArray::number(k) + ".txt"), "title " + QByteArray::number(k));
    }
    SaveRecord record;
    ASSERT_TRUE(record.open(dir.path()));
    QByteArray aside[2];
    std::vector<Step> steps;
    for (int m = 0; m < 2; ++m) {
      ASSERT_TRUE(record.newHidden(QFile::encodeName(dir.path()), &aside[m]));
      steps.push_back({at(dir.path(), m ? "t2.txt" : "2.txt"), aside[m]});
    }
    for (int k = 3; k <= 4; ++k)
      for (const char* prefix : {"", "t"})
        steps.push_back({at(dir.path(), prefix + QByteArray::number(k) + ".txt"),
                         at(dir.path(), prefix + QByteArray::number(k - 1) + ".txt")});
    for (const Step& s : steps) ASSERT_TRUE(record.renameNew(s.from, s.to));
    for (const QByteArray& a : aside) ASSERT_TRUE(record.drop(a));
    ASSERT_TRUE(record.seal());
    // 0–6: that many steps done; 7: all done and the steps noted as done, 8: one dropped file gone too.
    for (int i = 0; i < std::min<int>(crashAfter, int(steps.size())); ++i)
      ASSERT_EQ(::rename(steps[size_t(i)].from.constData(), steps[size_t(i)].to.constData()), 0);
    if (crashAfter >= 7) {
      const QByteArray path = at(dir.path(), entries(dir.path()).filter(QStringLiteral(".qelda-j")).first().toUtf8());
      QFile f(QFile::decodeName(path));
      ASSERT_TRUE(f.open(QIODevice::Append));
      f.write("D\n");
    }
    if (crashAfter == 8) {
      ASSERT_EQ(::unlink(aside[0].constData()), 0);
    }
    record.leave();  // the process is gone: the record is no longer held

    ASSERT_TRUE(recoverFolder(dir.path())) << crashAfter;
    EXPECT_EQ(entries(dir.path()), (QStringList{"1.txt", "2.txt", "3.txt", "t1.txt", "t2.txt", "t3.txt"})) << crashAfter;
    EXPECT_EQ(bytesAt(at(dir.path(), "2.txt")), "body 3") << crashAfter;
    EXPECT_EQ(bytesAt(at(dir.path(), "t2.txt")), "title 3") << crashAfter;
    EXPECT_EQ(bytesAt(at(dir.path(), "3.txt")), "body 4") << crashAfter;
    EXPECT_EQ(bytesAt(at(dir.path(), "t3.txt")), "title 4") << crashAfter;
  }
}

// A record that was not sealed: the new files were still being made, no name the user sees had
// changed. Every hidden file it names goes (in another folder too, and every file of a stem);
// everything else stays, and so does a record in another folder.
TEST(SaveRecord, UnsealedRecordIsUndone) {
  QTemporaryDir dir;
  const QString out = dir.path() + "/out", other = dir.path() + "/other";
  ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(other));
  put(at(out, "book.jar"), "older jar");
  {
    SaveRecord elsewhere;  // an unsealed record of the other folder, left by a crash too
    ASSERT_TRUE(elsewhere.open(other));
    ASSERT_TRUE(elsewhere.hidden(at(other, ".qelda-tzz")));
    put(at(other, ".qelda-tzz"), "x");
    elsewhere.leave();
  }
  SaveRecord record;
  ASSERT_TRUE(record.open(out));
  ASSERT_TRUE(record.hidden(at(out, ".qelda-tab")));
  ASSERT_TRUE(record.hidden(at(other, ".qelda-tcd")));
  ASSERT_TRUE(record.hiddenStem(at(out, ".qelda-tpart")));
  ASSERT_TRUE(record.hidden(at(out, ".qelda-tnever")));  // named, never made
  for (const QByteArray& p : {at(out, ".qelda-tab"), at(other, ".qelda-tcd"), at(out, ".qelda-tpart1"), at(out, ".qelda-tpart22")})
    put(p, "new");
  ASSERT_TRUE(record.rename(at(out, ".qelda-tab"), at(out, "book.jar")));
  record.leave();

  ASSERT_TRUE(recoverFolder(out));
  EXPECT_EQ(entries(out), QStringList{"book.jar"});
  EXPECT_EQ(bytesAt(at(out, "book.jar")), "older jar");
  QStringList left = entries(other);
  EXPECT_EQ(left.size(), 2);  // its own record and hidden file: not this folder's to put right
  EXPECT_TRUE(left.contains(".qelda-tzz"));
  ASSERT_TRUE(recoverFolder(other));
  EXPECT_EQ(entries(other), QStringList{});
}

// What a live save holds is left alone: its record and every hidden name in it, and the
// temporary file of a replacement still being written. A temporary file no live process holds
// is a dead save's and goes; a folder that does not exist is fine.
TEST(SaveRecord, LiveSavesAreLeftAlone) {
  QTemporaryDir dir;
  SaveRecord live;
  ASSERT_TRUE(live.open(dir.path()));
  ASSERT_TRUE(live.hidden(at(dir.path(), ".qelda-tkept")));
  put(at(dir.path(), ".qelda-tkept"), "older");
  FileReplacement writing(dir.path() + "/book.jad");
  ASSERT_TRUE(writing.open());
  ASSERT_TRUE(writing.write("new jad"));
  put(at(dir.path(), ".qelda-tdead1"), "left by a kill");
  const QStringList before = entries(dir.path());
  ASSERT_EQ(before.size(), 4);

  ASSERT_TRUE(recoverFolder(dir.path()));
  QStringList expected = before;
  expected.removeAll(".qelda-tdead1");
  EXPECT_EQ(entries(dir.path()), expected);
  ASSERT_TRUE(writing.commit());
  EXPECT_EQ(readBytes(dir.path() + "/book.jad"), "new jad");
  live.abandon();
  EXPECT_EQ(entries(dir.path()), QStringList{"book.jad"});
  EXPECT_TRUE(recoverFolder(dir.path() + "/missing"));
}

// A record we did not write (a hidden file of a record's name, brought in with a folder) is
// never carried out where it would remove or replace a user's file: only our own hidden files
// are removed, and only they take another file's name.
TEST(SaveRecord, ARecordThatWouldRemoveOrReplaceAUsersFileIsNotCarriedOut) {
  const auto field = [](const QByteArray& name) { return ' ' + QByteArray::number(name.size()) + ':' + name; };
  struct Case {
    const char* name;
    QByteArray (*lines)(const QByteArray& mine, const QByteArray& other, decltype(field)& field);
  } cases[] = {
      {"unsealed, naming the file hidden",
       [](const QByteArray& mine, const QByteArray&, decltype(field)& f) { return "H" + f(mine) + '\n'; }},
      {"sealed, dropping the file",
       [](const QByteArray& mine, const QByteArray&, decltype(field)& f) { return "X" + f(mine) + "\nS\n"; }},
      {"sealed, the other file renamed over it",
       [](const QByteArray& mine, const QByteArray& other, decltype(field)& f) {
         return "R" + f(other) + f(mine) + "\nS\n";
       }},
      {"a stem of the file's name",
       [](const QByteArray& mine, const QByteArray&, decltype(field)& f) { return "P" + f(mine.left(mine.size() - 2)) + '\n'; }},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QByteArray mine = at(dir.path(), "thesis.txt"), other = at(dir.path(), "notes.txt");
    put(mine, "mine");
    put(other, "other");
    put(at(dir.path(), ".qelda-j7"), c.lines(mine, other, field));
    ASSERT_TRUE(recoverFolder(dir.path())) << c.name;
    EXPECT_EQ(bytesAt(mine), "mine") << c.name;
    EXPECT_EQ(bytesAt(other), "other") << c.name;
  }
}

// A user's own hidden files are never taken for ours, whatever they begin with.
TEST(SaveRecord, AUsersHiddenFilesStay) {
  QTemporaryDir dir;
  const QStringList names{".qtconfig", ".qjabc", ".qelda-t", ".qelda-jnotes.txt", ".qelda-t12345678", ".qelda-tAB"};
  for (const QString& name : names) put(at(dir.path(), name.toUtf8()), "mine");
  put(at(dir.path(), ".qelda-tz9"), "left by a kill");
  ASSERT_TRUE(recoverFolder(dir.path()));
  QStringList expected = names;
  expected.sort();
  EXPECT_EQ(entries(dir.path()), expected);
  for (const QString& name : names) EXPECT_EQ(readBytes(dir.path() + '/' + name), "mine") << name.toStdString();
}

// Records as a kill leaves them, written by hand: a torn last line is as if never written (a
// record torn before its closing line is undone, one torn after it goes forward), and a name may
// hold any byte, a line break and a colon included.
TEST(SaveRecord, TornRecordsAndNamesOfAnyBytes) {
  struct Case {
    const char* name;
    QByteArray tail;    // after the hidden and rename lines
    bool forward;       // the new file takes the name
  } cases[] = {
      {"torn in the closing line", "", false},
      {"torn inside a name", "X 40:/short", false},
      {"length without its bytes", "X 9", false},
      {"sealed", "S\n", true},
      {"sealed, torn after", "S\nD", true},
      {"garbage before the seal", "Q\nS\n", false},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QByteArray target = at(dir.path(), "a\nb:c.txt"), temp = at(dir.path(), ".qelda-t\n1");
    put(target, "older");
    put(temp, "newer");
    const QByteArray record = "H " + QByteArray::number(temp.size()) + ':' + temp + "\nR " +
                              QByteArray::number(temp.size()) + ':' + temp + ' ' + QByteArray::number(target.size()) +
                              ':' + target + '\n' + c.tail;
    put(at(dir.path(), ".qelda-j7"), record);
    ASSERT_TRUE(recoverFolder(dir.path())) << c.name;
    EXPECT_EQ(bytesAt(target), c.forward ? "newer" : "older") << c.name;
    EXPECT_EQ(entries(dir.path()), QStringList{"a\nb:c.txt"}) << c.name;
  }
  // And as the record itself writes such names.
  QTemporaryDir dir;
  const QByteArray target = at(dir.path(), "x\n.txt"), temp = at(dir.path(), ".qelda-tnl");
  put(temp, "newer");
  SaveRecord r;
  ASSERT_TRUE(r.open(dir.path()));
  ASSERT_TRUE(r.hidden(temp));
  ASSERT_TRUE(r.renameNew(temp, target));
  ASSERT_TRUE(r.seal());
  EXPECT_TRUE(recordIn(dir.path()).contains("x\n.txt"));
  r.leave();
  ASSERT_TRUE(recoverFolder(dir.path()));
  EXPECT_EQ(bytesAt(target), "newer");
  EXPECT_EQ(entries(dir.path()), QStringList{"x\n.txt"});
}

// A hidden file that cannot be removed (here a folder holding a file took its name) is a
// failure with its name and cause; the record stays for the next run, which then completes.
TEST(SaveRecord, FailingRemovalIsReportedAndKeepsTheRecord) {
  QTemporaryDir dir;
  SaveRecord record;
  ASSERT_TRUE(record.open(dir.path()));
  const QByteArray hidden = at(dir.path(), ".qelda-tstuck");
  ASSERT_TRUE(record.hidden(hidden));
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(hidden) + "/inside"));
  record.leave();

  const WriteResult r = recoverFolder(dir.path());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, QFile::decodeName(hidden) + '\n' + QString::fromLocal8Bit(std::strerror(EISDIR)));
  EXPECT_FALSE(recordIn(dir.path()).isEmpty());
  ASSERT_TRUE(QDir(QFile::decodeName(hidden)).removeRecursively());
  ASSERT_TRUE(recoverFolder(dir.path()));
  EXPECT_EQ(entries(dir.path()), QStringList{});
}

// The save's own end: finish() removes what it dropped and the record; one that cannot remove a
// dropped file says so with the cause.
TEST(SaveRecord, FinishReportsADropItCannotRemove) {
  QTemporaryDir dir;
  put(at(dir.path(), "b.jar"), "older");
  put(at(dir.path(), ".qelda-tnew"), "newer");
  SaveRecord record;
  ASSERT_TRUE(record.open(dir.path()));
  QByteArray kept;
  ASSERT_TRUE(record.newHidden(QFile::encodeName(dir.path()), &kept));
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(kept) + "/inside"));  // a kept copy that will not go
  ASSERT_TRUE(record.rename(at(dir.path(), ".qelda-tnew"), at(dir.path(), "b.jar")));
  ASSERT_TRUE(record.drop(kept));
  ASSERT_TRUE(record.seal());
  ASSERT_TRUE(record.run());
  const WriteResult r = record.finish();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, QFile::decodeName(kept) + '\n' + QString::fromLocal8Bit(std::strerror(EISDIR)));
  EXPECT_EQ(bytesAt(at(dir.path(), "b.jar")), "newer");
}
