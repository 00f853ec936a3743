#include "quickbuilddialog.h"

#include "mainwindow.h"

#include <QComboBox>
#include <QLineEdit>

namespace qelda {

QuickBuildDialog::QuickBuildDialog(MainWindow& main, PictureSize sizeOf, QWidget* parent)
    : BuildWindow({"Quck_wait", QStringLiteral("电子书封面与图标"), "Label2", QString(), false, false},
                  std::move(sizeOf), parent),
      main_(main) {}

void QuickBuildDialog::runBuild() {
  if (main_.perFileMode()) {
    builder_.buildPerFile(main_.bookList(), output_->text());
  } else {
    builder_.buildSingle({main_.fileNameText(), main_.menuNameText(), fontSize_->currentText(), picture_->text(),
                          logo_->text(), output_->text()});
  }
}

}  // namespace qelda
