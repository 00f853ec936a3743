/*
 * Builds the step-one group box: a folder line edit with its browse button, the check-box list,
 * and one button per row of kButtons, each wired to its slot. A window places the controls either
 * with layOutInGrid or with placeInTwips. Each list command acts on the selected row that
 * selectedRow reports, never on a merely current item. The file also holds the compile's status
 * animation, the CompileBusy guard built on CommandGuard, and the window styling and menus shared
 * by the main programs.
 */
#include "txtlistpanel.h"

#include "desktop.h"
#include "listmove.h"
#include "paths.h"
#include "selection.h"
#include "widgets.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace qelda {

namespace {

// One table row per list button. The buttons are made in table order, and placeInTwips pairs
// buttons_[i] with kButtons[i], so the two lists must stay in the same order.
struct ButtonSpec {
  const char* name;
  const char* caption;
  void (TxtListPanel::*slot)();
  int top;  // twips, in the frame
};
const ButtonSpec kButtons[] = {
    {"OpenCommand", "打开文件", &TxtListPanel::openFile, 1320},
    {"SelectAll", "全选", &TxtListPanel::selectAll, 2160},
    {"DirCommand", "打开目录", &TxtListPanel::openFolder, 2760},
    {"ReshowCommand", "刷新", &TxtListPanel::refresh, 3480},
    {"delCommand", "删除", &TxtListPanel::removeEntry, 4320},
    {"UpCommand", "上升", &TxtListPanel::moveUp, 5160},
    {"DownCommand", "下降", &TxtListPanel::moveDown, 6000},
};

}  // namespace

TxtListPanel::TxtListPanel(EntryForm browseForm, QWidget* parent)
    : QGroupBox(QStringLiteral("第一步:选择txt文件"), parent), browseForm_(browseForm) {
  setObjectName("Frame2");
  txtDir_ = named(new QLineEdit(this), "TxtDirText");
  folderLabel_ = labelFor("Label5", QStringLiteral("txt文件所在目录："), txtDir_);
  // Giving the label the panel as parent shows it inside the panel and deletes it with the panel.
  folderLabel_->setParent(this);
  browse_ = named(new QPushButton(QStringLiteral("浏览"), this), "OpenDirCommand");
  connect(browse_, &QPushButton::clicked, this, &TxtListPanel::browse);
  list_ = named(new QListWidget(this), "List1");
  listLabel_ = labelFor("Label6", QStringLiteral("txt文件列表"), list_);
  listLabel_->setParent(this);
  for (const ButtonSpec& b : kButtons) {
    auto* w = named(new QPushButton(QString::fromUtf8(b.caption), this), b.name);
    // Connects straight to the member function pointer held in the table row.
    connect(w, &QPushButton::clicked, this, b.slot);
    buttons_ << w;
  }
}

QList<QWidget*> TxtListPanel::entryControls() const {
  QList<QWidget*> controls{txtDir_, browse_, list_};
  // The open-file and open-folder buttons are left out by object name, so they stay usable during
  // a compile.
  for (QPushButton* b : buttons_)
    if (b->objectName() != QLatin1String("OpenCommand") && b->objectName() != QLatin1String("DirCommand"))
      controls << b;
  return controls;
}

void TxtListPanel::layOutInGrid(QGridLayout* g) {
  g->addWidget(folderLabel_, 0, 0, 1, 3);
  g->addWidget(txtDir_, 1, 0, 1, 2);
  g->addWidget(browse_, 1, 2);
  // One column; further entries continue in columns to the right.
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(true);
  list_->setResizeMode(QListView::Adjust);
  g->addWidget(listLabel_, 2, 0, 1, 3);
  // The list covers rows 3 to 9 in columns 0 and 1. The seven buttons fill rows 3 to 9 in column
  // 2, and row 9 takes the spare height.
  g->addWidget(list_, 3, 0, 7, 2);
  g->setRowStretch(9, 1);
  g->setColumnStretch(0, 1);
  int row = 3;
  for (QPushButton* b : buttons_) g->addWidget(b, row++, 2);
}

void TxtListPanel::placeInTwips(double s) {
  folderLabel_->setGeometry(scaledTwips(s, 120, 360, 1455, 495));
  folderLabel_->setWordWrap(true);
  folderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  txtDir_->setGeometry(scaledTwips(s, 1680, 360, 2295, 375));
  browse_->setGeometry(scaledTwips(s, 4200, 360, 855, 375));
  listLabel_->setGeometry(scaledTwips(s, 120, 960, 1695, 255));
  // One column, scrolled sideways when a name is longer than the list is wide.
  list_->setGeometry(scaledTwips(s, 120, 1320, 3690, 5160));
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setGeometry(scaledTwips(s, 3960, kButtons[i].top, 1095, 375));
}

QList<TxtListPanel::Row> TxtListPanel::rows() const {
  QList<Row> rows;
  rows.reserve(list_->count());
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* it = list_->item(i);
    // An entry counts as ticked only when its state is Checked.
    rows.append({it->text(), listedFileOf(it), it->checkState() == Qt::Checked});
  }
  return rows;
}

void TxtListPanel::browse() {
  // An empty result from the folder picker keeps the old folder. The list is filled again from the
  // box in both cases.
  const QString folder = desktop().pickFolder(window(), QStringLiteral("选择txt文件所在目录"), txtDir_->text());
  if (!folder.isEmpty()) txtDir_->setText(folder);
  fillTxtList(list_, txtDir_->text(), browseForm_);
}

