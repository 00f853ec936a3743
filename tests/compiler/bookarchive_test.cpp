// The book archive, opened by independent readers: Java (JarFile, JarInputStream, ZipFile),
// unzip -t and zipinfo -v.
#include "compiler/bookarchive.h"

#include "common/textfiles.h"
#include "support/smalldisk.h"
#include "support/testfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <random>

#include <sys/stat.h>

using namespace qelda;
using namespace qelda::test;

namespace {

// Reads each JAR named on its command line the ways a phone's installer or a JVM does and
// prints what it found, one "key=value" line each; "make <path>" writes a reader archive as
// the jar tool does (META-INF/, META-INF/MANIFEST.MF, data descriptors); "digest <path>"
// prints every entry's method, size and SHA-256 as ZipFile (central directory) and then as
// ZipInputStream (local headers, in file order, as a phone streams it) inflate it.
const char kJarCheck[] = R"java(
import java.io.*;
import java.nio.charset.Charset;
import java.util.*;
import java.util.jar.*;
import java.util.zip.*;

public class JarCheck {
  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
    if (args[0].equals("make")) { make(args[1]); return; }
    if (args[0].equals("digest")) { digest(out, args[1]); return; }
    for (String path : args) {
      out.println("jar=" + path);
      try (JarFile jar = new JarFile(path)) {
        Manifest m = jar.getManifest();
        out.println("name=" + (m == null ? "<none>" : m.getMainAttributes().getValue("MIDlet-Name")));
        out.println("midlet1=" + (m == null ? "<none>" : m.getMainAttributes().getValue("MIDlet-1")));
        for (Enumeration<JarEntry> e = jar.entries(); e.hasMoreElements();) {
          JarEntry entry = e.nextElement();
          byte[] data = jar.getInputStream(entry).readAllBytes();
          out.println("entry=" + entry.getName() + "\t" + Base64.getEncoder().encodeToString(data));
        }
      }
      try (JarInputStream in = new JarInputStream(new FileInputStream(path))) {
        Manifest m = in.getManifest();
        out.println("stream=" + (m == null ? "<none>" : m.getMainAttributes().getValue("MIDlet-Name")));
        while (in.getNextJarEntry() != null) in.readAllBytes();
      }
      // Names without the UTF-8 flag would come out in code page 437 here.
      try (ZipFile zip = new ZipFile(new File(path), Charset.forName("IBM437"))) {
        for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements();)
          out.println("flagged=" + e.nextElement().getName());
      }
    }
  }

  static String sha(byte[] data) throws Exception {
    return HexFormat.of().formatHex(java.security.MessageDigest.getInstance("SHA-256").digest(data));
  }

  static void digest(PrintStream out, String path) throws Exception {
    try (ZipFile zip = new ZipFile(path)) {
      for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements();) {
        ZipEntry entry = e.nextElement();
        byte[] data = zip.getInputStream(entry).readAllBytes();
        out.println("central=" + entry.getName() + "\t" + entry.getMethod() + "\t" + data.length + "\t" + sha(data));
      }
    }
    try (ZipInputStream in = new ZipInputStream(new FileInputStream(path))) {
      for (ZipEntry entry; (entry = in.getNextEntry()) != null;) {
        byte[] data = in.readAllBytes();
        out.println("local=" + entry.getName() + "\t" + entry.getMethod() + "\t" + data.length + "\t" + sha(data));
      }
    }
  }

  static void make(String path) throws IOException {
    try (JarOutputStream out = new JarOutputStream(new FileOutputStream(path))) {
      out.putNextEntry(new JarEntry("META-INF/"));
      out.closeEntry();
      out.putNextEntry(new JarEntry("META-INF/MANIFEST.MF"));
      out.write("Manifest-Version: 1.0\r\nMIDlet-Name: Reader\r\n\r\n".getBytes("UTF-8"));
      out.closeEntry();
      out.putNextEntry(new JarEntry("Vizivo.class"));
      out.write(new byte[] {(byte) 0xCA, (byte) 0xFE, (byte) 0xBA, (byte) 0xBE, 0, 0, 0, 46});
      out.closeEntry();
    }
  }
}
)java";

// The outcome of one child process: its exit code, stdout and stderr; code stays -1 when the
// process did not start, ran past its time or crashed.
struct Ran {
  int code = -1;
  QByteArray out, err;
};

// Waits up to 60 s for the start and 180 s for the end; on either timeout the result keeps code -1
// and err names the program, so a caller's EXPECT_EQ(code, 0) fails with that text.
Ran run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  Ran r;
  if (!p.waitForStarted(60000) || !p.waitForFinished(180000)) {
    r.err = program.toUtf8() + " did not run";
    return r;
  }
  // A crash is recorded as -1 rather than its exit code, so a crashed tool can never pass as
  // success with code 0.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// What Java saw in one JAR.
