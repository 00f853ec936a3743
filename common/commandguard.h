#pragma once
// Runs a window's commands that change files one at a time and once: a click that arrives
// while one runs (the busy work lets window events through), within the desktop's double-click
// interval of the click that started the program's last command (even when that one has already
// ended, and in whichever window), or after the window has finished its work does nothing. The
// window's command buttons are off while a command runs and stay off once the window has
// finished. Turning off the button that has the focus does not pass the focus on to the next
// control: the window holds it while the command runs and gives it back where the user left it.
//
// Commands that only change what a window shows (moving a list entry, refreshing, opening a
// picker) do not go through a guard: each press of those acts.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace qelda {

class CommandGuard {
 public:
  CommandGuard() = default;

  // The controls turned off while a command runs.
  void addControls(const QList<QWidget*>& controls);

  // Starts a command: false (and nothing changes) while one runs, within the double-click
  // interval of the program's last start, or once the window finished.
  bool begin();
  // Ends the command begun last; the controls come back unless the window finished.
  void end();
  // The window has done its work (accepted): every later command is refused.
  void finish();
  // The finished window is shown again for new work: commands run again.
  void reopen();

  bool running() const { return running_; }
  bool finished() const { return finished_; }

  // The clock presses are timed by, in milliseconds, for every guard; an empty function
  // restores the real, monotonic one. The last start is forgotten.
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
