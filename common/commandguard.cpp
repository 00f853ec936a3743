#include "commandguard.h"

#include <QApplication>
#include <QElapsedTimer>

namespace qelda {
namespace {

std::function<qint64()>& clockHook() {
  static std::function<qint64()> hook;
  return hook;
}

// The last command started in the program, by any guard: the second press of a double click,
// or a second quick Enter, may land on another window's button once the first press closed its
// window (确定 of an editing window, then 增加章节 behind it).
bool g_startedOnce = false;
qint64 g_lastStart = 0;

qint64 now() {
  if (const auto& hook = clockHook()) return hook();
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.elapsed();
}

}  // namespace

// Times of another clock do not compare with the last start: it is forgotten.
void CommandGuard::setClock(std::function<qint64()> clock) {
  clockHook() = std::move(clock);
  g_startedOnce = false;
}

void CommandGuard::addControls(const QList<QWidget*>& controls) {
  for (QWidget* w : controls)
    if (w) controls_ << w;
}

bool CommandGuard::begin() {
  if (running_ || finished_) return false;
  // The second click of a double click, or a second quick Enter, starts nothing.
  const qint64 t = now();
  if (g_startedOnce && t - g_lastStart < QApplication::doubleClickInterval()) return false;
  g_startedOnce = true;
  g_lastStart = t;
  running_ = true;
  wasEnabled_.clear();
  for (const QPointer<QWidget>& w : controls_) wasEnabled_ << (w && w->isEnabled());
  holdFocus();
  enable(false);
  return true;
}

void CommandGuard::end() {
  if (!running_) return;
  running_ = false;
  if (finished_) return;
  enable(true);
  giveFocusBack();
}

void CommandGuard::finish() {
  if (!running_) {
    wasEnabled_.clear();
    for (const QPointer<QWidget>& w : controls_) wasEnabled_ << (w && w->isEnabled());
    holdFocus();
  }
  finished_ = true;
  enable(false);
}

void CommandGuard::reopen() {
  if (!finished_) return;
  finished_ = false;
  if (running_) return;
  enable(true);
  giveFocusBack();
}

// Turning on gives each control back the state it had when the command began.
void CommandGuard::enable(bool on) {
  for (int i = 0; i < controls_.size(); ++i) {
    QWidget* w = controls_[i];
    if (!w) continue;
    w->setEnabled(on ? wasEnabled_.value(i, true) : false);
  }
}

// A control that is turned off while it has the focus hands it to the next control in the
// window; so the window itself takes the focus first, and keys pressed meanwhile reach no other
// control.
void CommandGuard::holdFocus() {
  leftFocus_ = nullptr;
  focusWindow_ = nullptr;
  QWidget* window = nullptr;
  for (const QPointer<QWidget>& c : controls_)
    if (c) {
      window = c->window();
      break;
    }
  QWidget* focus = window ? window->focusWidget() : nullptr;
  if (!focus || focus == window) return;
  for (const QPointer<QWidget>& c : controls_) {
    if (c && (focus == c || c->isAncestorOf(focus))) {
      leftFocus_ = focus;
      focusWindow_ = window;
      window->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

// The focus goes back to the control the user left it on, unless it has moved on meanwhile
// (the user tabbed on, or the window gave it elsewhere).
void CommandGuard::giveFocusBack() {
  QWidget* window = focusWindow_;
  QWidget* left = leftFocus_;
  focusWindow_ = nullptr;
  leftFocus_ = nullptr;
  if (!window || !left || !left->isEnabled()) return;
  QWidget* focus = window->focusWidget();
  if (focus && focus != window) return;
  left->setFocus(Qt::OtherFocusReason);
}

}  // namespace qelda
