#include "mainwindow.h"

#include "common/desktop.h"
#include "common/listmove.h"
#include "common/paths.h"
#include "common/txtlist.h"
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

QPushButton* button(const char* name, const QString& text) { return named(new QPushButton(text), name); }

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form1");
  setWindowTitle(QStringLiteral("Qelda 9.6"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setStyleSheet("QMainWindow, QWidget#central { background: white; }");

  auto* central = new QWidget;
  central->setObjectName("central");
  auto* v = new QVBoxLayout(central);
  v->addWidget(buildBanner());
  auto* h = new QHBoxLayout;
  h->addWidget(buildStepOne(), 1);
  h->addWidget(buildStepTwo(), 1);
  v->addLayout(h, 1);
  setCentralWidget(central);

  // Menus.
  QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
  file->setObjectName("file");
  QAction* newFile = file->addAction(QStringLiteral("新建电子书向导"));
  newFile->setObjectName("NewFile");
  QAction* edit = file->addAction(QStringLiteral("编辑"));
  edit->setObjectName("Edit");
  connect(newFile, &QAction::triggered, this, [this] { bookFlow().newBook(); });
  connect(edit, &QAction::triggered, this, [this] { bookFlow().editBooks(); });
  openProjectBuildWindow = [](const QString& name, const QStringList& entries, QWidget* parent) {
    WaitForm window(name, entries, pngPictureSize(), parent);
    showModal(window);
  };
  QAction* closeAction = file->addAction(QStringLiteral("关闭"));
  closeAction->setObjectName("close");
  connect(closeAction, &QAction::triggered, this, &QWidget::close);

  QMenu* tool = menuBar()->addMenu(QStringLiteral("辅助工具"));
  tool->setObjectName("tool");
  const struct { const char* name; const char* caption; const char* program; } tools[] = {
      {"drag", "txt文件一拖既存", "drag"},
      {"sorvik", "txt文件切割器", "sorvik"},
      {"Zalmet", "txt文件合并器", "zalmet"},
  };
  for (const auto& t : tools) {
    QAction* a = tool->addAction(QString::fromUtf8(t.caption));
    a->setObjectName(t.name);
    const QString program = QString::fromLatin1(t.program);
    connect(a, &QAction::triggered, this, [program] { startSiblingProgram(program); });
  }
  QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
  help->setObjectName("help");
  QAction* helpChm = help->addAction(QStringLiteral("软件帮助"));
  helpChm->setObjectName("helpchm");
  connect(helpChm, &QAction::triggered, this, [] {
    const QString path = joinPath(programFolder(), "help.chm");
    if (QFileInfo(path).isFile()) desktop().openPath(path);
  });

  timer_.setInterval(100);
  timer_.setObjectName("Timer1");
  connect(&timer_, &QTimer::timeout, this, &MainWindow::tickStatus);

  // Start-up.
  jsr75_->setChecked(false);
  kCombo_->addItems({"50k", "100k", "500k", "1000k"});
  kCombo_->setCurrentText("50k");
  zishu_->addItems({"5000", "10000", "20000", "30000", "50000", "100000", "200000", "500000", "1000000"});
  zishu_->setCurrentText("10000");
  textCheck_->setEnabled(true);
  checkCut_->setEnabled(false);
  startSiblingProgram("vevivido");

  const QSize hint = sizeHint();
  setFixedSize(qMax(817, hint.width()), qMax(575, hint.height()));
}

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

QWidget* MainWindow::buildStepOne() {
  auto* frame = named(new QGroupBox(QStringLiteral("第一步:选择txt文件")), "Frame2");
  auto* g = new QGridLayout(frame);
  txtDir_ = named(new QLineEdit, "TxtDirText");
  auto* openDir = button("OpenDirCommand", QStringLiteral("浏览"));
  g->addWidget(labelFor("Label5", QStringLiteral("txt文件所在目录："), txtDir_), 0, 0, 1, 3);
  g->addWidget(txtDir_, 1, 0, 1, 2);
  g->addWidget(openDir, 1, 2);

  list_ = named(new QListWidget, "List1");
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(true);
  list_->setResizeMode(QListView::Adjust);
  g->addWidget(labelFor("Label6", QStringLiteral("txt文件列表"), list_), 2, 0, 1, 3);
  g->addWidget(list_, 3, 0, 7, 2);
  g->setRowStretch(9, 1);
  g->setColumnStretch(0, 1);

  const struct { const char* name; const char* caption; void (MainWindow::*slot)(); } buttons[] = {
      {"OpenCommand", "打开文件", &MainWindow::openFile},   {"SelectAll", "全选", &MainWindow::selectAll},
      {"DirCommand", "打开目录", &MainWindow::openFolder},  {"ReshowCommand", "刷新", &MainWindow::refresh},
      {"delCommand", "删除", &MainWindow::removeEntry},     {"UpCommand", "上升", &MainWindow::moveUp},
      {"DownCommand", "下降", &MainWindow::moveDown},
  };
  int row = 3;
  for (const auto& b : buttons) {
    auto* w = button(b.name, QString::fromUtf8(b.caption));
    connect(w, &QPushButton::clicked, this, b.slot);
    g->addWidget(w, row++, 2);
  }
  connect(openDir, &QPushButton::clicked, this, &MainWindow::browse);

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
  stateLabel_ = named(new QLabel(QStringLiteral("未转换")), "StateLabel");
  bottom->addWidget(labelFor("Label13", QStringLiteral("编译状态："), nullptr));
  bottom->addWidget(stateLabel_, 1);
  makeCommand_ = button("makecommand", QStringLiteral("编译电子书"));
  auto* clear = button("Command1", QStringLiteral("清除数据"));
  bottom->addWidget(makeCommand_);
  bottom->addWidget(clear);
  v->addLayout(bottom);
  v->addStretch();
  connect(makeCommand_, &QPushButton::clicked, this, &MainWindow::compile);
  connect(clear, &QPushButton::clicked, this, &MainWindow::clearData);
  return frame;
}

CompileInput MainWindow::compileInput() const {
  CompileInput in;
  in.txtDir = txtDir_->text();
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* it = list_->item(i);
    in.entries.append({it->text(), listedFileOf(it), it->checkState() == Qt::Checked});
  }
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
  for (int i = 0; i < dirList_->count(); ++i) books << dirList_->item(i)->text();
  return books;
}

