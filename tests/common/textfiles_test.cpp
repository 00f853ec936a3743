/*
 * Checks the text writers byte for byte, and checks the CP936 encoder and the modified UTF-8 round
 * trip against a table. A Java process is run to confirm that the modified UTF-8 bytes read back
 * as the same UTF-16 text. The remaining tests cover failure paths: missing folders, a full
 * character device, and a small disk that runs out of space. The file mode of a copy is checked in
 * a forked process for each umask. The last tests cover how MarkerFiller puts values in for
 * markers and how template lines are given CRLF endings.
 */
#include "common/codepage.h"
#include "common/textfiles.h"
#include "support/smalldisk.h"
#include "support/testfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace qelda;
using qelda::test::readBytes;

namespace {
// Builds the QString from UTF-16 code units, so a character outside the BMP stays a surrogate pair
// of two units.
QString u(const char16_t* s) { return QString::fromUtf16(s); }
}

TEST(TextFiles, WriterBytesTable) {
  struct Case { QString text; QByteArray mf; QByteArray asci; } cases[] = {
      {u(u"A"), "A", "A\r\n"},
      {u(u"中"), "\xE4\xB8\xAD", "\xD6\xD0\r\n"},
      {u(u"€"), "\xE2\x82\xAC", "\x80\r\n"},
      {u(u"\uE000"), "\xEE\x80\x80", QByteArray("\xAA\xA1\r\n")},
      {u(u"·"), "\xC2\xB7", "\xA1\xA4\r\n"},
      {u(u"\u0410"), "\xD0\x90", "\xA7\xA1\r\n"},
      {u(u"\u0E01"), "\xE0\xB8\x81", "?\r\n"},
      {u(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80", "?\r\n"},
      {QString(QChar(0)), QByteArray("\xC0\x80"), QByteArray("\0\r\n", 3)},
  };
  test::TestFolder t;
  for (const auto& c : cases) {
    // Each case gets its own file, named after the hex of its first code unit; for a surrogate
    // pair this is the high surrogate.
    const QString name = QString::number(c.text.front().unicode(), 16);
    ASSERT_TRUE(saveToMF(c.text, t.file(name + ".mf")));
    ASSERT_TRUE(saveToUTF(c.text, t.file(name + ".utf")));
    EXPECT_EQ(readBytes(t.file(name + ".mf")), c.mf) << name.toStdString();
    // The UTF variant writes exactly the modified UTF-8 bytes followed by a single zero byte.
    EXPECT_EQ(readBytes(t.file(name + ".utf")), c.mf + QByteArray(1, '\0')) << name.toStdString();
    // The table's CP936 column already carries the CRLF, so the encoder's output gets one appended
    // before comparing.
    EXPECT_EQ(cp936::encode(c.text) + "\r\n", c.asci) << name.toStdString();
    EXPECT_EQ(fromModifiedUtf8(modifiedUtf8(c.text)), c.text);
  }
}

TEST(TextFiles, JavaReadsTheWritersOutputBack) {
  const QString text = u(u"A中€·\u0410\u0E01\U0001F600\uE000x");
  test::TestFolder t;
  ASSERT_TRUE(saveToMF(text, t.file("in.mf")));
  const QByteArray bytes = readBytes(t.file("in.mf"));
  // DataInputStream.readUTF reads a 2-byte length and then modified UTF-8.
  QByteArray framed;
  // The length prefix is big-endian over two bytes, which holds only while the output is under
  // 65536 bytes, as this short text is.
  framed.append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xFF)).append(bytes);
  QFile f(t.file("framed.bin"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(framed);
  f.close();
  // The Java launcher runs a single source file directly, and the program prints each UTF-16 unit
  // as four hex digits separated by spaces.
  t.write("Rd.java",
          "import java.io.*;\n"
          "public class Rd { public static void main(String[] a) throws Exception {\n"
          "  String s = new DataInputStream(new FileInputStream(a[0])).readUTF();\n"
          "  StringBuilder b = new StringBuilder();\n"
          "  for (char c : s.toCharArray()) b.append(String.format(\"%04x \", (int) c));\n"
          "  System.out.print(b.toString().trim()); } }\n");
  QProcess java;
  java.setWorkingDirectory(t.path());
  java.start("java", {"Rd.java", t.file("framed.bin")});
  ASSERT_TRUE(java.waitForFinished(120000));
  QStringList expected;
  // Builds the same listing from the QString's code units, so a surrogate pair is compared unit by
  // unit.
  for (QChar c : text) expected << QString("%1").arg(c.unicode(), 4, 16, QChar('0'));
  EXPECT_EQ(QString::fromLatin1(java.readAllStandardOutput()), expected.join(' '))
      << java.readAllStandardError().toStdString();
}

TEST(TextFiles, EmptyTextWritesNothingAndLongerTargetIsReplaced) {
  test::TestFolder t;
  const QString p = t.write("x.txt", "old content");
  // Empty text writes nothing at all, so the existing file keeps its content.
  EXPECT_TRUE(saveToMF(QString(), p));
  EXPECT_EQ(readBytes(p), "old content");
  EXPECT_TRUE(saveToUTF("ab", p));
  // A two-character write plus its zero byte replaces all 11 old bytes, so the file is truncated
  // rather than overwritten in place.
  EXPECT_EQ(readBytes(p), QByteArray("ab\0", 3));
  EXPECT_TRUE(saveToMF(QString(), t.file("never.txt")));
  EXPECT_TRUE(saveToUTF(QString(), t.file("never.txt")));
  EXPECT_FALSE(QFileInfo::exists(t.file("never.txt")));
}

TEST(TextFiles, FailedWritesAreReported) {
  test::TestFolder t;
  t.write("plain", "x");  // a regular file where a folder should be
  // One write fails because the parent folder is missing; the next fails because the parent is a
  // regular file.
  EXPECT_FALSE(saveToMF("a", t.file("missing/x.txt")));
  EXPECT_FALSE(saveToUTF("a", t.file("plain/x.txt")));
  const WriteResult r = writeFile(t.file("plain/x.txt"), "a");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.isEmpty());
}

// A device that is always full: the reason is named, and the device stays a device. The device
// is the test's own (as /dev/full), so that a failure here never takes the system's with it.
TEST(TextFiles, AFullDeviceIsNamedAndStaysADevice) {
  const test::TestFolder real;
  const QString full = real.file("full");
  // Making a character device needs privilege, so without it the test is skipped rather than
  // failed.
  if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "needs root to make a device file";
  const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
  WriteResult r = writeFile(full, "abc");
  // The error text is exactly the system message for ENOSPC, with nothing added.
  EXPECT_EQ(r.error, noSpace);
  r = copyFile(real.write("real.txt", "abc"), full);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.isEmpty());
  struct stat st {};
  // The stat proves the failed copy did not rename a regular file over the device.
  ASSERT_EQ(::stat(QFile::encodeName(full).constData(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(TextFiles, AFullDiskLeavesNothingHalfWritten) {
  const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
  test::SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNotMounted().toStdString();
  test::TestFolder t;
  const QByteArray big(200 * 1024, 'x');
  const QString source = t.write("big.txt", big);
  const QString kept = disk.file("kept.txt");
  ASSERT_TRUE(writeFile(kept, "old"));
  const struct { const char* name; std::function<WriteResult()> write; QString target; } cases[] = {
      {"writeFile", [&] { return writeFile(disk.file("a.txt"), big); }, disk.file("a.txt")},
      {"saveToMF", [&] { return saveToMF(QString(70000, QChar(0x4E2D)), disk.file("b.txt")); }, disk.file("b.txt")},
      {"copyFile", [&] { return copyFile(source, disk.file("c.txt")); }, disk.file("c.txt")},
      {"copyFile over an older file", [&] { return copyFile(source, kept); }, kept},
  };
  for (const auto& c : cases) {
    const WriteResult r = c.write();
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, noSpace) << c.name;
    // After a failure, only the target that existed before is still there.
    EXPECT_EQ(QFileInfo::exists(c.target), c.target == kept) << c.name;
  }
  EXPECT_EQ(readBytes(kept), "old");
  // The Hidden filter also catches any temporary file a failed write might leave behind.
  EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});
}

// A copy gets the mode any new file gets, 0666 less the umask, not its temporary file's 0600.
// Each umask is tried in a fresh process, which reads its umask once.
TEST(TextFiles, ACopyTakesTheModeOfANewFile) {
  // The threadsafe style re-executes the test binary, so each child starts with its own process
  // state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const mode_t mask : {mode_t(002), mode_t(027)}) {
    // For example, mask 002 gives 664 and mask 027 gives 640.
    const QString expected = QString::number(0666 & ~mask, 8);
    EXPECT_EXIT(
        {
          ::umask(mask);
          const int mode = [] {
            test::TestFolder t;
            const QString target = t.file("out.txt");
            struct stat st {};
            if (!copyFile(t.write("in.txt", "abc"), target) ||
                ::stat(QFile::encodeName(target).constData(), &st) != 0)
              return -1;
            // Masks off the file-type bits and keeps the permission and special bits.
            return int(st.st_mode & 07777);
          }();
          std::fprintf(stderr, "mode %o\n", unsigned(mode));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), ("mode " + expected + "\n").toStdString())
        << "umask " << QString::number(mask, 8).toStdString();
  }
}

