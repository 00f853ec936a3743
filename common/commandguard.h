#pragma once
// Runs a window's commands that change files one at a time and once: a click that arrives
// while one runs (the busy work lets window events through) or after the window has
// finished its work does nothing. The window's command buttons are off while a command runs
// and stay off once the window has finished.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <initializer_list>

namespace qelda {

class CommandGuard {
 public:
  CommandGuard() = default;

  // The controls turned off while a command runs.
  void addControls(std::initializer_list<QWidget*> controls);

  // Starts a command: false (and nothing changes) while one runs or once the window finished.
  bool begin();
  // Ends the command begun last; the controls come back unless the window finished.
  void end();
  // The window has done its work (accepted): every later command is refused.
  void finish();
  // The finished window is shown again for new work: commands run again.
  void reopen();

  bool running() const { return running_; }
  bool finished() const { return finished_; }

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

  QList<QPointer<QWidget>> controls_;
  QList<bool> wasEnabled_;
  bool running_ = false;
  bool finished_ = false;
};

}  // namespace qelda
