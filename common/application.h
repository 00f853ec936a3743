#pragma once
// What every program of the set does first: its name, and the toolkit's own buttons and
// dialogs in Chinese, to match the program's messages.
class QApplication;
class QString;

namespace qelda {

void setUpApplication(QApplication& app, const QString& name);

}  // namespace qelda
