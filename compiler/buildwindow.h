#pragma once
// What the two build windows share: output folder, cover and icon pictures, illustrations,
// font size, and the build and cancel buttons. Each window says how it differs and what its
// build does.
#include "bookbuild.h"
#include "common/commandguard.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qelda {

struct BuildWindowForm {
  const char* objectName;
  QString picturesCaption;    // the caption of the frame of the two pictures
  const char* fontLabelName;  // the object name of the font size label
  QString bookName;           // shown under "名称" when not empty
  bool deletePictures = false;  // a button that removes illustrations
  bool fixedAndCentred = false;
};

class BuildWindow : public QDialog {
  Q_OBJECT

 public:
  BuildWindow(const BuildWindowForm& form, PictureSize sizeOf, QWidget* parent);

  bool isBuilding() const { return guard_.running(); }

 public slots:
  void reject() override;  // cancel and the close box; refused while a build runs
  void choosePicture();    // openfilebox: with the size test
  void chooseLogo();       // Command2
  void chooseFolder();     // BrowseCommand
  void build();            // Command1

 protected:
  virtual void runBuild() = 0;

  BookBuilder builder_;
  QLineEdit* output_ = nullptr;
  QLineEdit* picture_ = nullptr;
  QLineEdit* logo_ = nullptr;
  QComboBox* fontSize_ = nullptr;
  QPushButton* build_ = nullptr;
  QPushButton* addPictures_ = nullptr;     // AddPicCommand: disabled until a window opens it
  QPushButton* deletePictures_ = nullptr;  // DelPicCommand, where the window has one

 private:
  CommandGuard guard_;  // one build at a time
};

}  // namespace qelda
