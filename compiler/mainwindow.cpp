/*
 * Builds qelda's main window and runs its compile. The constructor lays out a banner, step one
 * (the txt list panel with the per-file and cut options) and step two (the book's fields,
 * password, MIDP version, options, and the compile and clear buttons). It then ties every input to
 * a CompileBusy guard. compile() takes the work-folder lock, reads the widgets through
 * compileInput(), and runs either the per-file or the single-book compile. On success it keeps the
 * lock in workLock_ only while openBuildWindow runs, so the build window can take it.
 */
#include "mainwindow.h"

#include "common/desktop.h"
#include "common/paths.h"
#include "common/txtlistpanel.h"
#include "common/widgets.h"
#include "editor/bookflow.h"
#include "editor/modal.h"
#include "picturesize.h"
#include "waitform.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qelda {

namespace {

// Makes a push button with `text` as its caption, passed through named with `name`, as every
// widget in this file is.
QPushButton* button(const char* name, const QString& text) { return named(new QPushButton(text), name); }

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  dressMainWindow(this, QStringLiteral("Qelda 9.6"));

  auto* central = new QWidget;
  central->setObjectName("central");
  auto* v = new QVBoxLayout(central);
  v->addWidget(buildBanner());
  auto* h = new QHBoxLayout;
  h->addWidget(buildStepOne(), 1);
  h->addWidget(buildStepTwo(), 1);
  v->addLayout(h, 1);
  setCentralWidget(central);
  // stateLabel_ and makeCommand_ are created in buildStepTwo, so status_ and busy_ must be built
  // after it; earlier, they would get null pointers.
  status_ = new StatusAnimation(stateLabel_, this);
  busy_ = CompileBusy(makeCommand_, status_);
  // While a compile runs nothing it reads, nor what its build reads after it, can change: the
  // list and its folder, every field and option, the mode, and 清除数据.
  QList<QWidget*> inputs = panel_->entryControls();
  inputs << textCheck_ << checkCut_ << kCombo_ << fileName_ << menuName_ << bookName_ << author_ << remark_
         << passCheck_ << pass1_ << pass2_ << midp1_ << midp2_ << jsr75_ << flash_ << picCheck_ << zsCheck_
         << zishu_ << clear_;
  // Every control listed here must already exist, so this comes after both steps are built.
  busy_.addControls(inputs);

  // Menus.
  QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
  file->setObjectName("file");
  QAction* newFile = file->addAction(QStringLiteral("新建电子书向导"));
  newFile->setObjectName("NewFile");
  QAction* edit = file->addAction(QStringLiteral("编辑"));
  edit->setObjectName("Edit");
  // bookFlow() builds a fresh BookFlow on each trigger.
  connect(newFile, &QAction::triggered, this, [this] { bookFlow().newBook(); });
  connect(edit, &QAction::triggered, this, [this] { bookFlow().editBooks(); });
  // The default shows a WaitForm for the project through showModal; the form is a local, so it
  // lives only for this call.
  openProjectBuildWindow = [](const QString& name, const QStringList& entries, QWidget* parent) {
    WaitForm window(name, entries, pngPictureSize(), parent);
    showModal(window);
  };
  QAction* closeAction = file->addAction(QStringLiteral("关闭"));
  closeAction->setObjectName("close");
  connect(closeAction, &QAction::triggered, this, &QWidget::close);

  addToolAndHelpMenus(menuBar());

  // Start-up.
  jsr75_->setChecked(false);
  kCombo_->addItems({"50k", "100k", "500k", "1000k"});
  kCombo_->setCurrentText("50k");
  zishu_->addItems({"5000", "10000", "20000", "30000", "50000", "100000", "200000", "500000", "1000000"});
  zishu_->setCurrentText("10000");
  textCheck_->setEnabled(true);
  // The toggled connection made in buildStepOne fires only on a change, and textCheck_ starts
  // unticked. This box is therefore disabled by hand and becomes usable once the per-file box is
  // ticked.
  checkCut_->setEnabled(false);
  startSiblingProgram("vevivido");

