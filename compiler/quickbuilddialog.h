#pragma once
// The quick build window: font size, cover and icon pictures, output folder, and the build
// of the books that the compile prepared.
#include "buildwindow.h"
#include "mainwindow.h"

#include "common/worklock.h"

#include <memory>

namespace qelda {

class QuickBuildDialog : public BuildWindow {
  Q_OBJECT

 public:
  // Builds what the main window's last compile made, and takes over its lock on the working
  // folder, held until the window closes.
  QuickBuildDialog(MainWindow& main, PictureSize sizeOf, QWidget* parent = nullptr);

  void done(int result) override;

 protected:
  void runBuild() override;

 private:
  const CompiledBooks books_;
  std::unique_ptr<WorkFolderLock> lock_;
};

}  // namespace qelda
