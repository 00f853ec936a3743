/*
 * Lists the books stored in the book database, and opens one again or deletes it. Each list item
 * shows the row's name and keeps the rest of the row (rowid, null flag, value) in item data, so
 * deleteBook can ask the database whether the row it shows is still there before touching any
 * folder. Open checks the folder, reads the title and chapter entries and hands them out through
 * chosen(); both commands share one CommandGuard.
 */
#include "openform.h"

#include "common/desktop.h"
#include "common/eventpump.h"
#include "common/selection.h"
#include "common/widgets.h"
#include "projectfolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelda {

namespace {

// Item data roles for the listed row's fields; listedRow rebuilds the Row from them and the item
// text.
constexpr int kRowId = Qt::UserRole;
constexpr int kNull = Qt::UserRole + 1;
constexpr int kValue = Qt::UserRole + 2;

void failed(QWidget* parent, const QString& text) { tell(parent, text); }

// The database row an entry was listed from.
bookdb::Row listedRow(const QListWidgetItem* item) {
  return {item->data(kRowId).toLongLong(), item->text(), item->data(kNull).toBool(), item->data(kValue).toByteArray()};
}

}  // namespace

OpenForm::OpenForm(QWidget* parent) : QDialog(parent) {
  auto* v = new QVBoxLayout(this);
  v->addWidget(bandLabel("Label1", QStringLiteral("选择1个电子书名称。\n"
                                                  "在列表中选中一个名称后，按“打开”按钮可以打开它进行修改，"
                                                  "按“删除”按钮可以删除它。")));
  list_ = named(new QListWidget, "Booklist");
  list_->setMinimumSize(360, 240);
  v->addWidget(list_, 1);
  auto* openButton = named(new QPushButton(QStringLiteral("打开")), "Open");
  auto* del = named(new QPushButton(QStringLiteral("删除")), "del");
  v->addLayout(buttonRow({openButton, del}));
  connect(openButton, &QPushButton::clicked, this, &OpenForm::open);
  connect(del, &QPushButton::clicked, this, &OpenForm::deleteBook);
  connect(list_, &QListWidget::itemDoubleClicked, this, &OpenForm::open);
  guard_.addControls({openButton, del});
  fixDialog(this, "OpenForm", QStringLiteral("打开"));
  showRows();
}

void OpenForm::showRows() {
  // The list is emptied first, so a failed read leaves it empty behind the failure message.
  list_->clear();
  const std::optional<QList<bookdb::Row>> rows = bookdb::list();
  if (!rows) {
    failed(this, QStringLiteral("打开失败!"));
    return;
  }
  for (const bookdb::Row& r : *rows) {
    auto* item = new QListWidgetItem(r.name);
    item->setData(kRowId, r.rowid);
    item->setData(kNull, r.null);
    item->setData(kValue, r.value);
    list_->addItem(item);
  }
}

void OpenForm::reject() {
  if (!guard_.running()) QDialog::reject();
}

void OpenForm::open() {
  const CommandGuard::Run run(guard_);
  if (!run) return;
  const int row = selectedRow(list_);
  if (row < 0) return;
  const QListWidgetItem* item = list_->item(row);
  const QString name = item->text();
  // A row whose name is null names no folder, so it cannot be opened.
  if (item->data(kNull).toBool()) {
    failed(this, QStringLiteral("打开失败!"));
    return;
  }
  if (const std::optional<QString> why = whyNotProjectFolder(name)) {
    failed(this, withReason(QStringLiteral("打开失败!"), *why));
    return;
  }
  const BookChapters book(name);
  const std::optional<QString> title = book.title();
  // The chapter entries are read only after a title was read; a missing title and a missing list
  // fail the same way.
  const std::optional<QStringList> entries = title ? book.entries() : std::nullopt;
  if (!entries) {
    failed(this, QStringLiteral("打开失败!"));
    return;
  }
  chosen_ = {name, *title, *entries};
  guard_.finish();
  accept();
}

void OpenForm::deleteBook() {
  const CommandGuard::Run run(guard_);
  if (!run) return;
  // The question comes before the selection check, so with nothing selected the user is asked
  // first and then warned.
  if (!askYesToRemove(this, QStringLiteral("是否删除?"))) return;
  const int selected = selectedRow(list_);
  if (selected < 0) {
    warn(this, QStringLiteral("请选择名称"), QStringLiteral("询问"));
    return;
  }
  QListWidgetItem* item = list_->item(selected);
  const QString name = item->text();
  // Another window may have deleted this book since the list was shown, and a new book may
  // have taken its row: such a row and its folder are left alone, and the list is read again.
  const bookdb::Row row = listedRow(item);
  const std::optional<bool> listed = bookdb::isListed(row);
  if (!listed) {
    failed(this, QStringLiteral("删除失败!"));
    return;
  }
  // A row no longer listed as shown is not deleted; the list is read again so it shows the
  // database as it is now.
  if (!*listed) {
    showRows();
    return;
  }
  // A row that cannot name a book folder only loses its row; nothing on disk is touched.
  if (!item->data(kNull).toBool() && isUsableBookName(name)) {
    // A Failed removal stops before the row is touched, so the book stays listed.
    const RemoveResult removed = removeProjectFolder(name, pumpEvents);
    if (removed == RemoveResult::Failed) {
      failed(this, QStringLiteral("删除失败!"));
      return;
    }
  }
  const std::optional<qsizetype> removed = bookdb::removeRows({row});
  if (!removed) {
    failed(this, QStringLiteral("删除失败!"));
    return;
  }
  if (*removed == 0) {  // changed while the folder was removed
    showRows();
    return;
  }
  // Only the deleted item leaves the list, and the selection is cleared so no other book is left
  // chosen for the next Delete.
  delete list_->takeItem(list_->row(item));
  selectOnly(list_, -1);
}

}  // namespace qelda