  const QSize hint = sizeHint();
  // The window is fixed at least 817×575, larger where the layout asks; a hint of 900×500 gives
  // 900×575.
  setFixedSize(qMax(817, hint.width()), qMax(575, hint.height()));
}

// The callback reads openProjectBuildWindow when it runs, not when the flow is made, so a
// replacement set later is used; an empty one does nothing.
BookFlow MainWindow::bookFlow() {
  return BookFlow(this, [this](const QString& name, const QStringList& entries, QWidget* parent) {
    if (openProjectBuildWindow) openProjectBuildWindow(name, entries, parent);
  });
}

QWidget* MainWindow::buildBanner() {
  auto* frame = named(new QGroupBox, "Frame1");
  frame->setStyleSheet("QGroupBox { background: white; }");
  auto* v = new QVBoxLayout(frame);
  v->setContentsMargins(8, 4, 8, 4);
  v->addWidget(named(new QLabel(QStringLiteral(
                         "Qelda 把 txt 文本制作成手机上阅读的 Java 电子书（MIDP 1.0/2.0），"
                         "生成可以直接装进手机的 JAR 和 JAD 文件。")),
                     "Label1"));
  v->addWidget(named(new QLabel(QStringLiteral("使用中遇到问题，请先查看“帮助”菜单中的软件帮助。")), "Label3"));
  v->addWidget(named(new QLabel(QStringLiteral("意见和建议请寄给 Qelda 制作组。")), "Label4"));
  return frame;
}

// The panel itself is the step's frame: its grid takes the list's rows first, then the per-file
// box at row 10 and the cut row at row 11, each spanning three columns.
QWidget* MainWindow::buildStepOne() {
  panel_ = new TxtListPanel(EntryForm::Browsed);
  auto* frame = panel_;
  auto* g = new QGridLayout(frame);
  panel_->layOutInGrid(g);

  textCheck_ = named(new QCheckBox(QStringLiteral("每个文件制作1本书")), "TextCheck");
  checkCut_ = named(new QCheckBox(QStringLiteral("每个文件如果超过")), "CheckCut");
  kCombo_ = named(new QComboBox, "KCombox");
  kCombo_->setEditable(true);
  auto* cutRow = new QHBoxLayout;
  cutRow->addWidget(checkCut_);
  cutRow->addWidget(kCombo_);
  cutRow->addWidget(labelFor("Label15", QStringLiteral("自动分割作书"), kCombo_));
  cutRow->addStretch();
  g->addWidget(textCheck_, 10, 0, 1, 3);
  g->addLayout(cutRow, 11, 0, 1, 3);
  connect(textCheck_, &QCheckBox::toggled, checkCut_, &QWidget::setEnabled);

  // The hidden list holds the book names of the last per-file compile, read back by bookList().
  dirList_ = named(new QListWidget(frame), "DirList");
  dirList_->hide();
  return frame;
}

