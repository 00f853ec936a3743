/*
 * Builds the txt list. txtListRows turns each ListedFile of a folder into its entry text, and
 * fillTxtList puts those rows into the widget as unticked checkable items. Each item stores its
 * ListedFile under the role kListedFile, where listedFileOf finds it again. exchangeTxtListItems
 * swaps the contents of two items and leaves the items themselves where they are.
 */
#include "txtlist.h"

#include "txtlistentry.h"

#include <QListWidget>

namespace qelda {
namespace {

// The item data role that holds the ListedFile on every list item.
constexpr int kListedFile = Qt::UserRole;

}  // namespace

QList<TxtListRow> txtListRows(const QString& folder, EntryForm form) {
  QList<TxtListRow> rows;
  for (const ListedFile& file : listTxtFiles(folder)) {
    const std::optional<qint64> size = file.readableSize();
    // A file without a readable size gets no row at all.
    if (!size) continue;
    const QString text = form == EntryForm::Browsed ? browsedEntry(file.name(), *size)
                                                    : refreshedEntry(file.name(), *size);
    rows.append({text, file});
  }
  return rows;
}

void fillTxtList(QListWidget* list, const QString& folder, EntryForm form) {
  list->clear();
  for (const TxtListRow& row : txtListRows(folder, form)) {
    auto* item = new QListWidgetItem(row.text, list);
    setListedFile(item, row.file);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

// A null item gives a default ListedFile.
ListedFile listedFileOf(const QListWidgetItem* item) {
  return item ? item->data(kListedFile).value<ListedFile>() : ListedFile();
}

void setListedFile(QListWidgetItem* item, const ListedFile& file) {
  item->setData(kListedFile, QVariant::fromValue(file));
}

void exchangeTxtListItems(QListWidget* list, int a, int b) {
  QListWidgetItem* ia = list->item(a);
  QListWidgetItem* ib = list->item(b);
  // ia's text, file and tick are all saved before ib's values overwrite them; a and b must both be
  // existing rows.
  const QString text = ia->text();
  const ListedFile file = listedFileOf(ia);
  const Qt::CheckState check = ia->checkState();
  ia->setText(ib->text());
  setListedFile(ia, listedFileOf(ib));
  ia->setCheckState(ib->checkState());
  ib->setText(text);
  setListedFile(ib, file);
  ib->setCheckState(check);
}

}  // namespace qelda
