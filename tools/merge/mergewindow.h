#pragma once
// The merge tool's window: an ordered list of txt files and the buttons that fill, arrange and
// merge it.
#include "common/commandguard.h"
#include "common/listedfile.h"

#include <QWidget>

class QListWidget;

namespace qelda {
struct ListMove;
}

namespace qelda::merge {

class MergeWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MergeWindow(QWidget* parent = nullptr);

  // The list as it shows: each file's folder and name.
  QStringList entries() const;
  // The files the entries stand for, in merge order.
  QList<ListedFile> files() const;

 public slots:
  void chooseFolder();
  void addFile();
  void removeEntry();
  void moveUp();
  void moveDown();
  void mergeAll();

 private:
  void exchangeWith(int row, int other);
  void applyMove(const ListMove& step);

  QListWidget* list_ = nullptr;
  CommandGuard guard_;  // the merge runs once per click
};

}  // namespace qelda::merge
