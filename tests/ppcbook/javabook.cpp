/*
 * Runs an independent Java reader over a book file and returns what it read. It writes the
 * embedded probe to a temporary folder and starts `java` on that source file, passing the book
 * path and the number of bytes to skip. The probe decodes the bytes after the template as
 * x-mswin-936 and walks the block line by line, which must end in CR LF. It prints one
 * tab-separated tagged line per field, with values Base64-encoded as UTF-8 so that tabs and line
 * breaks in the text survive the pipe. It ends with OK or with ERROR and the reason, and the C++
 * loop decodes the tagged lines into a JavaBook.
 */
#include "javabook.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace qelda::test {

namespace {
// From the template's size on: four lines, titles up to "*", the per-page line, one length per
// title, "*", then per title that many characters followed by the end mark line, then "*" and
// nothing after. Any departure is reported.
const char kSource[] = R"(import java.io.*;
import java.nio.charset.Charset;
import java.nio.file.*;
import java.util.*;
public class BookProbe {
  static String text; static int at;
  static String line() throws Exception {
    int end = text.indexOf("\r\n", at);
    if (end < 0) throw new Exception("line without CR LF at " + at);
    String s = text.substring(at, end); at = end + 2; return s;
  }
  static String b64(String s) throws Exception { return Base64.getEncoder().encodeToString(s.getBytes("UTF-8")); }
  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
    try {
      byte[] all = Files.readAllBytes(Paths.get(args[0]));
      int skip = Integer.parseInt(args[1]);
      text = new String(all, skip, all.length - skip, Charset.forName("x-mswin-936"));
      at = 0;
      for (int i = 0; i < 4; i++) out.println("HEAD\t" + b64(line()));
      List<String> titles = new ArrayList<>();
      for (String t = line(); !t.equals("*"); t = line()) titles.add(t);
      for (String t : titles) out.println("TITLE\t" + b64(t));
      out.println("PAGE\t" + b64(line()));
      long[] lengths = new long[titles.size()];
      for (int i = 0; i < lengths.length; i++) { lengths[i] = Long.parseLong(line()); out.println("LEN\t" + lengths[i]); }
      if (!line().equals("*")) throw new Exception("no * after the lengths");
      for (long n : lengths) {
        if (at + n > text.length()) throw new Exception("body runs past the end");
        String body = text.substring(at, (int) (at + n)); at += (int) n;
        out.println("BODY\t" + b64(body));
        if (!line().equals("\u00a7\u672c\u7ae0\u7ed3\u675f")) throw new Exception("no end mark after a body of " + n);
      }
      if (!line().equals("*")) throw new Exception("no closing *");
      if (at != text.length()) throw new Exception((text.length() - at) + " characters after the closing *");
      out.println("OK");
    } catch (Exception e) { out.println("ERROR\t" + e.getMessage()); }
  }
})";

// Reverses the probe's b64(). Base64 text is pure ASCII, so toLatin1 loses nothing before the
// bytes are read back as UTF-8.
QString fromB64(const QString& s) { return QString::fromUtf8(QByteArray::fromBase64(s.toLatin1())); }
}  // namespace

JavaBook readBookWithJava(const QString& path, qint64 templateSize) {
  JavaBook book;
  // The temporary folder and the probe source in it are removed when `dir` goes out of scope at
  // return, after the wait below.
  QTemporaryDir dir;
  QFile src(dir.filePath("BookProbe.java"));
  if (!src.open(QIODevice::WriteOnly)) {
    book.error = QStringLiteral("cannot write the probe");
    return book;
  }
  src.write(kSource);
  src.close();
  QProcess java;
  // In the probe, args[0] is the book path and args[1] is the skip count that Integer.parseInt
  // reads.
  java.start("java", {src.fileName(), path, QString::number(templateSize)});
  // Waits at most 180000 ms. Only output received by then is parsed below.
  java.waitForFinished(180000);
  bool ok = false;
  for (const QString& line : QString::fromUtf8(java.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    // The key is the text before the first tab, and the value is everything after it. For example,
    // "LEN\t12" gives key LEN and value 12, and an ERROR message keeps any tabs it contains.
    const QString key = line.section('\t', 0, 0), value = line.section('\t', 1);
    // Fields are appended in printed order, so titles, lengths and bodies pair by index. An ERROR
    // after some fields leaves those lists partly filled.
    if (key == "HEAD") book.header << fromB64(value);
    else if (key == "TITLE") book.titles << fromB64(value);
    else if (key == "PAGE") book.perPage = fromB64(value);
    else if (key == "LEN") book.lengths << value.toLongLong();
    else if (key == "BODY") book.bodies << fromB64(value);
    else if (key == "OK") ok = true;
    else if (key == "ERROR") book.error = value;
  }
  // Standard error is used only when the probe printed neither OK nor ERROR, as when the source
  // did not compile or the run was cut off.
  if (!ok && book.error.isEmpty()) book.error = QString::fromLocal8Bit(java.readAllStandardError());
  return book;
}

}  // namespace qelda::test
