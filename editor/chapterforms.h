#pragma once
// The chapter window of a book project, and its windows that add a chapter and replace one.
#include "common/commandguard.h"
#include "newform1.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace qelda {

// Opens the build window of a book project: the book's name and the chapter entries.
using OpenProjectBuild = std::function<void(const QString& name, const QStringList& entries, QWidget* parent)>;

// What the add and edit windows share: the book, the text box, storing its text as a chapter
// of the book, and never throwing typed text away without a question.
class ChapterTextForm : public QDialog {
 public:
  // The chapter stored (number, label and body as stored).
  qint64 number() const { return storedNumber_; }
  QString label() const { return label_; }
  QString body() const { return body_; }
  // The chapter's title file as written.
  std::optional<FileIdentity> file() const { return file_; }

  // Escape, 取消 and the title bar's close: when the title or the text differs from what the
  // window opened with, asks first (否, the default, keeps the window and its text).
  void reject() override;

 protected:
  ChapterTextForm(const QString& name, QWidget* parent) : QDialog(parent), name_(name) {}

  // What the window opened with, for reject(): call once the boxes are filled.
  void keepOpenedText();

  // Stores the text box (lines ending in CR LF) through `write` and closes; an empty text gets
  // `emptyWarning`, a project that cannot be used or a failed write their message, and the
  // window stays open with its text. A write refused because the chapter list no longer shows
  // the files calls `listChanged_` first, so that the list is read again.
  void storeText(const QString& emptyWarning, const std::function<ChapterResult(const QString& body)>& write);

  QString name_;
  QLineEdit* title_ = nullptr;  // the add window's title box
  QPlainTextEdit* text_ = nullptr;
  CommandGuard guard_;
  std::function<void()> listChanged_;

 private:
  QString openedTitle_, openedText_;
  qint64 storedNumber_ = 0;
  QString label_, body_;
  std::optional<FileIdentity> file_;
};

class AddTextForm : public ChapterTextForm {
  Q_OBJECT

 public:
  AddTextForm(const QString& name, QWidget* parent = nullptr);

 public slots:
  void addText();  // AddText
};

class ModiftForm : public ChapterTextForm {
  Q_OBJECT

 public:
  // Chapter n of the book as the chapter list shows it and its body as stored. 修改 stores into
  // that chapter wherever it stands by then; `listChanged` reads the chapter list again when
  // the chapter is gone.
  ModiftForm(const QString& name, qint64 n, const ListedItem& shown, const QString& body,
             std::function<void()> listChanged = {}, QWidget* parent = nullptr);

 public slots:
  void store();  // Command1

 private:
  qint64 number_;
  ListedItem shown_;
};

class NewForm2 : public QDialog {
  Q_OBJECT

 public:
  // done() with this result: "上一步" was pressed.
  static constexpr int Back = 2;

  NewForm2(const ChapterStart& start, OpenProjectBuild openBuild, QWidget* parent = nullptr);

  // The entries as kept (reopened ones end in CR LF).
  QStringList entries() const;

 public slots:
  void preview();        // the selection of List1 changed
  void addChapter();     // AddCommand
  void editChapter();    // ModiftCommand
  void deleteChapter();  // DeleteCommand
  void makeJar();        // makejar

 private:
  void reloadEntries();
  void addEntry(const QString& entry, const std::optional<FileIdentity>& file);
  // Selects the chapter just stored at `row` and previews its body, so that the list selects
  // what the preview shows.
  void showStored(int row, const QString& body);
  // What the list shows at `row`.
  ListedItem shownAt(int row) const;
  // True while the chapter of `row` is still the one its number holds; otherwise the list is
  // read again and the failure is shown with why.
  bool stillShown(int row, const QString& failure);
  // False (after the message) when the project cannot be read or written.
  bool projectUsable();

  QString name_;
  OpenProjectBuild openBuild_;
  QListWidget* list_ = nullptr;
  QPlainTextEdit* preview_ = nullptr;
  QCheckBox* pictures_ = nullptr;
  CommandGuard guard_;  // one chapter command at a time
};

}  // namespace qelda
