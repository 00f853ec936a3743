/*
 * Starts qelda: sets up the application and its work folders, then shows the main window, whose
 * build window is a modal quick-build dialog.
 */
#include "common/application.h"
#include "common/paths.h"
#include "compiler/mainwindow.h"
#include "compiler/picturesize.h"
#include "compiler/quickbuilddialog.h"

#include <QApplication>

int main(int argc, char** argv) {
  qelda::Application app(argc, argv);
  qelda::setUpApplication(app, "qelda");
  qelda::ensureWorkFolders();
  qelda::MainWindow window;
  window.openBuildWindow = [](qelda::MainWindow& main) {
    // exec() blocks until the dialog closes, which compile() needs, since it drops the work-folder
    // lock as soon as openBuildWindow returns.
    qelda::QuickBuildDialog dialog(main, qelda::pngPictureSize(), &main);
    dialog.exec();
  };
  window.show();
  return app.exec();
}