struct JavaView {
  QString name, midlet1, stream;
  QStringList entries;               // in archive order
  QHash<QString, QByteArray> data;   // entry -> content
  // ZipFile decodes these names with code page 437 as its default, so a Chinese name survives here
  // only when its UTF-8 flag is set.
  QStringList flagged;               // names read as UTF-8 only through the flag
};

// The Java program's source file, written once per test run.
QString jarCheck() {
  // The static temporary folder lives until the test program exits, so the source is written on
  // the first call and reused afterwards; java is handed the .java path and runs it from source.
  static QTemporaryDir dir;
  const QString source = dir.filePath("JarCheck.java");
  if (!QFileInfo::exists(source)) writeFile(source, kJarCheck);
  return source;
}

// One Java run serves every listed JAR, saving JVM starts. The output is split by its "jar="
// lines: each later key fills the view of the JAR named last, and lines before the first "jar="
// are skipped.
QHash<QString, JavaView> javaRead(const QStringList& jars) {
  const Ran r = run("java", QStringList{jarCheck()} + jars);
  EXPECT_EQ(r.code, 0) << r.err.constData();
  QHash<QString, JavaView> views;
  JavaView* v = nullptr;
  for (const QString& line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts)) {
    // Splitting at the first '=' keeps values that contain '=' whole, such as Base64 padding.
    const qsizetype eq = line.indexOf('=');
    const QString key = line.left(eq), value = line.mid(eq + 1);
    if (key == "jar") v = &views[value];
    else if (!v) continue;
    else if (key == "name") v->name = value;
    else if (key == "midlet1") v->midlet1 = value;
    else if (key == "stream") v->stream = value;
    else if (key == "flagged") v->flagged << value;
    else if (key == "entry") {
      // An entry value is "name\tbase64": the name is the part before the first tab and the
      // content is the rest, decoded from Base64 so that binary entries survive the text output.
      const QString name = value.section('\t', 0, 0);
      v->entries << name;
      v->data[name] = QByteArray::fromBase64(value.section('\t', 1).toLatin1());
    }
  }
  return views;
}

// A JAR missing from the output yields a default, empty view, whose checks then fail.
JavaView javaRead(const QString& jar) { return javaRead(QStringList{jar}).value(jar); }

// ASSERT_EQ returns only from this helper, so the calling test carries on after a failed Java run.
void makeReaderWithJava(const QString& path) {
  const Ran r = run("java", {jarCheck(), "make", path});
  ASSERT_EQ(r.code, 0) << r.err.constData();
}

// Every entry as Java inflates it: "name\tmethod\tsize\tsha256", through the central
// directory and through the local headers.
struct JavaDigest {
  QStringList central, local;
};

// The two lists keep output order; each "central=" or "local=" prefix (8 and 6 characters) is cut
// off.
JavaDigest javaDigest(const QString& jar) {
  const Ran r = run("java", {jarCheck(), "digest", jar});
  EXPECT_EQ(r.code, 0) << r.err.constData();
  JavaDigest d;
  for (const QString& line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts)) {
    if (line.startsWith("central=")) d.central << line.mid(8);
    if (line.startsWith("local=")) d.local << line.mid(6);
  }
  return d;
}

// Produces the same line Java's digest prints, so whole lists compare in one EXPECT_EQ; for
// example digestLine("icon.png", 0, kPng) gives "icon.png\t0\t308\t" followed by the SHA-256 in
// lowercase hex. Method 8 is deflate and 0 is stored.
QString digestLine(const QString& name, int method, const QByteArray& data) {
  return QStringLiteral("%1\t%2\t%3\t%4")
      .arg(name)
      .arg(method)
      .arg(data.size())
      .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
}

// The entries as zipinfo -v reports them: name -> compression method, data descriptor.
struct ZipInfoEntry {
  QString method;
  QString descriptor;
};

// The text is split at each "Central directory entry #" and the part before the first marker, the
// archive header, is skipped; all receives the whole text for checks that span entries.
QHash<QString, ZipInfoEntry> zipInfo(const QString& path, QString* all = nullptr) {
  const Ran r = run("zipinfo", {"-v", path});
  EXPECT_EQ(r.code, 0) << r.err.constData();
  const QString text = QString::fromUtf8(r.out);
  if (all) *all = text;
  QHash<QString, ZipInfoEntry> out;
  const QStringList blocks = text.split("Central directory entry #");
  for (qsizetype b = 1; b < blocks.size(); ++b) {
    const QStringList lines = blocks[b].split('\n');
    // "1:", "-----", "", ["There are an extra N bytes preceding this file.", ""] "  name", ...
    QString name;
    ZipInfoEntry e;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QString l = lines[i].trimmed();
      if (name.isEmpty() && !l.isEmpty() && !l.startsWith('-') && !l.startsWith("There are an extra")) name = l;
      if (l.startsWith("compression method:")) e.method = l.section(':', 1).trimmed();
      if (l.startsWith("extended local header:")) e.descriptor = l.section(':', 1).trimmed();
    }
    // Keyed by name: a duplicate name replaces the earlier entry's values, so duplicates can only
    // be seen in Java's entry list.
    out.insert(name, e);
  }
  return out;
}

