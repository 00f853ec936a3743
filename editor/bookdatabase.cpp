/*
 * Keeps the table of book names in book.db through short-lived connections. Each database function
 * makes a Connection, which opens or creates the file and table, prepares a Statement on it and
 * answers with the connection's first recorded error. A row is matched by its rowid together with
 * its stored bytes, so isListed and removeRows touch a row only while it still holds what list
 * returned.
 */
#include "bookdatabase.h"

#include "common/paths.h"

#include <QFile>

#include <sqlite3.h>

namespace qelda::bookdb {
namespace {

class Connection {
 public:
  Connection() {
    const QByteArray file = QFile::encodeName(path());
    if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      fail();
      return;
    }
    // A database locked by another connection is retried for up to 2000 ms before a step fails.
    sqlite3_busy_timeout(db_, 2000);
    if (sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS book(book TEXT NOT NULL)", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
      fail();
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return ok_; }
  sqlite3* db() const { return db_; }
  QString error() const { return error_; }
  // Only the first error message is kept, so later failures don't hide the cause. With no handle
  // at all, sqlite3_open_v2 could not allocate one.
  bool fail() {
    ok_ = false;
    if (error_.isEmpty()) error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
    return false;
  }
  bool report(QString* error) const {
    if (error) *error = error_;
    return ok_;
  }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = true;
  QString error_;
};

class Statement {
 public:
  Statement(Connection& c, const char* sql) : c_(c) {
    if (c.ok() && sqlite3_prepare_v2(c.db(), sql, -1, &st_, nullptr) != SQLITE_OK) c.fail();
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return st_; }
  // Runs a statement that returns no rows.
  bool run() {
    if (!c_.ok()) return false;
    if (sqlite3_step(st_) != SQLITE_DONE) return c_.fail();
    // Resetting lets removeRows bind and run the same statement again for the next row.
    sqlite3_reset(st_);
    return true;
  }

 private:
  Connection& c_;
  sqlite3_stmt* st_ = nullptr;
};

// Binds a listed row's rowid and value as ?1 and ?2 (a row listed without a value as NULL).
void bindRow(sqlite3_stmt* st, const Row& row) {
  sqlite3_bind_int64(st, 1, row.rowid);
  // The statements compare with IS, which, unlike =, matches NULL to NULL, so a row listed without
  // a value can still be found.
  if (row.null)
    sqlite3_bind_null(st, 2);
  else
    sqlite3_bind_text(st, 2, row.value.constData(), int(row.value.size()), SQLITE_TRANSIENT);
}

}  // namespace

QString path() { return joinPath(writableFolder(), "book.db"); }

std::optional<QList<Row>> list(QString* error) {
  Connection c;
  Statement st(c, "SELECT rowid, book FROM book ORDER BY rowid");
  QList<Row> rows;
  if (c.ok()) {
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      Row r;
      r.rowid = sqlite3_column_int64(st.get(), 0);
      // The type is read before the text, because asking for text may convert the stored value; a
      // NULL gives an empty value marked null.
      r.null = sqlite3_column_type(st.get(), 1) == SQLITE_NULL;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      // value keeps the exact stored bytes for later matching, while name is only their UTF-8
      // reading for display.
      r.value = QByteArray(text, sqlite3_column_bytes(st.get(), 1));
      r.name = QString::fromUtf8(r.value);
      rows << r;
    }
    if (rc != SQLITE_DONE) c.fail();
  }
  if (!c.report(error)) return std::nullopt;
  return rows;
}

std::optional<bool> isListed(const Row& row, QString* error) {
  Connection c;
  Statement st(c, "SELECT 1 FROM book WHERE rowid = ?1 AND book IS ?2");
  bool found = false;
  if (c.ok()) {
    bindRow(st.get(), row);
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) found = true;
    else if (rc != SQLITE_DONE) c.fail();
  }
  if (!c.report(error)) return std::nullopt;
  return found;
}

std::optional<qsizetype> removeRows(const QList<Row>& rows, QString* error) {
  Connection c;
  qsizetype removed = 0;
  // BEGIN IMMEDIATE takes the write lock before any delete, so every row is checked and removed
  // inside one transaction.
  if (c.ok() && sqlite3_exec(c.db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) c.fail();
  {
    Statement st(c, "DELETE FROM book WHERE rowid = ?1 AND book IS ?2");
    for (const Row& row : rows) {
      if (!c.ok()) break;
      bindRow(st.get(), row);
      // sqlite3_changes is 0 when the rowid now holds another value, so such rows are passed over
      // without a failure.
      if (st.run()) removed += sqlite3_changes(c.db());
    }
  }
  if (c.ok() && sqlite3_exec(c.db(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) c.fail();
  // Any failure rolls back the deletes already done, so on nullopt no row is gone.
  if (!c.ok() && c.db()) sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  if (!c.report(error)) return std::nullopt;
  return removed;
}

bool append(const QString& name, QString* error) {
  Connection c;
  Statement st(c, "INSERT INTO book(book) VALUES (?1)");
  if (c.ok()) {
    const QByteArray utf8 = name.toUtf8();
    sqlite3_bind_text(st.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    st.run();
  }
  return c.report(error);
}

}  // namespace qelda::bookdb
