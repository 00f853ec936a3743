#pragma once
// Step one of both main programs: the txt folder, the check-box list of its txt files and the
// seven list buttons, with their handlers. Each list item keeps the file it stands for.
#include "commandguard.h"
#include "listedfile.h"
#include "txtlist.h"

#include <QGroupBox>
#include <QList>

class QGridLayout;
class QMenuBar;
class QTimer;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QPushButton;

namespace qelda {

struct ListMove;

class TxtListPanel : public QGroupBox {
  Q_OBJECT

 public:
  // `browseForm`: the form the browse button gives the entries (refreshing always gives the
  // refreshed form). Messages open over the panel's window.
  explicit TxtListPanel(EntryForm browseForm, QWidget* parent = nullptr);

  QLineEdit* folderBox() const { return txtDir_; }
  QListWidget* list() const { return list_; }
  // The controls that change the folder, the entries or their ticks: off while a compile reads
  // them. Opening a file or the folder changes nothing and stays on.
  QList<QWidget*> entryControls() const;

  struct Row {
    QString text;     // as the list shows it
    ListedFile file;  // the file it stands for
    bool ticked = false;
  };
  // The entries in list order, read at the moment of the call.
  QList<Row> rows() const;

  // qelda: a grid of the controls in rows 0 to 9 of `grid`, the buttons in column 2.
  void layOutInGrid(QGridLayout* grid);
  // fenlo: every control at its place in twips, each multiplied by `scale`.
  void placeInTwips(double scale);

 public slots:
  void browse();
  void refresh();
  void selectAll();
  void removeEntry();
  void moveUp();
  void moveDown();
  void openFile();
  void openFolder();

 private:
  void applyMove(const ListMove& step);

  EntryForm browseForm_;
  QLabel* folderLabel_ = nullptr;
  QLineEdit* txtDir_ = nullptr;
  QPushButton* browse_ = nullptr;
  QLabel* listLabel_ = nullptr;
  QListWidget* list_ = nullptr;
  QList<QPushButton*> buttons_;  // OpenCommand, SelectAll, DirCommand, ReshowCommand, delCommand, UpCommand, DownCommand
};

// The status text of a running compile: "正在转换" and then ever more dots, one step each
// 100 ms, the last text held for a second tick; "未转换" when stopped. The step counter runs on
// from where the last compile left it.
class StatusAnimation : public QObject {
  Q_OBJECT

 public:
  explicit StatusAnimation(QLabel* label, QObject* parent = nullptr);
  void start();
  void stop();
  bool isRunning() const;
  int state() const { return nstate_; }

 public slots:
  void tick();

 private:
  QLabel* label_;
  QTimer* timer_;
  int nstate_ = 0;
};

// A main window's compile in progress: while it lasts the compile button is off and the status
// animates; the window does not start a second compile and refuses to close.
class CompileBusy {
 public:
  CompileBusy() = default;
  CompileBusy(QPushButton* compileButton, StatusAnimation* status);
  // Controls whose values the compile reads, off with the compile button while it runs.
  void addControls(const QList<QWidget*>& controls);
  bool busy() const { return guard_.running(); }
  // False when a compile may not start now (one runs, or one started a double click ago).
  bool set(bool busy);
  // Ignores `event` while busy; true when it did.
  bool refuseClose(QCloseEvent* event) const;

 private:
  CommandGuard guard_;
  StatusAnimation* status_ = nullptr;
};

// What both main windows are: objectName "Form1", `title`, a window of fixed size with minimise
// and close buttons only, white behind its central widget (objectName "central").
void dressMainWindow(QMainWindow* window, const QString& title);

// The tools menu "辅助工具" (drag, sorvik, zalmet from the program folder) and the help menu
// "帮助" (help.chm of the program folder) of both main programs.
void addToolAndHelpMenus(QMenuBar* bar);

}  // namespace qelda
