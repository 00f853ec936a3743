#pragma once
// What every program of the set does first: its name, and the toolkit's own buttons and
// dialogs in Chinese, to match the program's messages.
#include <QApplication>

class QString;

namespace qelda {

// The application object of every program of the set: each key and mouse press and release
// passes through a PressScope (common/commandguard.h) on its way to a window, so that the repeat
// of a press that acted is dropped and a command knows the press that started it.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

void setUpApplication(QApplication& app, const QString& name);

}  // namespace qelda
