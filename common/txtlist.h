#pragma once
// The txt list of the main programs: one entry per readable txt file of a folder, each list
// item keeping the file it stands for, so that a lower-cased entry or a name shown decoded
// from code page 936 still opens the real file.
#include "listedfile.h"

#include <QList>
#include <QString>

class QListWidget;
class QListWidgetItem;

namespace qelda {

enum class EntryForm { Browsed, Refreshed };

struct TxtListRow {
  QString text;     // the entry as the list shows it
  ListedFile file;  // the file it stands for
};

// The txt files of `folder` that can be opened for reading, in list order, each with its entry
// in the given form. A file that cannot be opened gets no entry; a missing folder gives none.
QList<TxtListRow> txtListRows(const QString& folder, EntryForm form);

// Empties `list` and fills it with the unticked entries of `folder`.
void fillTxtList(QListWidget* list, const QString& folder, EntryForm form);

// The file a list item stands for.
ListedFile listedFileOf(const QListWidgetItem* item);
void setListedFile(QListWidgetItem* item, const ListedFile& file);

// Exchanges two entries of the list: text, file and tick.
void exchangeTxtListItems(QListWidget* list, int a, int b);

}  // namespace qelda
