#pragma once
// Shows the editor's windows modally. Tests install a runner of their own that fills in and
// clicks the window instead of waiting for a user.
#include <functional>

class QDialog;

namespace qelda {

using ModalRunner = std::function<int(QDialog& dialog)>;

// Shows the dialog modally and returns its result.
int showModal(QDialog& dialog);

// Installs a runner; an empty one restores the real modal show.
void setModalRunner(ModalRunner runner);

}  // namespace qelda
