#pragma once
// fenlo's only window: step one lists the txt files of a folder (shared with qelda), step two
// holds the e-book's fields and the compile button; the compile ends in a save dialog.
#include "exebook.h"
#include "common/txtlistpanel.h"

#include <QMainWindow>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qelda {
class TxtListPanel;
class StatusAnimation;
}  // namespace qelda

namespace qelda::ppc {

class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);

  // What the compile reads, taken at the moment of the call.
  ExeBookInput compileInput() const;

  bool isCompiling() const { return busy_.busy(); }
  StatusAnimation* status() const { return status_; }

 public slots:
  void compile();
  void clearData();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildBanner(QWidget* parent);
  QWidget* buildStepTwo(QWidget* parent);

  TxtListPanel* panel_ = nullptr;
  QLineEdit* bookName_ = nullptr;
  QLineEdit* author_ = nullptr;
  QLineEdit* remark_ = nullptr;
  QCheckBox* passCheck_ = nullptr;
  QLineEdit* pass1_ = nullptr;
  QLineEdit* pass2_ = nullptr;
  QLineEdit* perPage_ = nullptr;
  QLabel* stateLabel_ = nullptr;
  QPushButton* makeCommand_ = nullptr;
  StatusAnimation* status_ = nullptr;
  CompileBusy busy_;
};

}  // namespace qelda::ppc
