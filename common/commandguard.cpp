#include "commandguard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWindow>

#include <cstdlib>
#include <optional>

namespace qelda {
namespace {

std::function<qint64()>& clockHook() {
  static std::function<qint64()> hook;
  return hook;
}

qint64 now() {
  if (const auto& hook = clockHook()) return hook();
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.elapsed();
}

// One gesture: a key, or a mouse button at a place on the screen.
struct Press {
  quint64 id = 0;  // 0: none
  bool mouse = false;
  int code = 0;  // the key, or the mouse button
  QPointF at;    // where the mouse button went down
  qint64 time = 0;
  bool acted = false;  // it started a command or closed a window
};

struct Delivery {
  quint64 press;  // the press the event belongs to; 0 when none is known
  QEvent::Type type;
  bool toWindow;  // delivered to the window system's window, which hands it on to a widget
};

Press g_last;                     // the last press delivered
std::optional<Press> g_dropped;   // a dropped repeat: its release and double click go too
QList<Delivery> g_deliveries;     // the presses and releases on their way, innermost last
quint64 g_nextId = 1;

Press gestureOf(QEvent* event) {
  Press p;
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    p.code = static_cast<QKeyEvent*>(event)->key();
  } else {
    const auto* m = static_cast<QMouseEvent*>(event);
    p.mouse = true;
    p.code = m->button();
    p.at = m->globalPosition();
  }
  return p;
}

bool sameKeyOrButton(const Press& a, const Press& b) { return a.mouse == b.mouse && a.code == b.code; }

// The same key again, or the same mouse button within the double-click distance.
bool repeats(const Press& later, const Press& earlier) {
  if (!sameKeyOrButton(later, earlier)) return false;
  if (!later.mouse) return true;
  const qreal distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
  return std::abs(later.at.x() - earlier.at.x()) <= distance && std::abs(later.at.y() - earlier.at.y()) <= distance;
}

// The press being delivered has acted; an action with no press on its way (the accessibility
// interface, a timer, a call) marks nothing.
void pressActed() {
  if (g_deliveries.isEmpty()) return;
  const quint64 id = g_deliveries.last().press;
  if (id != 0 && id == g_last.id) g_last.acted = true;
}

}  // namespace

PressScope::PressScope(QObject* receiver, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool toWindow = receiver->isWindowType();
  quint64 id = 0;
  Press p = gestureOf(event);
  if (!g_deliveries.isEmpty() && g_deliveries.last().toWindow && g_deliveries.last().type == type) {
    // The window hands its event on to the widget: the same press.
    id = g_deliveries.last().press;
  } else if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
    p.time = now();
    if (g_last.acted && repeats(p, g_last) && p.time - g_last.time < QApplication::doubleClickInterval()) {
      dropped_ = true;
      g_dropped = p;
    } else {
      g_dropped.reset();
      p.id = g_nextId++;
      g_last = p;
      id = p.id;
    }
  } else if (g_dropped && sameKeyOrButton(p, *g_dropped)) {
    dropped_ = true;
    if (type != QEvent::MouseButtonDblClick) g_dropped.reset();
  } else if (sameKeyOrButton(p, g_last)) {
    id = g_last.id;
  }
  g_deliveries.append({id, type, toWindow});
}

PressScope::~PressScope() { g_deliveries.removeLast(); }

void PressScope::windowHidden(QObject* receiver, QEvent* event) {
  if (event->spontaneous() || !receiver->isWidgetType()) return;
  const auto* w = static_cast<QWidget*>(receiver);
  const Qt::WindowType kind = w->windowType();
  if (w->isWindow() && (kind == Qt::Window || kind == Qt::Dialog)) pressActed();
}

void PressScope::boxClosedByKey(int key) {
  Press p;
  p.id = g_nextId++;
  p.code = key;
  p.time = now();
  p.acted = true;
  g_last = p;
  g_dropped.reset();
}

// Times of another clock do not compare with the last press: it is forgotten.
void CommandGuard::setClock(std::function<qint64()> clock) {
  clockHook() = std::move(clock);
  g_last = Press();
  g_dropped.reset();
}

void CommandGuard::addControls(const QList<QWidget*>& controls) {
  for (QWidget* w : controls)
    if (w) controls_ << w;
}

bool CommandGuard::begin() {
  if (running_ || finished_) return false;
  pressActed();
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