// zipinfo -1 prints one name per line in archive order; the exit code is not checked, so an
// unreadable archive gives an empty list.
QStringList zipNames(const QString& path) {
  return QString::fromUtf8(run("zipinfo", {"-1", path}).out).split('\n', Qt::SkipEmptyParts);
}

bool unzipTests(const QString& path) {
  const Ran r = run("unzip", {"-t", path});
  // Both the zero exit code and unzip's "No errors detected" line must be present.
  return r.code == 0 && r.out.contains("No errors detected");
}

// One entry for makeZip: its name as UTF-8 bytes and its content; stored picks no compression
// instead of deflate.
struct FixtureEntry {
  QByteArray name;
  QByteArray data;
  bool stored = false;
};

// A reader archive written with libzip: no manifest unless one is listed.
void makeZip(const QString& path, const QList<FixtureEntry>& entries) {
  int err = 0;
  // ZIP_TRUNCATE empties an existing file, so each call leaves exactly the listed entries; the
  // ASSERTs here return only from makeZip.
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const FixtureEntry& e : entries) {
    // With freep 0 the buffer source does not own the bytes, so e.data must stay alive until
    // zip_close writes the archive; the caller's list outlives that call.
    zip_source_t* s = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
    // ZIP_FL_ENC_UTF_8 marks the name as UTF-8, so the UTF-8 flag is set for it.
    const zip_int64_t i = zip_file_add(za, e.name.constData(), s, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0);
    // The method is set by the index zip_file_add returned, after the entry exists.
    zip_set_file_compression(za, zip_uint64_t(i), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

// The PNG file signature plus 300 filler bytes (308 in all), and below it the class-file magic
// number plus 400 filler bytes (404 in all).
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');
const QByteArray kClass = QByteArray("\xca\xfe\xba\xbe", 4) + QByteArray(400, 'c');

// A book folder laid out as the compile leaves it: templete/vizivo.zip, bin/manifest.mf, res.
struct Book {
  // Each Book owns its temporary folder, which is removed when the Book is destroyed; all paths
  // are built inside it.
  QTemporaryDir dir;
  QString folder() const { return dir.path(); }
  QString file(const QString& relative) const { return dir.filePath(relative); }
  // Missing parent folders are made first, so put("res/sub/inner.txt", …) works on a fresh Book;
  // the ASSERT returns only from put.
  void put(const QString& relative, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(file(relative)).absolutePath());
    ASSERT_TRUE(writeFile(file(relative), bytes));
  }
  // Lays out res, bin and templete, a libzip reader archive of three entries (deflated class,
  // stored icon.png, deflated title.txt) and a manifest naming menuName.
  Book(const QString& menuName = QStringLiteral("测试书")) {
    QDir(folder()).mkpath("res");
    QDir(folder()).mkpath("bin");
    QDir(folder()).mkpath("templete");
    makeZip(file("templete/vizivo.zip"),
            {{"Vizivo.class", kClass}, {"icon.png", kPng, true}, {"title.txt", "reader's own title"}});
    manifest(menuName);
  }
  void manifest(const QString& menuName) const {
    // CR LF lines naming the book twice, in MIDlet-Name and in the first field of MIDlet-1, which
    // the Java checks compare.
    const QString text = "Manifest-Version: 1.0\r\nMIDlet-Name: " + menuName + "\r\nMIDlet-1: " + menuName +
                         ", /logo.png, Vizivo\r\n";
    ASSERT_TRUE(saveToMF(text, file("bin/manifest.mf")));
  }
};

// Case is ignored, so META-INF/MANIFEST.MF as the jar tool writes it and the lowercase name the
// build writes both count.
int manifestCount(const QStringList& entries) {
  return int(std::count_if(entries.begin(), entries.end(), [](const QString& n) {
    return n.compare("meta-inf/manifest.mf", Qt::CaseInsensitive) == 0;
  }));
}

// Every central entry must report no data descriptor, zipinfo must show no 64-bit field, and the
// raw bytes must not hold the Zip64 end record signature, so each local header carries its own
// sizes ahead of the data.
void expectNoDescriptorsNoZip64(const QString& path) {
  QString all;
  const auto info = zipInfo(path, &all);
  EXPECT_FALSE(info.isEmpty());
  for (auto it = info.begin(); it != info.end(); ++it) EXPECT_EQ(it->descriptor, "no") << it.key().toStdString();
  EXPECT_FALSE(all.contains("64-bit")) << "Zip64 extra field";
  EXPECT_FALSE(readBytes(path).contains(QByteArray("PK\x06\x06", 4))) << "Zip64 end record";
}

TEST(BookArchive, FreshBuildGivesAJarThatJavaAndUnzipRead) {
  Book book;
  const QByteArray title = modifiedUtf8("书名：测试");
  book.put("res/title.txt", title);  // replaces the reader's own title.txt
  book.put("res/1.txt", QByteArray(2000, 'a'));
  book.put("res/title1.txt", modifiedUtf8("第一章 字节:2000"));
  book.put("res/第二章.txt", modifiedUtf8("正文"));
  book.put("res/logo.png", kPng);
  book.put("res/.hidden.txt", "h");                   // hidden files are not packed
  book.put("res/sub/inner.txt", "not at the root");  // sub-folders are not packed
  book.put("outside.txt", "outside");
  // A link inside res to a file outside it; the sorted list below shows it is not packed.
  QFile::link(book.file("outside.txt"), book.file("res/link.txt"));  // links are not followed

  QList<double> progress;
  const ArchiveResult r = buildFreshBookJar(book.folder(), "mybook", [&](double d) { progress << d; });
  ASSERT_TRUE(r) << r.error.toStdString();
  EXPECT_EQ(r.jar, book.file("bin/mybook.jar"));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);
  // The reader archive itself is left as it was; bin/vizivo.zip is the filled copy.
  EXPECT_EQ(zipInfo(book.file("templete/vizivo.zip")).size(), 3);
  EXPECT_EQ(readBytes(r.jar), readBytes(book.file("bin/vizivo.zip")));

  const JavaView v = javaRead(r.jar);
  EXPECT_EQ(v.name, "测试书");
  EXPECT_EQ(v.midlet1, "测试书, /logo.png, Vizivo");
  EXPECT_EQ(v.stream, "测试书");  // JarInputStream finds the manifest as the first entry
  ASSERT_GE(v.entries.size(), 1);
  EXPECT_EQ(v.entries.first(), "meta-inf/manifest.mf");
  // A resource that names a reader entry takes that entry's place.
  EXPECT_EQ(v.entries.mid(0, 4), (QStringList{"meta-inf/manifest.mf", "Vizivo.class", "icon.png", "title.txt"}));
  QStringList sorted = v.entries;
  sorted.sort();
  EXPECT_EQ(sorted, (QStringList{"1.txt", "Vizivo.class", "icon.png", "logo.png",
                                 "meta-inf/manifest.mf", "title.txt", "title1.txt", "第二章.txt"}));
  EXPECT_EQ(v.data["title.txt"], title);
  EXPECT_EQ(v.data["第二章.txt"], modifiedUtf8("正文"));
  EXPECT_EQ(v.data["1.txt"], QByteArray(2000, 'a'));
  EXPECT_EQ(v.data["Vizivo.class"], kClass);
  EXPECT_EQ(v.data["logo.png"], kPng);
  // Read as code page 437 the Chinese name would come out garbled, so finding it whole proves the
  // UTF-8 flag is set.
  EXPECT_TRUE(v.flagged.contains("第二章.txt")) << "UTF-8 flag missing";
  EXPECT_TRUE(unzipTests(r.jar));

  const auto info = zipInfo(r.jar);
  // PNG files are stored and everything else is deflated; icon.png keeps the stored method it had
  // in the reader archive.
  EXPECT_EQ(info["meta-inf/manifest.mf"].method, "deflated");
  EXPECT_EQ(info["1.txt"].method, "deflated");
  EXPECT_EQ(info["title.txt"].method, "deflated");
  EXPECT_EQ(info["logo.png"].method, "none (stored)");
  EXPECT_EQ(info["icon.png"].method, "none (stored)");  // copied as it was
  EXPECT_EQ(info["Vizivo.class"].method, "deflated");
  expectNoDescriptorsNoZip64(r.jar);
}