TEST(TextFiles, MarkerFillerNeverFillsMarkersInsideValues) {
  // The template holds one '~' and three '*'; each fill replaces the next unfilled marker of that
  // character, and the inserted value is never rescanned.
  MarkerFiller jad("Jar-Size: ~\r\nName: *\r\nURL: *.jar\r\nVendor: *\r\n");
  EXPECT_TRUE(jad.fill('~', "1234"));
  EXPECT_TRUE(jad.fill('*', "a*b"));
  EXPECT_TRUE(jad.fill('*', "file"));
  EXPECT_TRUE(jad.fill('*', "a*b"));
  // Returns false once every '*' of the template is used up; the next line does the same for the
  // single '~'.
  EXPECT_FALSE(jad.fill('*', "more"));
  EXPECT_FALSE(jad.fill('~', "more"));
  EXPECT_EQ(jad.text(), QString("Jar-Size: 1234\r\nName: a*b\r\nURL: file.jar\r\nVendor: a*b\r\n"));

  MarkerFiller mf("A: ~\r\nB: ~\r\n");
  // The tilde inside the first value is not taken as a marker, so the second fill lands on line B.
  EXPECT_TRUE(mf.fill('~', "x~y"));
  EXPECT_TRUE(mf.fill('~', "x~y"));
  EXPECT_EQ(mf.text(), QString("A: x~y\r\nB: x~y\r\n"));
}

TEST(TextFiles, TemplateLinesEachEndWithCrLf) {
  test::TestFolder t;
  const QString p = t.write("m.mf", "A: ~\nB: ~");
  // A bare LF becomes CRLF, and a last line without a break gets one.
  EXPECT_EQ(readTemplateLines(p), QString("A: ~\r\nB: ~\r\n"));
  // A missing file gives a result that tests false.
  EXPECT_FALSE(readTemplateLines(t.file("nope.mf")));
}
