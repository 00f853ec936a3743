#pragma once
// A desktop whose answers a test scripts and whose calls it reads back.
#include "common/desktop.h"
#include "common/listedfile.h"

#include <QList>
#include <QQueue>

namespace qelda::test {

struct ShownMessage {
  QString text;
  QString title;
  Buttons buttons;
  Icon icon;
  QWidget* parent = nullptr;  // the window the box opens over
  Answer defaultButton = Answer::Ok;  // the button Return presses (No: Escape answers No too)
};

class ScriptedDesktop final : public Desktop {
 public:
  ScriptedDesktop() { setDesktop(this); }
  ~ScriptedDesktop() override { setDesktop(nullptr); }

  // Answers for the next message boxes, in order; when none is queued a box answers
  // Ok, Yes for YesNo boxes (also where No is the default button)...
  QQueue<Answer> answers;
  // ... or, when set, its default button, as Return does (a press of Return that closed a box).
  bool pressReturn = false;
  // Answers for the next folder pickers and file dialogs ("" = cancelled).
  QQueue<QString> folders;
  QQueue<QStringList> files;
  // Called while a message box is "open", before it answers (may be empty).
  std::function<void(const ShownMessage&)> onMessage;
  // Called while a save dialog asked through saveFile() is "open" (may be empty); the dialog
  // then answers from `files`.
  std::function<void(const SaveRequest&)> onSave;
  QList<SaveRequest> saveRequests;

  QList<ShownMessage> messages;
  QStringList pickerTitles;
  QStringList pickerStarts;        // the folder each folder picker opened at
  QStringList opened;              // paths, and the shown paths of listed files
  QList<ListedFile> openedFiles;   // listed files opened by their own name bytes
  QList<QStringList> started;  // program, then its arguments

  Answer message(QWidget* parent, const QString& text, const QString& title, Buttons buttons, Icon icon,
                 Default defaultButton) override;
  QString pickFolder(QWidget*, const QString& title, const QString&) override;
  QString openFileName(QWidget*, const QString& title, const QString&, const QString&) override;
  QStringList openFileNames(QWidget*, const QString& title, const QString&, const QString&) override;
  QString saveFileName(QWidget*, const QString& title, const QString&, const QString&) override;
  QString saveFile(QWidget* parent, const SaveRequest& request) override;
  bool openPath(const QString& path) override;
  bool openListedFile(const ListedFile& file) override;
  bool startProgram(const QString& program, const QStringList& arguments, const QString&) override;

  // The texts of the messages shown so far.
  QStringList texts() const;
};

}  // namespace qelda::test
