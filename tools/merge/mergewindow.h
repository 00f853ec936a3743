#pragma once
// The merge tool's window: an ordered list of txt files and the buttons that fill, arrange and
// merge it.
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

  QStringList entries() const;

 public slots:
  void chooseFolder();
  void addFile();
  void removeEntry();
  void moveUp();
  void moveDown();
  void mergeAll();

 private:
  int selectedRow() const;
  void exchangeWith(int row, int other);
  void applyMove(const ListMove& step);

  QListWidget* list_ = nullptr;
};

}  // namespace qelda::merge