QWidget* MainWindow::buildStepTwo() {
  auto* frame = named(new QGroupBox(QStringLiteral("第二步：填写电子书参数")), "Frame3");
  auto* v = new QVBoxLayout(frame);
  auto* fields = new QGridLayout;
  const auto field = [&](int row, const char* labelName, const QString& caption, QLineEdit* edit,
                         const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);  // a long default shows its beginning
    fields->addWidget(labelFor(labelName, caption, edit), row, 0);
    fields->addWidget(edit, row, 1);
  };
  fileName_ = named(new QLineEdit, "TextFileName");
  menuName_ = named(new QLineEdit, "PhoneMenuText");
  bookName_ = named(new QLineEdit, "BookNameText");
  author_ = named(new QLineEdit, "ZuozheText");
  remark_ = named(new QLineEdit, "BeizhuText");
  field(0, "Label7", QStringLiteral("文件名(尽量不用中文)"), fileName_, "Qelda");
  field(1, "Label2", QStringLiteral("手机上显示的菜单名（尽量不用中文）"), menuName_, {});
  field(2, "Label10", QStringLiteral("书名(必填，可以用汉字)"), bookName_, {});
  field(3, "Label9", QStringLiteral("作者（可以填写任何内容）"), author_, defaultAuthor());
  field(4, "Label8", QStringLiteral("备注（可以填写任何内容）"), remark_, defaultRemark());
  v->addLayout(fields);

  auto* passFrame = named(new QGroupBox(QStringLiteral("密码保护")), "Frame4");
  auto* pg = new QGridLayout(passFrame);
  passCheck_ = named(new QCheckBox(QStringLiteral("设置密码")), "Check1");
  pass1_ = named(new QLineEdit, "PassText1");
  pass2_ = named(new QLineEdit, "PassText2");
  pass1_->setEchoMode(QLineEdit::Password);
  pass2_->setEchoMode(QLineEdit::Password);
  // The password box spans both password rows, beside the two labelled fields.
  pg->addWidget(passCheck_, 0, 0, 2, 1);
  pg->addWidget(labelFor("Label11", QStringLiteral("输入密码："), pass1_), 0, 1);
  pg->addWidget(pass1_, 0, 2);
  pg->addWidget(labelFor("Label12", QStringLiteral("确认密码："), pass2_), 1, 1);
  pg->addWidget(pass2_, 1, 2);
  v->addWidget(passFrame);

  auto* midpFrame = named(new QGroupBox(QStringLiteral("手机上的midp版本")), "Frame5");
  auto* mg = new QVBoxLayout(midpFrame);
  auto* radios = new QHBoxLayout;
  midp1_ = named(new QRadioButton("midp1.0"), "Option1");
  midp2_ = named(new QRadioButton("midp2.0"), "Option2");
  midp2_->setChecked(true);
  radios->addWidget(midp1_);
  radios->addWidget(midp2_);
  radios->addStretch();
  mg->addLayout(radios);
  jsr75_ = named(new QCheckBox(QStringLiteral("集成Lumivex，可以阅读手机上存储的txt文件（需手机支持才能用）")),
                 "JSR75Check");
  mg->addWidget(jsr75_);
  // clicked fires on user clicks, not on the setChecked(true) above, so at start-up jsr75_ stays
  // enabled. Choosing MIDP 1.0 unticks and disables it; MIDP 2.0 enables it again but leaves it
  // unticked.
  connect(midp1_, &QRadioButton::clicked, this, [this] {
    jsr75_->setChecked(false);
    jsr75_->setEnabled(false);
  });
  connect(midp2_, &QRadioButton::clicked, this, [this] { jsr75_->setEnabled(true); });
  v->addWidget(midpFrame);

  flash_ = named(new QCheckBox(QStringLiteral("制作出的电子书屏幕永远亮,适用诺基亚s40系列手机")), "FlashCheck");
  picCheck_ = named(new QCheckBox(QStringLiteral("用图片做电子书背景(消耗手机内存,小心使用)")), "PicCheck");
  v->addWidget(flash_);
  v->addWidget(picCheck_);

  zsCheck_ = named(new QCheckBox(QStringLiteral("如果内容多于")), "zscheck");
  zsCheck_->setToolTip(QStringLiteral(
      "如果放入电子书的单个文本文件字数大于手机内存，电子书将无法观看。将大于指定字数的文本文件按照字数分割为几个文件，"
      "制作成电子书后，就可以正常显示。"));
  zishu_ = named(new QComboBox, "zishu");
  zishu_->setEditable(true);
  const QString zishuTip = QStringLiteral(
                               "如果放入电子书的单个文本文件字数大于手机内存，电子书将无法观看。将大于指定字数的文本按照字数分割为几个文件，制作成电") +
                           QStringLiteral("\r\r\n") + QStringLiteral("子书后，就可以正常显示。");
  zishu_->setToolTip(zishuTip);
  auto* label14 = labelFor("Label14", QStringLiteral("字自动按字数分割文件"), zishu_);
  label14->setToolTip(zishuTip);
  auto* zsRow = new QHBoxLayout;
  zsRow->addWidget(zsCheck_);
  zsRow->addWidget(zishu_);
  zsRow->addWidget(label14);
  zsRow->addStretch();
  v->addLayout(zsRow);

  auto* bottom = new QHBoxLayout;
  // status_ animates this label from its initial text.
  stateLabel_ = named(new QLabel(QStringLiteral("未转换")), "StateLabel");
  bottom->addWidget(labelFor("Label13", QStringLiteral("编译状态："), nullptr));
  bottom->addWidget(stateLabel_, 1);
  makeCommand_ = button("makecommand", QStringLiteral("编译电子书"));
  clear_ = button("Command1", QStringLiteral("清除数据"));
  bottom->addWidget(makeCommand_);
  bottom->addWidget(clear_);
  v->addLayout(bottom);
  v->addStretch();
  connect(makeCommand_, &QPushButton::clicked, this, &MainWindow::compile);
  connect(clear_, &QPushButton::clicked, this, &MainWindow::clearData);
  return frame;
}

