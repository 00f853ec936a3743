#pragma once
// Runs a window's commands that change files one at a time and once: a click that arrives
// while one runs (the busy work lets window events through) or after the window has finished its
// work does nothing. The window's command buttons are off while a command runs and stay off once
// the window has finished. Turning off the button that has the focus does not pass the focus on
// to the next control: the window holds it while the command runs and gives it back where the
// user left it.
//
// A press that repeats the gesture that just acted is dropped before any window sees it (see
// PressScope): the second Return of a quick pair, or the second click of a double click, that
// would otherwise land on the button that has the focus again, or on a button behind a window
// or message box the first one closed. Every other press acts, and so does a press with no
// input event behind it (the accessibility interface's press, a call of click()).
//
// Commands that only change what a window shows (moving a list entry, refreshing, opening a
// picker) do not go through a guard: each press of those acts.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QEvent;

namespace qelda {

// The scope of one key or mouse press or release on its way to a window; the program's
// application object (`Application`, common/application.h) opens one around each. A press acts
// when it starts a command or closes a window or message box while its scope is open. The next
// press that repeats it (the same key, or the same mouse button within the double-click distance)
// within the double-click interval of it is dropped, with its release: no window sees it. A
// different key, a press elsewhere, or any press in between makes the next press act again.
class PressScope {
 public:
  PressScope(QObject* receiver, QEvent* event);
  ~PressScope();
  PressScope(const PressScope&) = delete;
  PressScope& operator=(const PressScope&) = delete;

  // The event repeats the press that just acted: it is not to be delivered.
  bool dropped() const { return dropped_; }

  // A window is being hidden (a Hide event on its way): a window or message box closed by the
  // press being delivered makes that press one that acted.
  static void windowHidden(QObject* receiver, QEvent* event);
  // A message box the toolkit does not show (a scripted one) was closed now by a press of `key`:
  // it counts as a real box closed by that key.
  static void boxClosedByKey(int key);

 private:
  bool dropped_ = false;
};

class CommandGuard {
 public:
  CommandGuard() = default;

  // The controls turned off while a command runs.
  void addControls(const QList<QWidget*>& controls);

  // Starts a command: false (and nothing changes) while one runs or once the window finished.
  // The press being delivered, if any, has acted.
  bool begin();
  // Ends the command begun last; the controls come back unless the window finished.
  void end();
  // The window has done its work (accepted): every later command is refused.
  void finish();
  // The finished window is shown again for new work: commands run again.
  void reopen();

  bool running() const { return running_; }
  bool finished() const { return finished_; }

  // The clock presses are timed by, in milliseconds; an empty function restores the real,
  // monotonic one. The last press is forgotten.
  static void setClock(std::function<qint64()> clock);

  // A command for the length of a scope: `if (!run) return;`.
  class Run {
   public:
    explicit Run(CommandGuard& guard) : guard_(guard), started_(guard.begin()) {}
    ~Run() {
      if (started_) guard_.end();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    explicit operator bool() const { return started_; }

   private:
    CommandGuard& guard_;
    bool started_;
  };

 private:
  void enable(bool on);
  void holdFocus();
  void giveFocusBack();

  QList<QPointer<QWidget>> controls_;
  QList<bool> wasEnabled_;
  QPointer<QWidget> focusWindow_;  // holds the focus while the controls are off
  QPointer<QWidget> leftFocus_;    // where the user left the focus
  bool running_ = false;
  bool finished_ = false;
};

}  // namespace qelda
