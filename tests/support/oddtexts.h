#pragma once
// Texts whose bytes a decode and encode round trip would change: undefined sequences, a lead
// byte with no trail, every kind of line end, and a CR LF across the line reader's 1 MiB
// buffer. Splitting or cutting must give every byte back.
#include <QByteArray>
#include <QList>
#include <QString>

namespace qelda::test {

struct OddText {
  QString name;
  QByteArray bytes;
};

// Short texts of a few lines each, then one of more than 1 MiB.
QList<OddText> oddTexts();

// The bytes without one CR LF at their end (the line end every part file gets).
QByteArray withoutFinalCrLf(const QByteArray& bytes);

// Characters of whole lines as the compile counts them: the decoded text, every line end 2.
qint64 charactersOfLines(const QByteArray& bytes);

}  // namespace qelda::test
