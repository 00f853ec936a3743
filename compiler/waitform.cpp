/*
 * Build window for a stored book project. Its add and delete picture buttons open the book's
 * picture windows and are ignored while a build runs. runBuild passes the book name and the form's
 * font size, pictures and output folder to the builder.
 */
#include "waitform.h"

#include "editor/modal.h"
#include "editor/pictureforms.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace qelda {

WaitForm::WaitForm(const QString& name, const QStringList& entries, PictureSize sizeOf, QWidget* parent)
    : BuildWindow({"WaitForm", QStringLiteral("电子书的封面和图标"), "Label5", name.isNull() ? QString("") : name, true,
                   true},
                  std::move(sizeOf), parent),
      name_(name),
      entries_(entries) {
  addPictures_->setEnabled(true);
  deletePictures_->setEnabled(true);
  // The picture windows change res/, which a running build packs.
  connect(addPictures_, &QPushButton::clicked, this, [this] {
    if (isBuilding()) return;
    AddPicForm2 window(name_, entries_, this);
    showModal(window);
  });
  connect(deletePictures_, &QPushButton::clicked, this, [this] {
    if (isBuilding()) return;
    DelPicForm2 window(name_, this);
    showModal(window);
  });
}

void WaitForm::runBuild() {
  builder_.buildProject({name_, fontSize_->currentText(), picture_->text(), logo_->text(), output_->text()});
}

}  // namespace qelda