// The reader archive comes from the jar tool with an uppercase manifest and data descriptors; the
// build keeps the META-INF/ folder entry but exactly one manifest, lowercase and first, and its
// rewrite drops the descriptors.
TEST(BookArchive, ReaderManifestInAnyCaseLeavesExactlyOne) {
  Book book;
  // As the jar tool writes it: META-INF/, META-INF/MANIFEST.MF, data descriptors.
  makeReaderWithJava(book.file("templete/vizivo.zip"));
  // Confirms the fixture really has descriptors; without them the later no-descriptor check would
  // prove nothing.
  ASSERT_EQ(zipInfo(book.file("templete/vizivo.zip"))["Vizivo.class"].descriptor, "yes");
  book.put("res/title.txt", "t");

  const ArchiveResult r = buildFreshBookJar(book.folder(), "book");
  ASSERT_TRUE(r) << r.error.toStdString();
  const JavaView v = javaRead(r.jar);
  EXPECT_EQ(manifestCount(v.entries), 1);
  EXPECT_EQ(v.entries.first(), "meta-inf/manifest.mf");
  EXPECT_EQ(v.name, "测试书");
  EXPECT_EQ(v.stream, "测试书");
  EXPECT_TRUE(v.entries.contains("META-INF/"));
  // Eight bytes, as the Java make step wrote Vizivo.class, so the reader's class is copied
  // unchanged.
  EXPECT_EQ(v.data["Vizivo.class"].size(), 8);
  EXPECT_TRUE(unzipTests(r.jar));
  expectNoDescriptorsNoZip64(r.jar);
}

