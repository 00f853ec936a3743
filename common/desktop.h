#pragma once
// The desktop behind small interfaces: message boxes, pickers, opening files and starting
// programs. Windows call desktop(); tests install a scripted double with setDesktop().
#include <QString>
#include <QStringList>

class QWidget;

namespace qelda {

class ListedFile;

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Critical, Question };
enum class Answer { Ok, Cancel, Yes, No };
// The button Return presses: the box's first (OK or Yes), or No, which Escape answers as well.
enum class Default { First, No };

// A save dialog: a name typed without an extension gets `defaultSuffix`, and choosing a file
// that exists is confirmed first unless `confirmOverwrite` is false (a command that appends to
// the file must not ask whether to replace it).
struct SaveRequest {
  QString title;
  QString folder;
  QString filter;
  QString defaultSuffix;
  bool confirmOverwrite = true;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // A modal message box; returns the button pressed.
  virtual Answer message(QWidget* parent, const QString& text, const QString& title,
                         Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                         Default defaultButton = Default::First) = 0;

  // A folder picker; an empty result means the user cancelled.
  virtual QString pickFolder(QWidget* parent, const QString& title, const QString& startFolder = {}) = 0;

  // File dialogs; an empty result (or list) means the user cancelled.
  virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                               const QString& filter) = 0;
  virtual QStringList openFileNames(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter) = 0;
  virtual QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                               const QString& filter) = 0;
  // The default asks saveFileName, which adds no suffix.
  virtual QString saveFile(QWidget* parent, const SaveRequest& request);

  // Opens a file or folder with the desktop's program for it. False when it could not ask.
  virtual bool openPath(const QString& path) = 0;
  // Opens a listed file by its own name bytes (a name that is not UTF-8 has no path text).
  // The default opens its shown path.
  virtual bool openListedFile(const ListedFile& file);

  // Starts a program without waiting. False when it could not be started.
  virtual bool startProgram(const QString& program, const QStringList& arguments = {},
                            const QString& workingFolder = {}) = 0;
};

// The desktop in use: the real one unless a test installed another.
Desktop& desktop();
// Installs `d` (not owned) as the desktop; nullptr restores the real one.
void setDesktop(Desktop* d);

// The three box styles; each window shows its boxes through these.
// A warning (a missing selection, an empty text): exclamation icon, OK.
void warn(QWidget* parent, const QString& text, const QString& title = QStringLiteral("警告"));
// A refusal or a failure: no icon, OK.
void tell(QWidget* parent, const QString& text, const QString& title = QStringLiteral("警告"));
// A question whose Yes deletes, replaces or throws away something (typed text included): Yes
// and No, no icon, No the default button and Escape answers No, so that Return never removes
// anything; true only for Yes.
bool askYesToRemove(QWidget* parent, const QString& text, const QString& title = QStringLiteral("询问"));

// Starts <program folder>/<name> when it exists; a missing program is ignored.
void startSiblingProgram(const QString& name);

}  // namespace qelda
