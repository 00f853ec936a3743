#include "modal.h"

#include <QDialog>

namespace qelda {

namespace {
ModalRunner& runner() {
  static ModalRunner r;
  return r;
}
}  // namespace

int showModal(QDialog& dialog) {
  // A copy: a runner may install another one while it runs.
  if (const ModalRunner r = runner()) return r(dialog);
  return dialog.exec();
}

void setModalRunner(ModalRunner r) { runner() = std::move(r); }

}  // namespace qelda
