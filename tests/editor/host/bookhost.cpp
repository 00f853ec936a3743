// Test-only host (not shipped): walks a user's road through the book windows in the real
// windows of qelda and saves a picture of each window as it is shown.
//   book_host <output folder>
// Run under Xvfb by tests/editor/host/screenshot.sh. QELDA_HOME must point to a program folder
// holding 0Vizivo.
#include "common/application.h"
#include "common/desktop.h"
#include "common/codepage.h"
#include "common/paths.h"
#include "common/textfiles.h"
#include "compiler/mainwindow.h"
#include "editor/pictureforms.h"
#include "editor/modal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRadioButton>
#include <QTreeWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextStream>

#include <cstdio>

namespace {

using namespace qelda;

// Answers every message box as a user going on would, and prints it.
class HostDesktop final : public Desktop {
 public:
  // Every box is printed first, then answered: a text holding this phrase gets Cancel, Yes/No and
  // Yes/No/Cancel boxes get Yes, and any other box gets Ok.
  Answer message(QWidget*, const QString& text, const QString& title, Buttons buttons, Icon, Default) override {
    std::printf("message: %s | %s\n", qPrintable(title), qPrintable(text));
    // Checked before the button rule, so such a message is cancelled even when it offers Yes.
    if (text.contains(QStringLiteral("打开这个文件夹"))) return Answer::Cancel;
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
  }
  QString pickFolder(QWidget*, const QString&, const QString&) override { return {}; }
  // Every single-file choice returns the picture that main saves into the output folder before any
  // window opens, so each openfilebox press finds a real image.
  QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return picture; }
  QString picture;
  QStringList openFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  bool openPath(const QString&) override { return true; }
  bool startProgram(const QString&, const QStringList&, const QString&) override { return true; }
};

// out is the folder the shots go to, from argv[1] or "." by default; shot numbers them in the
// order they are taken.
QString out;
int shot = 0;

// Pumps events in slices of up to 20 ms until ms milliseconds have passed, so layout and painting
// finish before a grab.
void settle(int ms = 250) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void snap(QWidget* w, const QString& what) {
  settle();
  // The counter is zero-padded to two digits so names sort in shot order: with out "/tmp/o", the
  // third shot of "build" is saved as "/tmp/o/03-build.png".
  const QString file = QStringLiteral("%1/%2-%3.png").arg(out).arg(++shot, 2, 10, QChar('0')).arg(what);
  w->grab().save(file);
  std::printf("shot: %s (%dx%d, hint %dx%d)\n", qPrintable(file), w->width(), w->height(), w->sizeHint().width(),
              w->sizeHint().height());
}

// Unlike the test fixture's child helper, a missing widget prints its name and ends the run with
// exit code 2.
template <typename W>
W* find(QWidget* w, const char* name) {
  W* c = w->findChild<W*>(QString::fromLatin1(name));
  if (!c) {
    std::printf("missing %s\n", name);
    std::exit(2);
  }
  return c;
}

void click(QWidget* w, const char* name) { find<QPushButton>(w, name)->click(); }

// The first line of each body becomes the chapter title in the AddTextForm branch.
const char* const kBodies[] = {"第一回 宴桃园豪杰三结义\n话说天下大势，分久必合，合久必分。",
                               "第二回 张翼德怒鞭督邮\n且说董卓字仲颖，陇西临洮人也。",
                               "第三回 议温明董卓叱丁原\n且说曹操当日对何进曰。"};
// These count how often the chapter window and the stored-book window have come up, so the second
// visit takes another path.
int chapterWindows = 0;
int listWindows = 0;