// Refreshing always uses the Refreshed form, whatever browseForm_ is.
void TxtListPanel::refresh() { fillTxtList(list_, txtDir_->text(), EntryForm::Refreshed); }

// Ticks every entry and leaves the selection as it is.
void TxtListPanel::selectAll() {
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
}

void TxtListPanel::removeEntry() {
  const int row = selectedRow(list_);
  if (row < 0) {
    warn(window(), QStringLiteral("请先选择，再删除"));
    return;
  }
  // takeItem hands the item over to the caller, hence the delete. selectOnly(-1) then leaves no
  // neighbour selected or current, so the next command needs a fresh choice.
  delete list_->takeItem(row);
  selectOnly(list_, -1);
}

void TxtListPanel::moveUp() { applyMove(moveUpStep(selectedRow(list_))); }

void TxtListPanel::moveDown() { applyMove(moveDownStep(selectedRow(list_), list_->count())); }

// The entry moves with its tick and its real file.
void TxtListPanel::applyMove(const ListMove& step) {
  if (!step.refusal.isEmpty()) {
    warn(window(), step.refusal);
    return;
  }
  // selectedRow is read before selectOnly changes the selection. The moved entry is then selected
  // again at its new row.
  exchangeTxtListItems(list_, selectedRow(list_), step.to);
  selectOnly(list_, step.to);
}

void TxtListPanel::openFile() {
  const QString folder = txtDir_->text();
  // The folder is checked before the selection, so an empty or missing folder gives the folder
  // warning first.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    warn(window(), QStringLiteral("无法打开目录"));
    return;
  }
  const int row = selectedRow(list_);
  if (row < 0) {
    warn(window(), QStringLiteral("请先选择，再打开"));
    return;
  }
  const ListedFile file = listedFileOf(list_->item(row));
  // readableSize is checked first, so a file that can no longer be read gives the warning without
  // an open attempt.
  if (!file.readableSize() || !desktop().openListedFile(file)) warn(window(), QStringLiteral("打开文件出现错误"));
}

void TxtListPanel::openFolder() {
  const QString folder = txtDir_->text();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    warn(window(), QStringLiteral("无法打开目录"));
    return;
  }
  desktop().openPath(folder);
}

StatusAnimation::StatusAnimation(QLabel* label, QObject* parent)
    : QObject(parent), label_(label), timer_(new QTimer(this)) {
  timer_->setObjectName("Timer1");
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &StatusAnimation::tick);
}

CompileBusy::CompileBusy(QPushButton* compileButton, StatusAnimation* status) : status_(status) {
  // Only the compile button is guarded at first, and addControls adds the controls the compile
  // reads.
  guard_.addControls({compileButton});
}

void CompileBusy::addControls(const QList<QWidget*>& controls) {
  guard_.addControls(controls);
}

// The animation starts only when guard_.begin() allows a compile. Ending always stops it and
// resets the label.
bool CompileBusy::set(bool busy) {
  if (busy) {
    if (!guard_.begin()) return false;
    status_->start();
  } else {
    guard_.end();
    status_->stop();
  }
  return true;
}

bool CompileBusy::refuseClose(QCloseEvent* event) const {
  if (busy()) event->ignore();
  return busy();
}

void StatusAnimation::start() { timer_->start(); }

void StatusAnimation::stop() {
  timer_->stop();
  // nstate_ is left as it is, which is why the next start goes on from the old step.
  label_->setText(QStringLiteral("未转换"));
}

bool StatusAnimation::isRunning() const { return timer_->isActive(); }

// Example: ticks with nstate_ 1 to 7 show texts[0] to texts[6]. At 8 nothing is set, so the last
// text stays, and nstate_ returns to 0. The next tick shows texts[0] again.
void StatusAnimation::tick() {
  static const char* const texts[] = {
      "正在转换", "正在转换........", "正在转换..........", "正在转换............",
      "正在转换..............", "正在转换................", "正在转换.................."};
  ++nstate_;
  if (nstate_ >= 1 && nstate_ <= 7) label_->setText(QString::fromUtf8(texts[nstate_ - 1]));
  if (nstate_ == 8) nstate_ = 0;
}

void dressMainWindow(QMainWindow* window, const QString& title) {
  window->setObjectName("Form1");
  window->setWindowTitle(title);
  // The flags give a title bar with minimise and close buttons and no maximise button.
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // Only the main window itself and a widget named "central" get the white background.
  window->setStyleSheet("QMainWindow, QWidget#central { background: white; }");
}

void addToolAndHelpMenus(QMenuBar* bar) {
  QMenu* tool = bar->addMenu(QStringLiteral("辅助工具"));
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
    // The program name is captured by value. The bar is the context object, so the connection ends
    // when the bar is destroyed.
    QObject::connect(a, &QAction::triggered, bar, [program] { startSiblingProgram(program); });
  }
  QMenu* help = bar->addMenu(QStringLiteral("帮助"));
  help->setObjectName("help");
  QAction* helpChm = help->addAction(QStringLiteral("软件帮助"));
  helpChm->setObjectName("helpchm");
  QObject::connect(helpChm, &QAction::triggered, bar, [] {
    const QString path = joinPath(programFolder(), "help.chm");
    // A missing help file is ignored without a message.
    if (QFileInfo(path).isFile()) desktop().openPath(path);
  });
}

}  // namespace qelda
