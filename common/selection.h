#pragma once
// The entry a list command acts on is the one the user selected. A list that takes the focus
// gets a current item without a selection; that item is not a choice and is never acted on.
#include <QListWidget>
#include <QTreeWidget>

namespace qelda {

// The row of the selected entry, or -1 when nothing is selected.
inline int selectedRow(const QListWidget* list) {
  const QList<QListWidgetItem*> items = list->selectedItems();
  return items.isEmpty() ? -1 : list->row(items.first());
}

// The top-level row of the selected entry, or -1 when nothing is selected.
inline int selectedRow(const QTreeWidget* list) {
  const QList<QTreeWidgetItem*> items = list->selectedItems();
  return items.isEmpty() ? -1 : list->indexOfTopLevelItem(items.first());
}

// Selects `row` alone and makes it current (-1: nothing selected, nothing current).
inline void selectOnly(QListWidget* list, int row) {
  list->clearSelection();
  list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  if (row < 0) list->setCurrentItem(nullptr);
}

}  // namespace qelda
