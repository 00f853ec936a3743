#include "commandguard.h"

namespace qelda {

void CommandGuard::addControls(std::initializer_list<QWidget*> controls) {
  for (QWidget* w : controls)
    if (w) controls_ << w;
}

bool CommandGuard::begin() {
  if (running_ || finished_) return false;
  running_ = true;
  wasEnabled_.clear();
  for (const QPointer<QWidget>& w : controls_) wasEnabled_ << (w && w->isEnabled());
  enable(false);
  return true;
}

void CommandGuard::end() {
  if (!running_) return;
  running_ = false;
  if (!finished_) enable(true);
}

void CommandGuard::finish() {
  if (!running_) {
    wasEnabled_.clear();
    for (const QPointer<QWidget>& w : controls_) wasEnabled_ << (w && w->isEnabled());
  }
  finished_ = true;
  enable(false);
}

void CommandGuard::reopen() {
  if (!finished_) return;
  finished_ = false;
  if (!running_) enable(true);
}

// Turning on gives each control back the state it had when the command began.
void CommandGuard::enable(bool on) {
  for (int i = 0; i < controls_.size(); ++i) {
    QWidget* w = controls_[i];
    if (!w) continue;
    w->setEnabled(on ? wasEnabled_.value(i, true) : false);
  }
}

}  // namespace qelda
