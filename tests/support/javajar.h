#pragma once
// Opens JAR files with Java itself (java.util.jar), as a phone's installer or any Java tool
// would, and reports what it saw.
#include <QMap>
#include <QString>
#include <QStringList>

namespace qelda::test {

struct JavaJar {
  QString midletName;         // MIDlet-Name of the manifest, as JarFile reads it
  bool streamManifest = false;  // JarInputStream found the manifest
  int manifestEntries = 0;    // entries named META-INF/MANIFEST.MF in any letter case
  QStringList entries;        // every entry name, in archive order
  QMap<QString, QString> attributes;  // the manifest's main attributes, or a descriptor's lines
  QString error;              // what Java threw, if anything
};

// One Java run for all the given JARs; keyed by path. A path ending in ".jad" is read as a
// descriptor: its lines decoded from UTF-8, as a phone reads them, into `attributes`.
QMap<QString, JavaJar> readJarsWithJava(const QStringList& jars);

}  // namespace qelda::test