QString MainWindow::fileNameText() const { return fileName_->text(); }
QString MainWindow::menuNameText() const { return menuName_->text(); }
bool MainWindow::perFileMode() const { return textCheck_->isChecked(); }

void MainWindow::browse() {
  const QString folder = desktop().pickFolder(this, QStringLiteral("选择txt文件所在目录"), txtDir_->text());
  if (!folder.isEmpty()) txtDir_->setText(folder);
  listFolder(EntryForm::Browsed);
}

void MainWindow::refresh() { listFolder(EntryForm::Refreshed); }

void MainWindow::listFolder(EntryForm form) { fillTxtList(list_, txtDir_->text(), form); }

void MainWindow::selectAll() {
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
}

void MainWindow::removeEntry() {
  const int row = list_->currentRow();
  if (row < 0) {
    warn(this, QStringLiteral("请先选择，再删除"));
    return;
  }
  delete list_->takeItem(row);
}

// The entry moves with its tick and its real file.
void MainWindow::exchangeEntries(int a, int b) { exchangeTxtListItems(list_, a, b); }

void MainWindow::moveUp() { applyMove(moveUpStep(list_->currentRow())); }

void MainWindow::moveDown() { applyMove(moveDownStep(list_->currentRow(), list_->count())); }

void MainWindow::applyMove(const ListMove& step) {
  if (!step.refusal.isEmpty()) {
    warn(this, step.refusal);
    return;
  }
  exchangeEntries(list_->currentRow(), step.to);
  list_->setCurrentRow(step.to);
}

void MainWindow::openFile() {
  const QString folder = txtDir_->text();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    warn(this, QStringLiteral("无法打开目录"));
    return;
  }
  const QListWidgetItem* item = list_->currentItem();
  if (list_->currentRow() < 0 || !item) {
    warn(this, QStringLiteral("请先选择，再打开"));
    return;
  }
  const ListedFile file = listedFileOf(item);
  if (!file.readableSize() || !desktop().openListedFile(file)) warn(this, QStringLiteral("打开文件出现错误"));
}

void MainWindow::openFolder() {
  const QString folder = txtDir_->text();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    warn(this, QStringLiteral("无法打开目录"));
    return;
  }
  desktop().openPath(folder);
}

void MainWindow::clearData() {
  fileName_->clear();
  bookName_->clear();
}

void MainWindow::tickStatus() {
  static const char* const texts[] = {
      "正在转换", "正在转换........", "正在转换..........", "正在转换............",
      "正在转换..............", "正在转换................", "正在转换.................."};
  ++nstate_;
  if (nstate_ >= 1 && nstate_ <= 7) stateLabel_->setText(QString::fromUtf8(texts[nstate_ - 1]));
  if (nstate_ == 8) nstate_ = 0;
}

void MainWindow::setBusy(bool busy) {
  compiling_ = busy;
  if (busy) {
    makeCommand_->setEnabled(false);
    timer_.start();
  } else {
    makeCommand_->setEnabled(true);
    timer_.stop();
    stateLabel_->setText(QStringLiteral("未转换"));
  }
}

void MainWindow::compile() {
  if (compiling_) return;
  dirList_->clear();
  const CompileInput in = compileInput();
  setBusy(true);
  Compiler compiler(this);
  bool ready = false;
  if (perFileMode()) {
    QStringList books;
    ready = compiler.compilePerFile(in, &books);
    dirList_->addItems(books);
  } else {
    ready = compiler.compileSingleBook(in);
  }
  setBusy(false);
  if (ready && openBuildWindow) openBuildWindow(*this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (compiling_) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace qelda
