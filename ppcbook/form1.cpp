/*
 * Builds fenlo's window: a banner, the shared txt list panel and the step-two frame of book
 * fields, each placed in twips scaled by kWiden. The compile button runs compile(), which takes
 * the work folder lock, copies the fields through compileInput(), holds the busy state while
 * ExeBookCompiler builds qq.bup, and opens the save dialog only when that compile succeeds.
 * closeEvent lets the busy state refuse the close first.
 */
#include "form1.h"

#include "common/desktop.h"
#include "common/txtlistpanel.h"
#include "common/widgets.h"
#include "common/worklock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>

namespace qelda::ppc {

namespace {

// The window was drawn for a narrower font than the CJK fonts of Linux: every place grows by
// this much so that the captions fit.
constexpr double kWiden = 1.15;

// Every rectangle in this window goes through scaledTwips with the same factor, so widgets keep
// their relative places.
QRect place(int left, int top, int width, int height) {
  return scaledTwips(kWiden, left, top, width, height);
}

// Returns the same typed pointer it was given, so creating, naming and placing a widget fit in one
// expression.
template <typename W>
W* at(W* widget, const QRect& r) {
  widget->setGeometry(r);
  return widget;
}

// labelFor builds the label from its name, text and buddy; it is then moved into `parent` and
// placed. The buddy may be null, as for Label13.
QLabel* label(QWidget* parent, const char* name, const QString& text, QWidget* buddy, const QRect& r) {
  QLabel* l = labelFor(name, text, buddy);
  l->setParent(parent);
  l->setGeometry(r);
  return l;
}

QLineEdit* box(QWidget* parent, const char* name, const QString& text, const QRect& r) {
  auto* e = at(named(new QLineEdit(text, parent), name), r);
  // Puts the cursor at the start so that a long default text, such as the remark's, shows its
  // beginning.
  e->setCursorPosition(0);
  return e;
}

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent) {
  dressMainWindow(this, QStringLiteral("Fenlo 1.5"));
  setWindowIcon(glyphIcon(QStringLiteral("书"), QColor(0x2e, 0x7d, 0x32)));
  QFont f = font();
  f.setPixelSize(15);  // 11.25 pt at 96 dpi
  setFont(f);

  auto* central = new QWidget;
  central->setObjectName("central");
  buildBanner(central);
  panel_ = new TxtListPanel(EntryForm::Refreshed, central);
  panel_->setGeometry(place(120, 1080, 5295, 7455));
  // The panel places its own children with the same widening factor.
  panel_->placeInTwips(kWiden);
  buildStepTwo(central);
  setCentralWidget(central);

  addToolAndHelpMenus(menuBar());

  // The outer size 12255 x 8625 twips less the frame, title bar and menu of the original.
  const QSize client = place(0, 0, 12135, 8640).size();
  // The client size leaves out the menu bar, so its height is added before the window size is
  // fixed.
  setFixedSize(client.width(), client.height() + menuBar()->sizeHint().height());
}

QWidget* Form1::buildBanner(QWidget* parent) {
  auto* frame = at(named(new QGroupBox(parent), "Frame1"), place(120, 0, 11895, 975));
  frame->setStyleSheet("QGroupBox { background: white; }");
  QFont small = frame->font();
  small.setPixelSize(12);
  frame->setFont(small);
  auto* text = at(named(new QLabel(QStringLiteral(
                                       "Fenlo 把 txt 文本制作成 Pocket PC / Windows Mobile 手机上阅读的 exe 电子书："
                                       "选好txt文件，填写书名等参数，按“编译电子书”后保存即可。"),
                                   frame),
                        "Label1"),
                  place(240, 120, 11535, 735));
  // The long description is wrapped inside the frame rather than clipped at its right edge.
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  at(named(new QLabel(QStringLiteral("使用中遇到问题，请先查看“帮助”菜单。"), frame), "Label3"),
     place(240, 600, 4815, 255));
  at(named(new QLabel(QStringLiteral("意见和建议请寄给 Fenlo 制作组。"), frame), "Label4"),
     place(3720, 600, 2775, 255));
  return frame;
}

QWidget* Form1::buildStepTwo(QWidget* parent) {
  auto* frame = at(named(new QGroupBox(QStringLiteral("第二步：填写电子书参数"), parent), "Frame3"),
                   place(5520, 1080, 6495, 7455));
  frame->setAccessibleName(frame->title());  // each frame carries its own caption, nested ones too
  // The book name starts empty; its label marks it as required.
  bookName_ = box(frame, "BookNameText", {}, place(3960, 480, 2415, 420));
  label(frame, "Label10", QStringLiteral("书名(必填)"), bookName_, place(240, 480, 2895, 255));
  author_ = box(frame, "ZuozheText", QStringLiteral("FENLO"), place(3960, 1080, 2415, 420));
  label(frame, "Label9", QStringLiteral("作者（可以填写任何内容）"), author_, place(240, 960, 3495, 255));
  remark_ = box(frame, "BeizhuText", QStringLiteral("本书由 Fenlo 1.5 制作，Fenlo 可在其网站免费下载"),
                place(3960, 1560, 2415, 420));
  label(frame, "Label8", QStringLiteral("备注（可以填写任何内容）"), remark_, place(240, 1560, 3495, 255));

  auto* passFrame = at(named(new QGroupBox(QStringLiteral("密码保护"), frame), "Frame4"), place(240, 2160, 6135, 1335));
  passFrame->setAccessibleName(passFrame->title());
  passCheck_ = at(named(new QCheckBox(QStringLiteral("设置密码"), passFrame), "Check1"), place(240, 240, 3855, 255));
  pass1_ = box(passFrame, "PassText1", {}, place(1560, 600, 2295, 300));
  pass2_ = box(passFrame, "PassText2", {}, place(1560, 960, 2295, 300));
  // Both password boxes hide what is typed.
  pass1_->setEchoMode(QLineEdit::Password);
  pass2_->setEchoMode(QLineEdit::Password);
  label(passFrame, "Label11", QStringLiteral("输入密码："), pass1_, place(240, 600, 1335, 255));
  label(passFrame, "Label12", QStringLiteral("确认密码："), pass2_, place(240, 960, 1335, 255));

  perPage_ = box(frame, "wordNumTextBox", QStringLiteral("400"), place(1560, 3840, 2175, 375));
  label(frame, "Label14", QStringLiteral("每页字数："), perPage_, place(240, 3840, 1215, 375));
  stateLabel_ = at(named(new QLabel(QStringLiteral("未转换"), frame), "StateLabel"), place(1560, 4560, 3495, 255));
  label(frame, "Label13", QStringLiteral("编译状态："), nullptr, place(240, 4560, 1215, 255));
  makeCommand_ = at(named(new QPushButton(QStringLiteral("编译电子书"), frame), "makecommand"), place(240, 6000, 1455, 375));
  auto* clear = at(named(new QPushButton(QStringLiteral("清除数据"), frame), "Command1"), place(2160, 6000, 1455, 375));
  connect(makeCommand_, &QPushButton::clicked, this, &Form1::compile);
  connect(clear, &QPushButton::clicked, this, &Form1::clearData);

  status_ = new StatusAnimation(stateLabel_, this);
  // busy_ is tied to the compile button and the status animation; compile() and closeEvent() both
  // consult it.
  busy_ = CompileBusy(makeCommand_, status_);
  return frame;
}

ExeBookInput Form1::compileInput() const {
  ExeBookInput in;
  in.txtDir = panel_->folderBox()->text();
  // Each row keeps its shown text, its file's raw name bytes and its tick, in list order.
  for (const TxtListPanel::Row& r : panel_->rows()) in.entries.append({r.text, r.file.rawName(), r.ticked});
  in.title = bookName_->text();
  in.author = author_->text();
  in.remark = remark_->text();
  in.password = passCheck_->isChecked();
  in.pass1 = pass1_->text();
  in.pass2 = pass2_->text();
  in.perPage = perPage_->text();
  return in;
}

// Only the book name is cleared; the other fields and the file list keep their values.
void Form1::clearData() { bookName_->clear(); }

void Form1::compile() {
  // A press that arrives while a compile runs does nothing.
  if (busy_.busy()) return;
  // qq.bup belongs to one window from its compile until its save ends: while another has it,
  // nothing here is touched.
  WorkFolderLock lock;
  QString why;
  // When the lock is held elsewhere, `why` holds the reason shown to the user and no field is
  // read.
  if (!lock.acquire(&why)) {
    warn(this, why);
    return;
  }
  // The fields are copied before the busy state is set, so later edits in the window cannot change
  // this compile.
  const ExeBookInput in = compileInput();
  if (!busy_.set(true)) return;
  // The window is the parent of any message box; a false result means a message has already been
  // shown.
  const bool done = ExeBookCompiler(this).compile(in);
  // The busy state ends before the save dialog, while the lock is still held until this method
  // returns.
  busy_.set(false);
  if (done) saveBookAs(this);
}

void Form1::closeEvent(QCloseEvent* event) {
  // When refuseClose returns true, the base handler is skipped.
  if (busy_.refuseClose(event)) return;
  QMainWindow::closeEvent(event);
}

}  // namespace qelda::ppc
