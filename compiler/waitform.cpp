#include "waitform.h"

#include <QComboBox>
#include <QLineEdit>

namespace qelda {

WaitForm::WaitForm(const QString& name, const QStringList& entries, PictureSize sizeOf, QWidget* parent)
    : BuildWindow({"WaitForm", QStringLiteral("电子书的封面和图标"), "Label5", name.isNull() ? QString("") : name, true,
                   true},
                  std::move(sizeOf), parent),
      name_(name),
      entries_(entries) {}

void WaitForm::runBuild() {
  builder_.buildProject({name_, fontSize_->currentText(), picture_->text(), logo_->text(), output_->text()});
}

}  // namespace qelda