// An in-place build writes templete/书一.jar as a copy of templete/vizivo.zip, and a second build
// adds into that archive: entries that left res stay, changed ones are replaced and the manifest
// is replaced.
TEST(BookArchive, PerFileSecondBuildAddsIntoTheFirst) {
  Book book;
  book.put("res/title.txt", "first");
  book.put("res/1.txt", "one");
  book.put("res/2.txt", "two");
  ArchiveResult r = buildInPlaceBookJar(book.folder(), "书一");
  ASSERT_TRUE(r) << r.error.toStdString();
  EXPECT_EQ(r.jar, book.file("templete/书一.jar"));

  // Between the builds 2.txt leaves res, title.txt changes, the manifest is rewritten.
  QFile::remove(book.file("res/2.txt"));
  book.put("res/title.txt", "second");
  book.manifest("第二版");
  r = buildInPlaceBookJar(book.folder(), "书一");
  ASSERT_TRUE(r) << r.error.toStdString();
  EXPECT_EQ(readBytes(r.jar), readBytes(book.file("templete/vizivo.zip")));

  const JavaView v = javaRead(r.jar);
  EXPECT_EQ(v.name, "第二版");
  EXPECT_EQ(v.stream, "第二版");
  EXPECT_EQ(manifestCount(v.entries), 1);
  EXPECT_EQ(v.data["2.txt"], "two");  // kept from the first build
  EXPECT_EQ(v.data["title.txt"], "second");
  // Six: manifest, Vizivo.class, icon.png, title.txt, 1.txt, 2.txt; title.txt is counted once
  // because the res version replaces the reader's.
  EXPECT_EQ(v.entries.size(), 6);  // manifest, 3 reader entries, 1.txt, 2.txt
  EXPECT_TRUE(unzipTests(r.jar));
  expectNoDescriptorsNoZip64(r.jar);
}

