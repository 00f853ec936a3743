/*
 * Implements the Desktop calls by recording each call in public lists and answering from queues
 * the test fills, with fixed answers when a queue is empty. A message box also works out the
 * button Return would press, and it runs onMessage while it is open. saveFileName and saveFile
 * both forward to openFileName, so every file dialog takes its answer from the `files` queue.
 */
#include "scripteddesktop.h"

#include "common/commandguard.h"

namespace qelda::test {

Answer ScriptedDesktop::message(QWidget* parent, const QString& text, const QString& title, Buttons buttons,
                                Icon icon, Default defaultButton) {
  const bool yesNo = buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel;
  // For example, a YesNoCancel box asked for Default::No records No, and an Ok box asked for No
  // records Ok.
  const Answer first = yesNo ? Answer::Yes : Answer::Ok;
  ShownMessage m{text, title, buttons, icon, parent,
                 defaultButton == Default::No && yesNo ? Answer::No : first};
  messages << m;
  // onMessage runs before any answer is chosen, so it sees every box, including those with a
  // queued answer.
  if (onMessage) onMessage(m);
  // A queued answer takes precedence over pressReturn.
  if (!answers.isEmpty()) return answers.dequeue();
  if (pressReturn) {
    PressScope::boxClosedByKey(Qt::Key_Return);
    return m.defaultButton;
  }
  switch (buttons) {
    case Buttons::YesNo:
    // Answers Yes even when the box's default button is No.
    case Buttons::YesNoCancel: return Answer::Yes;
    default: return Answer::Ok;
  }
}

QString ScriptedDesktop::pickFolder(QWidget*, const QString& title, const QString& start) {
  pickerTitles << title;
  pickerStarts << start;
  return folders.isEmpty() ? QString() : folders.dequeue();
}

QString ScriptedDesktop::openFileName(QWidget*, const QString& title, const QString&, const QString&) {
  pickerTitles << title;
  if (files.isEmpty()) return {};
  const QStringList f = files.dequeue();
  // An empty list in the queue stands for a cancelled dialog. Otherwise the first name is used and
  // the rest are dropped.
  return f.isEmpty() ? QString() : f.first();
}

QStringList ScriptedDesktop::openFileNames(QWidget*, const QString& title, const QString&, const QString&) {
  pickerTitles << title;
  return files.isEmpty() ? QStringList() : files.dequeue();
}

QString ScriptedDesktop::saveFileName(QWidget* w, const QString& title, const QString& d, const QString& f) {
  return openFileName(w, title, d, f);
}

QString ScriptedDesktop::saveFile(QWidget* w, const SaveRequest& request) {
  saveRequests << request;
  if (onSave) onSave(request);
  // The request is recorded and onSave runs before the answer is taken from `files`.
  return openFileName(w, request.title, request.folder, request.filter);
}

bool ScriptedDesktop::openPath(const QString& path) {
  opened << path;
  return true;
}

bool ScriptedDesktop::openListedFile(const ListedFile& file) {
  openedFiles << file;
  opened << file.shownPath();
  return true;
}

bool ScriptedDesktop::startProgram(const QString& program, const QStringList& arguments, const QString&) {
  // The working directory argument is not recorded.
  started << (QStringList{program} + arguments);
  return true;
}

QStringList ScriptedDesktop::texts() const {
  QStringList t;
  for (const auto& m : messages) t << m.text;
  return t;
}

}  // namespace qelda::test
