#include "quickbuilddialog.h"

#include "mainwindow.h"

#include "editor/modal.h"
#include "editor/pictureforms.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace qelda {

QuickBuildDialog::QuickBuildDialog(MainWindow& main, PictureSize sizeOf, QWidget* parent)
    : BuildWindow({"Quck_wait", QStringLiteral("电子书封面与图标"), "Label2", QString(), false, false},
                  std::move(sizeOf), parent),
      books_(main.compiled()),
      lock_(main.takeWorkFolderLock()) {
  // Only the single-book build packs the working folder's pictures.
  addPictures_->setEnabled(!books_.perFile);
  connect(addPictures_, &QPushButton::clicked, this, [this] {
    if (isBuilding()) return;  // the build is packing res/
    AddPicForm window(this);
    showModal(window);
  });
}

void QuickBuildDialog::done(int result) {
  BuildWindow::done(result);
  lock_.reset();  // the working folder is free for the next compile, here or in another window
}

void QuickBuildDialog::runBuild() {
  if (books_.perFile) {
    builder_.buildPerFile(books_.books, output_->text());
  } else {
    builder_.buildSingle({books_.fileName, books_.menuName, fontSize_->currentText(), picture_->text(), logo_->text(),
                          output_->text()});
  }
}

}  // namespace qelda
