#pragma once
// An executable e-book read by an independent reader written in Java, decoding the block with
// Java's own code page 936 (x-mswin-936), as a phone-side reader would read it.
#include <QList>
#include <QString>
#include <QStringList>

namespace qelda::test {

struct JavaBook {
  QString error;  // empty when the block is well formed
  QStringList header;  // title, author, remark, password line
  QStringList titles;
  QString perPage;
  QList<qint64> lengths;
  QStringList bodies;  // each exactly `length` UTF-16 units
};

// Reads `path`, whose block starts after `templateSize` bytes.
JavaBook readBookWithJava(const QString& path, qint64 templateSize);

}  // namespace qelda::test