// Installed as the modal runner, so each dialog shown modally lands here; it picks a script by the
// dialog's objectName and returns the dialog's own result or Rejected.
int run(QDialog& d) {
  d.show();
  const QString name = d.objectName();
  if (name == "NewForm1") {
    find<QLineEdit>(&d, "FileNameText")->setText("sanguo");
    find<QLineEdit>(&d, "TitleNameText")->setText(QStringLiteral("三国演义"));
    snap(&d, "wizard");
    click(&d, "NextCommand");
    return d.result();
  }
  if (name == "AddTextForm") {
    // Static, so it keeps counting across add windows; n % 3 cycles through the three bodies, and
    // only the first add window is photographed.
    static int n = 0;
    const QString body = QString::fromUtf8(kBodies[n % 3]);
    find<QLineEdit>(&d, "BookNameText")->setText(body.section('\n', 0, 0));
    find<QPlainTextEdit>(&d, "Text")->setPlainText(body);
    if (n++ == 0) snap(&d, "add-chapter");
    click(&d, "AddText");
    return d.result();
  }
  if (name == "ModiftForm") {
    snap(&d, "edit-chapter");
    find<QPlainTextEdit>(&d, "Text1")->appendPlainText(QStringLiteral("（修改过）"));
    click(&d, "Command1");
    return d.result();
  }
  // Both picture buttons open their own windows, which come back into run as AddPicForm2 and
  // DelPicForm2 before Command1 is pressed.
  if (name == "WaitForm") {
    find<QLineEdit>(&d, "Text1")->setText(out + "/books");
    snap(&d, "build");
    click(&d, "AddPicCommand");
    click(&d, "DelPicCommand");
    click(&d, "Command1");
    return QDialog::Rejected;
  }
  if (name == "OpenForm") {
    auto* list = find<QListWidget>(&d, "Booklist");
    list->setCurrentRow(0);
    // The first stored-book window opens row 0; a later one deletes row 0 instead and is closed.
    if (listWindows++ == 0) {
      snap(&d, "stored-books");
      click(&d, "Open");
      return d.result();
    }
    click(&d, "del");
    snap(&d, "stored-books-after-delete");
    return QDialog::Rejected;
  }
  if (name == "NewForm2") {
    auto* list = find<QListWidget>(&d, "List1");
    // On the first visit, each of the three AddCommand clicks runs the AddTextForm branch, and
    // ModiftCommand runs ModiftForm; makejar then opens WaitForm.
    if (chapterWindows++ == 0) {
      for (int i = 0; i < 3; ++i) click(&d, "AddCommand");
      list->setCurrentRow(1);
      // setCurrentRow alone does not emit itemClicked, so the signal is sent by hand to fill the
      // preview.
      emit list->itemClicked(list->item(1));
      click(&d, "ModiftCommand");
      snap(&d, "chapters");
      list->setCurrentRow(0);
      click(&d, "DeleteCommand");
      find<QCheckBox>(&d, "PicCheck")->setChecked(true);
      snap(&d, "chapters-after-delete");
      click(&d, "makejar");
    } else {
      list->setCurrentRow(0);
      emit list->itemClicked(list->item(0));
      snap(&d, "reopened");
    }
    return QDialog::Rejected;
  }
  if (name == "AddPicForm2") {
    find<QListWidget>(&d, "List1")->setCurrentRow(0);
    click(&d, "openfilebox");
    find<QPlainTextEdit>(&d, "PicText")->setPlainText(QStringLiteral("桃园结义"));
    snap(&d, "book-add-picture");
    click(&d, "InsertPic");
    return QDialog::Rejected;
  }
  if (name == "DelPicForm2") {
    snap(&d, "book-pictures");
    return QDialog::Rejected;
  }
  // The picture is inserted three times, once under each option; with Option3, SelectWordNumCom
  // first runs the SelectWordNumForm branch.
  if (name == "AddPicForm") {
    find<QListWidget>(&d, "List1")->setCurrentRow(0);
    click(&d, "openfilebox");
    find<QPlainTextEdit>(&d, "PicText")->setPlainText(QStringLiteral("桃园"));
    click(&d, "InsertPic");
    find<QRadioButton>(&d, "Option2")->setChecked(true);
    click(&d, "InsertPic");
    find<QRadioButton>(&d, "Option3")->setChecked(true);
    click(&d, "SelectWordNumCom");
    click(&d, "InsertPic");
    auto* list = find<QTreeWidget>(&d, "ListView1");
    list->setCurrentItem(list->topLevelItem(0));
    snap(&d, "work-pictures");
    return QDialog::Rejected;
  }
  if (name == "SelectWordNumForm") {
    auto* box = find<QPlainTextEdit>(&d, "SelectWordNumTextBox");
    QTextCursor c = box->textCursor();
    // Places the cursor at character 12 of the text before ok, so the picker has a position to
    // return.
    c.setPosition(12);
    box->setTextCursor(c);
    snap(&d, "position-picker");
    click(&d, "ok");
    return d.result();
  }
  std::printf("unexpected window %s\n", qPrintable(name));
  return QDialog::Rejected;
}

}  // namespace

int main(int argc, char** argv) {
  qelda::Application app(argc, argv);
  setUpApplication(app, "qelda");
  // Shots and the sample picture both go into this folder.
  out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  HostDesktop desk;
  setDesktop(&desk);
  setModalRunner(run);
  {
    // A 48x48 dark green image is written so that every file choice returns a file that exists.
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    desk.picture = out + "/picture.png";
    image.save(desk.picture);
  }
  MainWindow main;
  main.show();
  snap(&main, "main");
  find<QAction>(&main, "NewFile")->trigger();
  // Edit is triggered twice, so the listWindows counter sends the second stored-book window down
  // its delete branch.
  find<QAction>(&main, "Edit")->trigger();
  find<QAction>(&main, "Edit")->trigger();
  // The working folder as a compile leaves it, and its picture window.
  ensureWorkFolders();
  // The work folder's res gets a title file and a CP936 body with CRLF line ends, so the picture
  // window has a chapter to list.
  const QString res = joinPath(workFolder(), "res");
  saveToMF(QStringLiteral("三国演义 字节:120"), joinPath(res, "title1.txt"));
  QFile body(joinPath(res, "1.txt"));
  if (body.open(QIODevice::WriteOnly))
    body.write(cp936::encode(QString::fromUtf8(kBodies[0]).replace("\n", "\r\n") + "\r\n"));
  body.close();
  {
    AddPicForm pictures;
    showModal(pictures);
  }
  // The runner and the desktop are reset before main returns.
  setModalRunner({});
  setDesktop(nullptr);
  return 0;
}
