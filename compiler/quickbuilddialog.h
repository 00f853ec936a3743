#pragma once
// The quick build window: font size, cover and icon pictures, output folder, and the build
// of the books that the compile prepared.
#include "buildwindow.h"

namespace qelda {

class MainWindow;

class QuickBuildDialog : public BuildWindow {
  Q_OBJECT

 public:
  QuickBuildDialog(MainWindow& main, PictureSize sizeOf, QWidget* parent = nullptr);

 protected:
  void runBuild() override;

 private:
  MainWindow& main_;
};

}  // namespace qelda
