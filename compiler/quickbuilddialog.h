#pragma once
// The quick build window: font size, cover and icon pictures, output folder, and the build
// of the books that the compile prepared.
#include "buildwindow.h"

#include "common/worklock.h"

#include <memory>

namespace qelda {

class MainWindow;

class QuickBuildDialog : public BuildWindow {
  Q_OBJECT

 public:
  // Takes over the main window's lock on the working folder and holds it until it closes.
  QuickBuildDialog(MainWindow& main, PictureSize sizeOf, QWidget* parent = nullptr);

  void done(int result) override;

 protected:
  void runBuild() override;

 private:
  MainWindow& main_;
  std::unique_ptr<WorkFolderLock> lock_;
};

}  // namespace qelda
