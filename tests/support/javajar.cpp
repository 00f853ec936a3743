/*
 * Runs one Java probe over all the given paths and groups its tagged output by path. For each path
 * the probe prints a JAR line first. A .jad then gets ATTR lines from its own key: value parsing;
 * any other path gets NAME, ATTR and ENTRY lines from JarFile, then STREAM from JarInputStream.
 * The C++ loop files every later line under the most recent JAR line's entry.
 */
#include "javajar.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace qelda::test {

namespace {
// Values are printed raw, not Base64. JarFile and JarInputStream sit in separate try blocks, so a
// failure in one still lets the other report.
const char kSource[] = R"(import java.io.*;
import java.util.*;
import java.util.jar.*;
public class JarProbe {
  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
    for (String path : args) {
      out.println("JAR\t" + path);
      if (path.endsWith(".jad")) {  // a descriptor is UTF-8 text, one "key: value" per line
        String text = new String(java.nio.file.Files.readAllBytes(java.nio.file.Paths.get(path)), "UTF-8");
        for (String line : text.split("\r\n|\r|\n")) {
          int colon = line.indexOf(':');
          if (colon > 0) out.println("ATTR\t" + line.substring(0, colon).trim() + "\t" + line.substring(colon + 1).trim());
        }
        continue;
      }
      try (JarFile jar = new JarFile(path)) {
        Manifest m = jar.getManifest();
        out.println("NAME\t" + (m == null ? "" : m.getMainAttributes().getValue("MIDlet-Name")));
        if (m != null)
          for (Map.Entry<Object, Object> a : m.getMainAttributes().entrySet()) out.println("ATTR\t" + a.getKey() + "\t" + a.getValue());
        for (Enumeration<JarEntry> e = jar.entries(); e.hasMoreElements();) out.println("ENTRY\t" + e.nextElement().getName());
      } catch (Exception e) { out.println("ERROR\t" + e); }
      try (JarInputStream in = new JarInputStream(new FileInputStream(path))) {
        out.println("STREAM\t" + (in.getManifest() != null));
        while (in.getNextJarEntry() != null) {}
      } catch (Exception e) { out.println("ERROR\t" + e); }
    }
  }
})";
}  // namespace

QMap<QString, JavaJar> readJarsWithJava(const QStringList& jars) {
  QMap<QString, JavaJar> result;
  QTemporaryDir dir;
  QFile src(dir.filePath("JarProbe.java"));
  // If the probe cannot be written, the map comes back empty with no error for any path.
  if (!src.open(QIODevice::WriteOnly)) return result;
  src.write(kSource);
  src.close();
  QProcess java;
  java.start("java", QStringList{src.fileName()} + jars);
  java.waitForFinished(180000);
  const QStringList lines = QString::fromUtf8(java.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  JavaJar* current = nullptr;
  for (const QString& line : lines) {
    const QString key = line.section('\t', 0, 0);
    const QString value = line.section('\t', 1);
    if (key == "JAR") {
      // The entry is created on first use. A path given twice shares one entry, so its entries are
      // listed twice and its errors are joined.
      current = &result[value];
    } else if (!current) {
      continue;
    } else if (key == "NAME") {
      current->midletName = value;
    } else if (key == "ATTR") {
      // An ATTR value is "key\tvalue": the first section is the key and the rest is the value. A
      // repeated key replaces the earlier value.
      current->attributes.insert(value.section('\t', 0, 0), value.section('\t', 1));
    } else if (key == "ENTRY") {
      current->entries << value;
      // Counts names in any letter case, so "META-INF/MANIFEST.MF" and "meta-inf/manifest.mf" give
      // 2.
      if (value.compare("META-INF/MANIFEST.MF", Qt::CaseInsensitive) == 0) current->manifestEntries++;
    } else if (key == "STREAM") {
      current->streamManifest = value == "true";
    } else if (key == "ERROR") {
      // Both readers' errors are joined with no separator.
      current->error += value;
    }
  }
  // When Java printed nothing at all, each given path still gets an entry, so every path remains a
  // key of the result.
  if (result.isEmpty())
    for (const QString& j : jars) result[j].error = QString::fromLocal8Bit(java.readAllStandardError());
  return result;
}

}  // namespace qelda::test
