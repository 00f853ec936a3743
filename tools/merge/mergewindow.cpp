/*
 * Builds the merge tool's window and answers its buttons. Each list item shows a path as its text
 * and may carry an attached ListedFile; files() turns the items back into ListedFiles in list
 * order. The folder button replaces the whole list with the txt files found there, and the add
 * button appends one picked file. The up and down buttons swap an item with its neighbour. The
 * merge button asks for a target and hands the files to mergeFiles, guarded by guard_.
 */
#include "mergewindow.h"

#include "merge.h"

#include "common/desktop.h"
#include "common/listmove.h"
#include "common/listedfile.h"
#include "common/selection.h"
#include "common/txtlist.h"
#include "common/widgets.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace qelda::merge {
namespace {

const QString kFilter = QStringLiteral("纯文本txt文件 (*.txt)");

void showFailure(QWidget* parent, const QString& text) {
  tell(parent, text, QString());
}

}  // namespace

MergeWindow::MergeWindow(QWidget* parent) : QWidget(parent) {
  setUpToolWindow(this, QStringLiteral("txt文件合并器"), QStringLiteral("合"), QColor(0x2e, 0x7d, 0x32));

  auto* label = new QLabel(QStringLiteral("要合并的txt文件列表"), this);
  label->setObjectName(QStringLiteral("Label1"));
  label->setGeometry(twips(240, 240, 1935, 375));

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("List1"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setGeometry(twips(240, 840, 4935, 3840));
  label->setBuddy(list_);

  // Each button's object name, caption, top edge in twips and slot; all of them share the left
  // edge 5520 and the size 975 x 375.
  struct Button { const char* name; const char* caption; int top; void (MergeWindow::*slot)(); };
  const Button buttons[] = {
      {"DirCom", "选择目录", 840, &MergeWindow::chooseFolder},
      {"AddCom", "增加文件", 1440, &MergeWindow::addFile},
      {"DelCom", "删除文件", 2160, &MergeWindow::removeEntry},
      {"UpCom", "上升", 2880, &MergeWindow::moveUp},
      {"Downcom", "下降", 3600, &MergeWindow::moveDown},
      {"CreateCom", "合并文件", 4320, &MergeWindow::mergeAll},
  };
  for (const Button& b : buttons) {
    auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setGeometry(twips(5520, b.top, 975, 375));
    connect(button, &QPushButton::clicked, this, b.slot);
    // Only the merge button is handed to guard_, the guard whose Run mergeAll takes.
    if (b.slot == &MergeWindow::mergeAll) guard_.addControls({button});
  }

  // The 6975 x 5115 twips window without its frame and title bar, and a margin below the
  // lowest controls as wide as the one above the list.
  resize(twips(0, 0, 6855, 4935).size());
  // The top-left corner is 6390 and 3180 divided by 15, which is 426 and 212.
  move(6390 / 15, 3180 / 15);
}

QStringList MergeWindow::entries() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
  return out;
}

// An entry added as plain text stands for the file at that path.
QList<ListedFile> MergeWindow::files() const {
  QList<ListedFile> out;
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* item = list_->item(i);
    const ListedFile file = listedFileOf(item);
    // An item with no attached file is read as a path from its text.
    out << (file.isNull() ? ListedFile::fromPath(item->text()) : file);
  }
  return out;
}

void MergeWindow::exchangeWith(int row, int other) {
  QListWidgetItem* a = list_->item(row);
  QListWidgetItem* b = list_->item(other);
  // The items stay in their rows and only their text and attached files are swapped. The selection
  // then moves to `other`, so the moved entry stays selected.
  const QString text = a->text();
  const ListedFile file = listedFileOf(a);
  a->setText(b->text());
  setListedFile(a, listedFileOf(b));
  b->setText(text);
  setListedFile(b, file);
  selectOnly(list_, other);
}

void MergeWindow::chooseFolder() {
  const QString folder = desktop().pickFolder(this, QStringLiteral("选择txt文件所在目录"));
  // A cancelled picker leaves the list as it was.
  if (folder.isEmpty()) return;
  // Choosing a folder replaces the earlier entries instead of adding to them.
  list_->clear();
  for (const ListedFile& file : listTxtFiles(folder)) {
    auto* item = new QListWidgetItem(file.shownPath(), list_);
    setListedFile(item, file);
  }
}

void MergeWindow::addFile() {
  const QString file = desktop().openFileName(this, QStringLiteral("选择一个txt格式的文件"), {}, kFilter);
  // Cancelling the picker is reported as a failure, and nothing is added.
  if (file.isEmpty()) {
    showFailure(this, QStringLiteral("增加失败"));
    return;
  }
  auto* item = new QListWidgetItem(file, list_);
  setListedFile(item, ListedFile::fromPath(file));
}

void MergeWindow::removeEntry() {
  const int row = selectedRow(list_);
  // A negative row means no entry is selected.
  if (row < 0) {
    warn(this, QStringLiteral("请先选择，再删除"));
    return;
  }
  delete list_->takeItem(row);
  selectOnly(list_, -1);
}

void MergeWindow::moveUp() { applyMove(moveUpStep(selectedRow(list_))); }

void MergeWindow::moveDown() { applyMove(moveDownStep(selectedRow(list_), list_->count())); }

void MergeWindow::applyMove(const ListMove& step) {
  // A step that carries a refusal is only warned about, and the list is left unchanged.
  if (!step.refusal.isEmpty()) {
    warn(this, step.refusal);
    return;
  }
  exchangeWith(selectedRow(list_), step.to);
}

void MergeWindow::mergeAll() {
  const CommandGuard::Run run(guard_);
  // When the guard refuses the run, the click does nothing.
  if (!run) return;
  // An empty list is reported before any picker is shown.
  if (list_->count() == 0) {
    tell(this, QStringLiteral("列表里没有任何文件"));
    return;
  }
  // The merge appends to the chosen file: the picker must not offer to replace it.
  SaveRequest request{QStringLiteral("选择合并的txt格式文件保存地址"), {}, kFilter, {}};
  request.confirmOverwrite = false;
  const QString target = desktop().saveFile(this, request);
  // A cancelled save picker is reported as a failure, and nothing is merged.
  if (target.isEmpty()) {
    showFailure(this, QStringLiteral("增加失败"));
    return;
  }
  // The files go in list order. A failure shows which file failed and the reason; success shows no
  // message.
  const MergeResult result = mergeFiles(files(), target);
  if (!result) showFailure(this, failureMessage(result));
}

}  // namespace qelda::merge
