#include "openform.h"

#include "common/desktop.h"
#include "common/eventpump.h"
#include "common/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelda {

namespace {

constexpr int kRowId = Qt::UserRole;
constexpr int kNull = Qt::UserRole + 1;
constexpr int kValue = Qt::UserRole + 2;

void failed(QWidget* parent, const QString& text) {
  desktop().message(parent, text, QStringLiteral("警告"), Buttons::Ok, Icon::None);
}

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
  fixDialog(this, "OpenForm", QStringLiteral("打开"));
  showRows();
}

void OpenForm::showRows() {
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
  if (!busy_) QDialog::reject();
}

void OpenForm::open() {
  if (busy_) return;
  const QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  const QString name = item->text();
  if (item->data(kNull).toBool() || !isUsableBookName(name)) {
    failed(this, QStringLiteral("打开失败!"));
    return;
  }
  const BookChapters book(name);
  const std::optional<QString> title = book.title();
  const std::optional<QStringList> entries = title ? book.entries() : std::nullopt;
  if (!entries) {
    failed(this, QStringLiteral("打开失败!"));
    return;
  }
  chosen_ = {name, *title, *entries};
  accept();
}

void OpenForm::deleteBook() {
  if (busy_) return;
  if (desktop().message(this, QStringLiteral("是否删除?"), QStringLiteral("询问"), Buttons::YesNo, Icon::Question) !=
      Answer::Yes)
    return;
  QListWidgetItem* item = list_->currentItem();
  if (!item) {
    desktop().message(this, QStringLiteral("请选择名称"), QStringLiteral("询问"), Buttons::Ok, Icon::Warning);
    return;
  }
  const QString name = item->text();
  // Another window may have deleted this book since the list was shown, and a new book may
  // have taken its row: such a row and its folder are left alone, and the list is read again.
  const bookdb::Row row = listedRow(item);
  const std::optional<bool> listed = bookdb::isListed(row);
  if (!listed) {
    failed(this, QStringLiteral("删除失败!"));
    return;
  }
  if (!*listed) {
    showRows();
    return;
  }
  // A row that cannot name a book folder only loses its row; nothing on disk is touched.
  if (!item->data(kNull).toBool() && isUsableBookName(name)) {
    busy_ = true;
    const RemoveResult removed = removeProjectFolder(name, pumpEvents);
    busy_ = false;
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
  delete list_->takeItem(list_->row(item));
  list_->setCurrentRow(-1);
}

}  // namespace qelda
