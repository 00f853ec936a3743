#pragma once
// The book database book.db in the writable folder: one row per book project, its name in
// the text column `book`. Every operation opens the file, does its work and closes it again;
// values are always bound, never pasted into the statement.
#include <QList>
#include <QString>

#include <optional>

namespace qelda::bookdb {

struct Row {
  qint64 rowid = 0;
  QString name;
  bool null = false;  // the row holds no value at all
};

// <writable folder>/book.db
QString path();

// Every row, in the order the rows were added. nullopt (and `error`) when the database cannot
// be opened or read; a missing file is created with an empty table.
std::optional<QList<Row>> list(QString* error = nullptr);

// Deletes exactly these rows.
bool removeRows(const QList<qint64>& rowids, QString* error = nullptr);

// Adds a row holding the name.
bool append(const QString& name, QString* error = nullptr);

}  // namespace qelda::bookdb
