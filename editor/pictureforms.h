#pragma once
// The picture windows: illustrations and backgrounds of the working folder (with the position
// picker), and the illustrations of a stored book.
#include "common/commandguard.h"
#include "pictures.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QTreeWidget;

namespace qelda {

// The position picker: one chapter's text, the caret's offset handed back.
class SelectWordNumForm : public QDialog {
  Q_OBJECT

 public:
  // Chapter `chapter` (from 1; 0 for none) of the res folder.
  SelectWordNumForm(const QString& resFolder, qint64 chapter, QWidget* parent = nullptr);

  // The caret's offset in the chapter's text as read: UTF-16 units, CR LF counting 2.
  qint64 position() const;

 private:
  QString text_;
  QList<qint64> blockStarts_;  // where each shown paragraph starts in text_
  QPlainTextEdit* box_ = nullptr;
};

// Illustrations (tied to a chapter or placed in its text) and backgrounds of the working folder.
class AddPicForm : public QDialog {
  Q_OBJECT

 public:
  explicit AddPicForm(QWidget* parent = nullptr);

  QString resFolder() const { return res_; }

 public slots:
  void chooseFile();         // openfilebox
  void choosePosition();     // SelectWordNumCom
  void insert();             // InsertPic
  void viewIllustration();   // Command1
  void deleteIllustration(); // del
  void viewBackground();     // Command2
  void deleteBackground();   // Command3

 private:
  void fillLists();

  QString res_;
  QListWidget* chapters_ = nullptr;
  QLineEdit* file_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QRadioButton* chapterOption_ = nullptr;
  QRadioButton* backgroundOption_ = nullptr;
  QRadioButton* inTextOption_ = nullptr;
  QLineEdit* position_ = nullptr;
  QTreeWidget* illustrations_ = nullptr;
  QTreeWidget* backgrounds_ = nullptr;
  CommandGuard guard_;  // one insertion or deletion at a time
};

// Gives a stored book an illustration tied to one of its chapters.
class AddPicForm2 : public QDialog {
  Q_OBJECT

 public:
  // The book's name and the chapter window's entries (reopened ones end in CR LF). The window
  // lists the chapters the book's files hold when it opens; 插入 writes only while the chosen
  // entry's number still holds that chapter.
  AddPicForm2(const QString& name, const QStringList& entries, QWidget* parent = nullptr);

 public slots:
  void chooseFile();  // openfilebox
  void insert();      // InsertPic

 private:
  void fillChapters();

  QString name_;
  QStringList kept_;  // the chapter window's entries
  QListWidget* chapters_ = nullptr;
  QLineEdit* file_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  CommandGuard guard_;
};

// Lists, views and deletes a stored book's illustrations.
class DelPicForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit DelPicForm2(const QString& name, QWidget* parent = nullptr);

 public slots:
  void view();    // Command1
  void remove();  // del

 private:
  void fill();

  QString name_;
  QTreeWidget* list_ = nullptr;
  CommandGuard guard_;
};

}  // namespace qelda
