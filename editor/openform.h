#pragma once
// The stored-book list: opens a book project again or deletes it with its folder and row.
#include "common/commandguard.h"
#include "newform1.h"

#include <QDialog>

class QListWidget;

namespace qelda {

class OpenForm : public QDialog {
  Q_OBJECT

 public:
  explicit OpenForm(QWidget* parent = nullptr);

  // The project chosen by a successful Open.
  ChapterStart chosen() const { return chosen_; }
  bool isBusy() const { return guard_.running(); }

 public slots:
  void open() override;    // Open
  void deleteBook();       // del
  void reject() override;  // the close box; refused while a book is removed

 private:
  void showRows();  // (re)reads the database into the list

  QListWidget* list_ = nullptr;
  ChapterStart chosen_;
  CommandGuard guard_;  // one command at a time, none after a successful Open
};

}  // namespace qelda
