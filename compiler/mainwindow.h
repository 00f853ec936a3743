#pragma once
// qelda's main window: step one lists the txt files of a folder, step two holds the book's
// fields and the compile button.
#include "compile.h"
#include "common/txtlistpanel.h"
#include "common/worklock.h"

#include <QMainWindow>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qelda {

// What the last compile that went through made, as its build window packs it: the values are
// those the compile ran with, whatever the window's boxes show later.
struct CompiledBooks {
  bool perFile = false;  // one book per ticked file, in books/; else one book in the working folder
  QString fileName;      // the single book's file name
  QString menuName;      // its phone menu name
  QStringList books;     // the per-file books, in list order
};

class BookFlow;
class StatusAnimation;
class TxtListPanel;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // What the compile reads, taken at the moment of the call.
  CompileInput compileInput() const;

  // The book names of the last per-file compile (the hidden list).
  QStringList bookList() const;
  // What the last compile made, for the build window.
  const CompiledBooks& compiled() const { return compiled_; }

  bool isCompiling() const { return busy_.busy(); }
  int statusState() const;

  // Opens the build window after a compile and returns when it has closed (a window that
  // stays open takes the working folder's lock); replaceable so that tests look in between.
  std::function<void(MainWindow&)> openBuildWindow;
  // The working folder's lock that the compile took, for the build window, which holds it
  // until it closes. Empty outside openBuildWindow.
  std::unique_ptr<WorkFolderLock> takeWorkFolderLock() { return std::move(workLock_); }
  // Opens the build window of a book project (name, chapter entries) over `parent`;
  // replaceable as openBuildWindow.
  std::function<void(const QString& name, const QStringList& entries, QWidget* parent)> openProjectBuildWindow;

 public slots:
  void clearData();
  void compile();
  void tickStatus();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildStepOne();
  QWidget* buildStepTwo();
  QWidget* buildBanner();
  BookFlow bookFlow();

  TxtListPanel* panel_ = nullptr;
  QListWidget* dirList_ = nullptr;
  QCheckBox* textCheck_ = nullptr;
  QCheckBox* checkCut_ = nullptr;
  QComboBox* kCombo_ = nullptr;
  QLineEdit* fileName_ = nullptr;
  QLineEdit* menuName_ = nullptr;
  QLineEdit* bookName_ = nullptr;
  QLineEdit* author_ = nullptr;
  QLineEdit* remark_ = nullptr;
  QCheckBox* passCheck_ = nullptr;
  QLineEdit* pass1_ = nullptr;
  QLineEdit* pass2_ = nullptr;
  QRadioButton* midp1_ = nullptr;
  QRadioButton* midp2_ = nullptr;
  QCheckBox* jsr75_ = nullptr;
  QCheckBox* flash_ = nullptr;
  QCheckBox* picCheck_ = nullptr;
  QCheckBox* zsCheck_ = nullptr;
  QComboBox* zishu_ = nullptr;
  QLabel* stateLabel_ = nullptr;
  QPushButton* makeCommand_ = nullptr;
  QPushButton* clear_ = nullptr;
  StatusAnimation* status_ = nullptr;
  CompileBusy busy_;
  std::unique_ptr<WorkFolderLock> workLock_;
  CompiledBooks compiled_;
};

}  // namespace qelda
