/*
 * Implements the program's Desktop interface with Qt widgets and services. Message boxes are built
 * on QMessageBox, pickers on QFileDialog, opening on QDesktopServices and starting programs on
 * QProcess::startDetached. desktop() hands out either the installed override or one function-local
 * QtDesktop. warn, tell and askYesToRemove are fixed settings of message(). The base-class
 * saveFile and openListedFile are the fallbacks for doubles that do not override them.
 */
#include "desktop.h"

#include "listedfile.h"
#include "paths.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace qelda {
namespace {

class QtDesktop final : public Desktop {
 public:
  Answer message(QWidget* parent, const QString& text, const QString& title, Buttons buttons,
                 Icon icon, Default defaultButton) override {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
      case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
      case Icon::Information: box.setIcon(QMessageBox::Information); break;
      case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
      case Icon::Critical: box.setIcon(QMessageBox::Critical); break;
      case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
      case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
      case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // No becomes both the Return and the Escape button; a box without No (OK, OK/Cancel) gets a
    // null button here and keeps its own default.
    if (defaultButton == Default::No) {
      if (QAbstractButton* no = box.button(QMessageBox::No)) {
        box.setDefaultButton(static_cast<QPushButton*>(no));
        box.setEscapeButton(no);
      }
    }
    // exec() returns the standard button pressed. Any other result, such as a box closed without a
    // button, counts as OK for a lone-OK box and as Cancel otherwise.
    switch (box.exec()) {
      case QMessageBox::Yes: return Answer::Yes;
      case QMessageBox::No: return Answer::No;
      case QMessageBox::Cancel: return Answer::Cancel;
      case QMessageBox::Ok: return Answer::Ok;
      default: return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
  }

  QString pickFolder(QWidget* parent, const QString& title, const QString& startFolder) override {
    return QFileDialog::getExistingDirectory(parent, title, startFolder);
  }

  QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter) override {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
  }

  QStringList openFileNames(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter) override {
    return QFileDialog::getOpenFileNames(parent, title, folder, filter);
  }

  QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter) override {
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
  }

  QString saveFile(QWidget* parent, const SaveRequest& request) override {
    QFileDialog dialog(parent, request.title, request.folder, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // The option is the inverse of the request's flag, so the default request (true) leaves the
    // overwrite question on.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    // A cancelled dialog gives an empty string, the interface's sign of a cancel.
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
  }

  bool openPath(const QString& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }

  bool openListedFile(const ListedFile& file) override {
    // When the shown path encodes back to exactly the file's own bytes, the plain path opens the
    // same file; a name whose bytes do not survive that round trip takes the encoded URL below.
    if (QFile::encodeName(file.shownPath()) == file.nativePath()) return openPath(file.shownPath());
    // The file URL carries the name's own bytes, percent-encoded.
    const QByteArray url = "file://" + file.nativePath().toPercentEncoding("/");
    return QDesktopServices::openUrl(QUrl::fromEncoded(url));
  }

  bool startProgram(const QString& program, const QStringList& arguments,
                    const QString& workingFolder) override {
    return QProcess::startDetached(program, arguments, workingFolder);
  }
};

// Not owned; null means the real desktop is used.
Desktop* g_override = nullptr;

}  // namespace

// A double that does not override this opens the shown path, which only reaches the file when its
// name round-trips as text.
bool Desktop::openListedFile(const ListedFile& file) { return openPath(file.shownPath()); }

QString Desktop::saveFile(QWidget* parent, const SaveRequest& request) {
  return saveFileName(parent, request.title, request.folder, request.filter);
}

Desktop& desktop() {
  // Created on the first call even while an override is installed, and lives until the program
  // exits.
  static QtDesktop real;
  return g_override ? *g_override : real;
}

void setDesktop(Desktop* d) { g_override = d; }

void warn(QWidget* parent, const QString& text, const QString& title) {
  desktop().message(parent, text, title, Buttons::Ok, Icon::Warning);
}

void tell(QWidget* parent, const QString& text, const QString& title) {
  desktop().message(parent, text, title, Buttons::Ok, Icon::None);
}

bool askYesToRemove(QWidget* parent, const QString& text, const QString& title) {
  return desktop().message(parent, text, title, Buttons::YesNo, Icon::None, Default::No) == Answer::Yes;
}

void startSiblingProgram(const QString& name) {
  // Only a regular, executable file is started; a missing or non-executable one is skipped
  // silently. The program runs in the program folder, and a failed start is not reported.
  const QString path = joinPath(programFolder(), name);
  const QFileInfo fi(path);
  if (!fi.isFile() || !fi.isExecutable()) return;
  desktop().startProgram(path, {}, programFolder());
}

}  // namespace qelda