// Entries carry each row's tick, unticked rows included. cut is read whether or not its box is
// enabled; it reaches a compile only when textCheck_ is ticked, since compile() picks the per-file
// path by that box.
CompileInput MainWindow::compileInput() const {
  CompileInput in;
  in.txtDir = panel_->folderBox()->text();
  for (const TxtListPanel::Row& r : panel_->rows()) in.entries.append({r.text, r.file, r.ticked});
  in.fileName = fileName_->text();
  in.menuName = menuName_->text();
  in.title = bookName_->text();
  in.author = author_->text();
  in.remark = remark_->text();
  in.password = passCheck_->isChecked();
  in.pass1 = pass1_->text();
  in.pass2 = pass2_->text();
  in.pictures = picCheck_->isChecked();
  in.midp2 = midp2_->isChecked();
  in.flash = flash_->isChecked();
  in.jsr75 = jsr75_->isChecked();
  in.split = zsCheck_->isChecked();
  in.zishu = zishu_->currentText();
  in.cut = checkCut_->isChecked();
  in.cutSize = kCombo_->currentText();
  return in;
}

QStringList MainWindow::bookList() const {
  QStringList books;
  // Items are in the order compile() added the per-file books.
  for (int i = 0; i < dirList_->count(); ++i) books << dirList_->item(i)->text();
  return books;
}

// Only the file name and book name are cleared; the menu name, author, remark and options keep
// their values.
void MainWindow::clearData() {
  fileName_->clear();
  bookName_->clear();
}

// Both delegate to status_, which exists once the constructor has run.
void MainWindow::tickStatus() { status_->tick(); }

int MainWindow::statusState() const { return status_->state(); }

void MainWindow::compile() {
  // A click during a running compile returns at once, before the lock is tried.
  if (busy_.busy()) return;
  // 0temp and books/ belong to one window of the set from its compile until its build window
  // closes: while another has them, nothing here is touched.
  auto lock = std::make_unique<WorkFolderLock>();
  QString why;
  // When another window holds the work folders, `why` carries the message shown to the user.
  if (!lock->acquire(&why)) {
    warn(this, why);
    return;
  }
  // If busy_ refuses to start, the function returns and the lock goes with it.
  if (!busy_.set(true)) return;
  // The list is cleared before each compile, so a single-book compile leaves bookList() empty
  // rather than showing an earlier run's books.
  dirList_->clear();
  const CompileInput in = compileInput();
  // The values are copied from this run's input; only the per-file path fills made.books.
  CompiledBooks made{textCheck_->isChecked(), in.fileName, in.menuName, {}};
  Compiler compiler(this);
  bool ready = false;
  if (made.perFile) {
    ready = compiler.compilePerFile(in, &made.books);
    dirList_->addItems(made.books);
  } else {
    ready = compiler.compileSingleBook(in);
  }
  // busy_ is cleared before the build window opens, so isCompiling() is false while it shows.
  busy_.set(false);
  if (!ready || !openBuildWindow) return;  // a refused or failed compile lets the lock go
  // compiled_ changes only for a compile that succeeded and has a build window to open; a failed
  // one leaves the previous result in place.
  compiled_ = made;
  // workLock_ holds the lock only while openBuildWindow runs; the build window may move it out
  // through takeWorkFolderLock.
  workLock_ = std::move(lock);
  openBuildWindow(*this);
  workLock_.reset();  // not taken by the build window, which has closed
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // busy_ gets the first say; only when it does not refuse does the base class close the window.
  if (busy_.refuseClose(event)) return;
  QMainWindow::closeEvent(event);
}

}  // namespace qelda