// Entries are read and deflated on several threads, the files beyond what they read ahead
// waiting their turn, and large files in pieces joined into one stream: every entry still
// inflates to its file's bytes, with its method, in the archive's order, through the central
// directory and through the local headers alike.
TEST(BookArchive, ManyEntriesInflateToTheirFilesInOrder) {
  Book book;
  // A fixed seed gives the same files on every run.
  std::mt19937 rng(105);
  QList<QByteArray> words;  // text that deflates as a book's does
  for (int i = 0; i < 400; ++i) {
    QByteArray w;
    // Each word has 2 to 8 bytes (rng() % 7 is 0 to 6) taken from 0xB0 to 0xD7.
    for (int n = 2 + int(rng() % 7); n > 0; --n) w += char(0xB0 + rng() % 40);
    words << w;
  }
  auto text = [&](qsizetype size) {
    QByteArray t;
    t.reserve(size + 16);
    while (t.size() < size) t += (rng() % 12 == 0) ? QByteArray("\r\n") : words[rng() % words.size()];
    t.truncate(size);
    return t;
  };
  auto noise = [&](qsizetype size) {
    QByteArray t(size, Qt::Uninitialized);
    for (char& c : t) c = char(rng());
    return t;
  };
  QHash<QString, QByteArray> files{{"beizhu.txt", {}}, {"size.txt", "A"}};
  for (int i = 1; i <= 150; ++i)
    files.insert(QString("%1.txt").arg(i), i % 5 ? text(40'000 + (i * 7919) % 160'000) : noise(60'000));
  for (const char* name : {"logo.png", "vizivo.png", "3.png", "4.PNG"}) files.insert(name, kPng + noise(40'000));
  // whole.txt is 17 MiB + 3 bytes of text and big.png is 5 MiB of noise behind the 308-byte kPng,
  // the large files of the comment above.
  files.insert("whole.txt", text((17 << 20) + 3));
  files.insert("big.png", kPng + noise(5 << 20));
  for (auto it = files.begin(); it != files.end(); ++it) book.put("res/" + it.key(), it.value());

  const ArchiveResult r = buildFreshBookJar(book.folder(), "many");
  ASSERT_TRUE(r) << r.error.toStdString();

  // Expected order: manifest, the three reader entries in reader order, then the res files sorted
  // by name; the .png test ignores case, so 4.PNG is stored.
  QStringList expected{digestLine("meta-inf/manifest.mf", 8, readBytes(book.file("bin/manifest.mf"))),
                       digestLine("Vizivo.class", 8, kClass), digestLine("icon.png", 0, kPng),
                       digestLine("title.txt", 8, "reader's own title")};
  for (const QString& name : QDir(book.file("res")).entryList(QDir::Files, QDir::Name))
    expected << digestLine(name, name.endsWith(".png", Qt::CaseInsensitive) ? 0 : 8, files.value(name));
  // 158 files plus 4 gives 162, so every file must appear in the res listing.
  ASSERT_EQ(expected.size(), 4 + files.size());
  const JavaDigest d = javaDigest(r.jar);
  EXPECT_EQ(d.central, expected);
  EXPECT_EQ(d.local, expected);
  EXPECT_TRUE(unzipTests(r.jar));
  expectNoDescriptorsNoZip64(r.jar);
}

// The JAR of one build stays as it was when the next build of the same folder writes another.
TEST(BookArchive, NextBuildLeavesAnEarlierJarAsItWas) {
  Book book;
  book.put("res/1.txt", "first build");
  ASSERT_TRUE(buildFreshBookJar(book.folder(), "one"));
  const QByteArray first = readBytes(book.file("bin/one.jar"));
  ASSERT_FALSE(first.isEmpty());

  book.put("res/1.txt", "second build, longer than the first");
  book.put("res/2.txt", "more");
  ASSERT_TRUE(buildFreshBookJar(book.folder(), "two"));
  // bin/one.jar is unchanged byte for byte after the build named "two".
  EXPECT_EQ(readBytes(book.file("bin/one.jar")), first);
  EXPECT_EQ(javaRead(book.file("bin/two.jar")).data["1.txt"], "second build, longer than the first");

  // Built again under the first name: that JAR now holds the new book.
  ASSERT_TRUE(buildFreshBookJar(book.folder(), "one"));
  // Both JARs come from the same inputs, so the rebuilt one.jar matches two.jar byte for byte.
  EXPECT_EQ(readBytes(book.file("bin/one.jar")), readBytes(book.file("bin/two.jar")));
  // QDir::Hidden is included, so a leftover temporary file would also raise the count above four.
  EXPECT_EQ(QDir(book.file("bin")).entryList(QDir::Files | QDir::Hidden).size(), 4)
      << "manifest.mf, vizivo.zip, one.jar, two.jar and nothing left over";
}

TEST(BookArchive, EmptyResGivesReaderEntriesAndManifest) {
  Book book;
  // fillBookArchive writes into the reader archive itself; with an empty res it holds just the
  // manifest followed by the three reader entries.
  const ArchiveResult r =
      fillBookArchive(book.file("templete/vizivo.zip"), book.file("bin/manifest.mf"), book.file("res"));
  ASSERT_TRUE(r) << r.error.toStdString();
  EXPECT_EQ(zipNames(book.file("templete/vizivo.zip")),
            (QStringList{"meta-inf/manifest.mf", "Vizivo.class", "icon.png", "title.txt"}));
  EXPECT_TRUE(unzipTests(book.file("templete/vizivo.zip")));
}

// Each case spoils a fresh Book. The build must then fail with an error starting with the case's
// message, return an empty jar path and leave no bin/book.jar file; "../book" would land at the
// folder root as book.jar, which is checked too.
TEST(BookArchive, FailuresAreReportedAndLeaveNoJar) {
  struct Case {
    const char* what;
    std::function<void(Book&)> spoil;
    QString jarName;
    QString message;  // the start of the error, before the path
  };
  const QList<Case> cases = {
      {"bin is a regular file", [](Book& b) { QDir(b.file("bin")).removeRecursively(); b.put("bin", "x"); },
       "book", "无法写入压缩包："},
      {"the JAR's name is taken by a folder", [](Book& b) { QDir().mkpath(b.file("bin/book.jar")); }, "book",
       "无法写入电子书文件："},
      {"the JAR's name is taken by a pipe",
       [](Book& b) { ASSERT_EQ(::mkfifo(QFile::encodeName(b.file("bin/book.jar")).constData(), 0644), 0); },
       "book", "无法写入电子书文件："},
      {"the archive's name is taken by a pipe",
       [](Book& b) { ASSERT_EQ(::mkfifo(QFile::encodeName(b.file("bin/vizivo.zip")).constData(), 0644), 0); },
       "book", "无法写入压缩包："},
      {"no reader archive", [](Book& b) { QFile::remove(b.file("templete/vizivo.zip")); }, "book",
       "找不到阅读器压缩包："},
      {"reader archive is no ZIP", [](Book& b) { b.put("templete/vizivo.zip", "not a zip"); }, "book",
       "无法打开压缩包："},
      {"no manifest", [](Book& b) { QFile::remove(b.file("bin/manifest.mf")); }, "book", "无法读取清单文件："},
      {"no res", [](Book& b) { QDir(b.file("res")).removeRecursively(); }, "book", "找不到资源文件夹："},
      {"a name with a slash", [](Book&) {}, "../book", "电子书文件名无效："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book book;
    book.put("res/title.txt", "t");
    // Spoiling after put keeps res/title.txt in place, so the failure comes from the spoiled part
    // alone.
    c.spoil(book);
    const ArchiveResult r = buildFreshBookJar(book.folder(), c.jarName);
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.error.startsWith(c.message)) << r.error.toStdString();
    EXPECT_TRUE(r.jar.isEmpty());
    EXPECT_FALSE(QFileInfo(book.file("bin/book.jar")).isFile());
    EXPECT_FALSE(QFileInfo::exists(book.file("book.jar")));
  }
}

TEST(BookArchive, FailedWriteLeavesTheArchiveAsItWas) {
  // A name of the longest length the file system allows: the temporary file beside it has a
  // short name of its own, so the archive is filled.
  Book book;
  book.put("res/title.txt", "t");
  // 250 'a' plus ".zip" makes a 254-character name, inside the common 255-byte limit for one name.
  const QString longName = book.file(QString(250, 'a') + ".zip");
  ASSERT_TRUE(QFile::copy(book.file("templete/vizivo.zip"), longName));
  const ArchiveResult filled = fillBookArchive(longName, book.file("bin/manifest.mf"), book.file("res"));
  EXPECT_TRUE(filled) << filled.error.toStdString();
  EXPECT_TRUE(zipNames(longName).contains("title.txt"));

  // The disk fills up while the archive is written, after everything was read: the reason is
  // named, the older archive stays byte for byte and no temporary file is left.
  test::SmallDisk disk;
  // The rest of the test needs a small mounted disk; without one it is skipped with the reason.
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNotMounted().toStdString();
  const QString archive = disk.file("vizivo.zip");
  ASSERT_TRUE(QFile::copy(book.file("templete/vizivo.zip"), archive));
  std::mt19937 random(7);
  // 200 KiB of random bytes that deflate cannot shrink, so writing the archive outgrows the small
  // disk.
  QByteArray noise(200 * 1024, Qt::Uninitialized);
  for (char& c : noise) c = char(random());
  book.put("res/big.png", noise);
  const QByteArray before = readBytes(archive);
  const ArchiveResult r = fillBookArchive(archive, book.file("bin/manifest.mf"), book.file("res"));
  EXPECT_FALSE(r);
  // The error is exact: the message prefix, the archive path, a newline and strerror(ENOSPC)
  // decoded in the local encoding.
  EXPECT_EQ(r.error, "无法写入压缩包：" + archive + "\n" + QString::fromLocal8Bit(std::strerror(ENOSPC)));
  EXPECT_EQ(readBytes(archive), before);
  // Exactly one file remains on the disk, the untouched archive.
  EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left";
}

TEST(BookArchive, ShippedTemplatesMakeJarsThatJavaReads) {
  TestFolder folder(true);
  const QString data = folder.file("0Vizivo");
  // Reader archive and manifest template as the compile pairs them.
  const QList<QPair<QString, QString>> pairs = {
      {"vizivo1.0.zip", "manifest1.0.mf"},    {"nvizivo1.0.zip", "manifest1.0.mf"},
      {"vizivo2.0.zip", "manifest2.0.mf"},    {"nvizivo2.0.zip", "txtmanifest2.0.mf"},
      {"txtvizivo2.0.zip", "txtmanifest2.0.mf"}, {"lightvizivo2.0.zip", "manifest2.0.mf"},
  };
  // std::list keeps each Book, and so its folder, at a fixed address while more are added; every
  // Book must outlive the loop because javaRead(jars) reads all the JARs afterwards.
  std::list<Book> books;
  QStringList jars;
  for (const auto& [archive, manifest] : pairs) {
    SCOPED_TRACE(archive.toStdString());
    Book& book = books.emplace_back();
    ASSERT_TRUE(QFile::remove(book.file("templete/vizivo.zip")));
    ASSERT_TRUE(QFile::copy(data + "/classes/" + archive, book.file("templete/vizivo.zip")));
    const auto text = readTemplateLines(data + "/templete/" + manifest);
    ASSERT_TRUE(text.has_value());
    MarkerFiller filler(*text);
    // The template's two '~' markers both receive the book name, which the MIDlet-Name and
    // MIDlet-1 checks below expect.
    ASSERT_TRUE(filler.fill('~', "我的书"));
    ASSERT_TRUE(filler.fill('~', "我的书"));
    ASSERT_TRUE(saveToMF(filler.text(), book.file("bin/manifest.mf")));
    ASSERT_TRUE(QFile::copy(data + "/res/tianlan.png", book.file("res/tianlan.png")));
    const ArchiveResult r = buildFreshBookJar(book.folder(), "mybook");
    ASSERT_TRUE(r) << r.error.toStdString();
    EXPECT_TRUE(unzipTests(r.jar));
    EXPECT_EQ(zipInfo(r.jar)["tianlan.png"].method, "none (stored)");
    jars << r.jar;
  }
  const QHash<QString, JavaView> views = javaRead(jars);
  for (qsizetype i = 0; i < jars.size(); ++i) {
    SCOPED_TRACE(jars[i].toStdString());
    const JavaView v = views.value(jars[i]);
    EXPECT_EQ(v.name, "我的书");
    EXPECT_EQ(v.stream, "我的书");
    EXPECT_EQ(v.midlet1, "我的书, /logo.png, Vizivo");
    // The manifest, then every entry of the reader archive as shipped, then the book's files.
    const QStringList reader = zipNames(data + "/classes/" + pairs[i].first);
    ASSERT_FALSE(reader.isEmpty());
    // The manifest first, then the shipped reader entries in their own order, then the one picture
    // from res.
    EXPECT_EQ(v.entries, QStringList{"meta-inf/manifest.mf"} + reader + QStringList{"tianlan.png"});
  }
}

TEST(BookArchive, ShippedDescriptorsFillToMidpAttributes) {
  TestFolder folder(true);
  const QString templates = folder.file("0Vizivo/templete");
  for (const char* file : {"vizivo1.0.jad", "vizivo2.0.jad", "txtvizivo2.0.jad", "manifest1.0.mf",
                              "manifest2.0.mf", "txtmanifest2.0.mf"}) {
    const QString name = QString::fromLatin1(file);
    SCOPED_TRACE(file);
    const QByteArray bytes = readBytes(templates + '/' + name);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // The count of '\n' equals the count of "\r\n", so no line ends with a bare LF.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "CR LF line ends";
    const bool jad = name.endsWith(".jad");
    const QString version = name.contains("1.0") ? "MIDP-1.0" : "MIDP-2.0";
    MarkerFiller filler(QString::fromLatin1(bytes));
    QStringList expected;
    if (jad) {
      EXPECT_EQ(bytes.count('~'), 1);
      EXPECT_EQ(bytes.count('*'), 3);
      // A JAD has one '~', filled with the JAR size, and three '*', filled with the name, the JAR
      // base name and the name again.
      ASSERT_TRUE(filler.fill('~', "12345"));
      for (const char* value : {"书", "book", "书"}) ASSERT_TRUE(filler.fill('*', value));
      expected = {"MIDlet-Name: 书", "MIDlet-Jar-Size: 12345", "MIDlet-Jar-URL: book.jar",
                  "MIDlet-1: 书, /logo.png, Vizivo"};
    } else {
      EXPECT_EQ(bytes.count('~'), 2);
      ASSERT_TRUE(filler.fill('~', "书"));
      ASSERT_TRUE(filler.fill('~', "书"));
      expected = {"MIDlet-Name: 书", "MIDlet-1: 书, /logo.png, Vizivo"};
    }
    // Common to every template; the profile is MIDP-1.0 when the file name contains "1.0",
    // otherwise MIDP-2.0.
    expected << "MIDlet-Version: 1.0.0" << "MIDlet-Vendor: Qelda" << "MicroEdition-Profile: " + version
             << "MicroEdition-Configuration: CLDC-1.0";
    // Templates whose names start with "txt" must also ask for file read permission.
    if (name.startsWith("txt")) expected << "MIDlet-Permissions: javax.microedition.io.Connector.file.read";
    const QStringList lines = filler.text().split("\r\n", Qt::SkipEmptyParts);
    for (const QString& line : expected) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
  }
}

// What the program folder ships, whatever the reader files and pictures are: each reader
// archive holds exactly the files of its folder in the sources, byte for byte, as a ZIP old
// phones read; each stock picture is a PNG that an independent reader decodes.
TEST(BookArchive, ShippedReaderArchivesAndPictures) {
  TestFolder folder(true);
  const QString data = folder.file("0Vizivo");
  for (const char* archive : {"vizivo1.0.zip", "nvizivo1.0.zip", "vizivo2.0.zip", "nvizivo2.0.zip",
                              "txtvizivo2.0.zip", "lightvizivo2.0.zip"}) {
    SCOPED_TRACE(archive);
    const QString path = data + "/classes/" + archive;
    EXPECT_TRUE(unzipTests(path));
    // The source folder is named by the archive's complete base name, e.g. "vizivo2.0" for
    // vizivo2.0.zip.
    const QDir source(QStringLiteral(QELDA_SOURCE_DIR "/data/0Vizivo/classes/") + QFileInfo(path).completeBaseName());
    QStringList files = source.entryList(QDir::Files | QDir::Hidden);
    ASSERT_FALSE(files.isEmpty());
    files.sort();
    QStringList names = zipNames(path);
    names.sort();
    EXPECT_EQ(names, files);
    for (const QString& file : files) {
      // unzip -p writes one entry to stdout, which must equal the source file byte for byte.
      const Ran entry = run("unzip", {"-p", path, file});
      EXPECT_EQ(entry.code, 0) << file.toStdString();
      EXPECT_TRUE(entry.out == readBytes(source.filePath(file))) << file.toStdString();
    }
    expectNoDescriptorsNoZip64(path);
  }
  for (const char* picture : {"diqiu.png", "meinv.png", "tianlan.png", "wenxin.png"}) {
    SCOPED_TRACE(picture);
    const QByteArray png = readBytes(data + "/res/" + picture);
    EXPECT_TRUE(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    const QImage image = QImage::fromData(png, "PNG");
    EXPECT_FALSE(image.isNull());
    // Each stock picture must stay under 32 KiB.
    EXPECT_LT(png.size(), 32 * 1024);
  }
}

}  // namespace
