#pragma once
// The book database book.db in the writable folder: one row per book project, its name in
// the text column `book`. Every operation opens the file, does its work and closes it again;
// values are always bound, never pasted into the statement.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qelda::bookdb {

struct Row {
  qint64 rowid = 0;
  QString name;
  bool null = false;  // the row holds no value at all
  QByteArray value;   // the value's bytes as stored, which a delete must find again
};

// <writable folder>/book.db
QString path();

// Every row, in the order the rows were added. nullopt (and `error`) when the database cannot
// be opened or read; a missing file is created with an empty table.
std::optional<QList<Row>> list(QString* error = nullptr);

// Whether the row is still there as it was listed: the same rowid holding the same value.
// Another window may have deleted the book since, and a new book may have taken its rowid.
// nullopt (and `error`) when the database cannot be read.
std::optional<bool> isListed(const Row& row, QString* error = nullptr);

// Deletes each of these rows that still holds its listed value; a row whose rowid now holds
// another value is left alone. The number of rows deleted; nullopt (and `error`) when the
// database cannot be written, and then none is deleted.
std::optional<qsizetype> removeRows(const QList<Row>& rows, QString* error = nullptr);

// Adds a row holding the name.
bool append(const QString& name, QString* error = nullptr);

}  // namespace qelda::bookdb
