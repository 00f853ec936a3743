#pragma once
// The quick build window: font size, cover and icon pictures, output folder, and the build
// of the books that the compile prepared.
#include "bookbuild.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qelda {

class MainWindow;

class QuickBuildDialog : public QDialog {
  Q_OBJECT

 public:
  QuickBuildDialog(MainWindow& main, PictureSize sizeOf, QWidget* parent = nullptr);

 public slots:
  void reject() override;  // cancel and the close box; refused while a build runs
  void choosePicture();  // openfilebox: with the size test
  void chooseLogo();     // Command2
  void chooseFolder();   // BrowseCommand
  void build();          // Command1

 private:
  MainWindow& main_;
  BookBuilder builder_;
  QLineEdit* output_ = nullptr;
  QLineEdit* picture_ = nullptr;
  QLineEdit* logo_ = nullptr;
  QComboBox* fontSize_ = nullptr;
  QPushButton* build_ = nullptr;
  bool building_ = false;
};

}  // namespace qelda
