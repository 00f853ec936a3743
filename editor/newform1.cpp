/*
 * First step of the new-book wizard: the dialog gathers the name, title, author, remark, an
 * optional password and the phone's midp version, and Next makes the book project. next() runs
 * under a CommandGuard that also keeps the window from closing. It checks the input and the
 * template files, reads the book database, and asks before removing a book already at that name.
 * It then creates the project and keeps its name and title in created_ for the chapter window.
 */
#include "newform1.h"

#include "common/bookdefaults.h"
#include "common/desktop.h"
#include "common/eventpump.h"
#include "common/widgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qelda {

NewForm1::NewForm1(QWidget* parent) : QDialog(parent) {
  auto* v = new QVBoxLayout(this);
  v->addWidget(bandLabel("Label3", QStringLiteral("输入电子书名称和标题")));

  auto* fields = new QGridLayout;
  int row = 0;
  // Each call puts the label in column 0 and the edit in column 1 of the current row, then moves
  // to the next row, so the fields stack in call order; the password checkbox below takes a whole
  // row the same way.
  const auto field = [&](const char* labelName, const QString& caption, QLineEdit* edit) {
    fields->addWidget(labelFor(labelName, caption, edit), row, 0);
    fields->addWidget(edit, row++, 1);
    edit->setMinimumWidth(300);
  };
  name_ = named(new QLineEdit, "FileNameText");
  title_ = named(new QLineEdit, "TitleNameText");
  author_ = named(new QLineEdit(defaultAuthor()), "TextZuoZhe");
  remark_ = named(new QLineEdit(defaultRemark()), "TextBeiZhu");
  field("Label1", QStringLiteral("文件名(必填，不能包含汉字)"), name_);
  field("Label2", QStringLiteral("书名(必填，可以用汉字)"), title_);
  field("Label4", QStringLiteral("作者（可以填写任何内容）"), author_);
  field("Label5", QStringLiteral("备注（可以填写任何内容）"), remark_);
  password_ = named(new QCheckBox(QStringLiteral("设置密码")), "Check1");
  fields->addWidget(password_, row++, 0, 1, 2);
  pass1_ = named(new QLineEdit, "PassText1");
  pass2_ = named(new QLineEdit, "PassText2");
  pass1_->setEchoMode(QLineEdit::Password);
  pass2_->setEchoMode(QLineEdit::Password);
  field("Label7", QStringLiteral("输入密码："), pass1_);
  field("Label8", QStringLiteral("确认密码："), pass2_);
  v->addLayout(fields);

  auto* midp = named(new QGroupBox(QStringLiteral("手机上的midp版本")), "Frame1");
  auto* mv = new QVBoxLayout(midp);
  midp1_ = named(new QRadioButton(QStringLiteral("midp1.0")), "Option1");
  midp2_ = named(new QRadioButton(QStringLiteral("midp2.0，并支持短消息开发包JSR-120")), "Option2");
  // The two options share one group box, so exactly one stays checked and input() reports midp2
  // only when the second is chosen.
  midp1_->setChecked(true);
  mv->addWidget(midp1_);
  mv->addWidget(midp2_);
  mv->addWidget(named(new QLabel(QStringLiteral("说明：midp版本为2.0的手机很多都支持短消息开发包")), "Label6"));
  v->addWidget(midp);

  auto* nextButton = named(new QPushButton(QStringLiteral("下一步")), "NextCommand");
  auto* cancel = named(new QPushButton(QStringLiteral("取消")), "cancelcommand");
  nextButton->setDefault(true);
  v->addLayout(buttonRow({nextButton, cancel}));
  connect(nextButton, &QPushButton::clicked, this, &NewForm1::next);
  connect(cancel, &QPushButton::clicked, this, &NewForm1::reject);
  guard_.addControls({nextButton, cancel});
  fixDialog(this, "NewForm1", QStringLiteral("第一步"));
}

bool NewForm1::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) name_->setFocus();
  return QDialog::event(e);
}

void NewForm1::reject() {
  // While next() is removing the old book (events keep being pumped then), Cancel and the close
  // box do nothing, so the window cannot close halfway.
  if (!guard_.running()) QDialog::reject();
}

NewBook NewForm1::input() const {
  return {name_->text(),      title_->text(), author_->text(), remark_->text(), password_->isChecked(),
          pass1_->text(),     pass2_->text(), midp2_->isChecked()};
}

// Every refusal and failure of this step is a plain box.
void NewForm1::refuse(const QString& text) { tell(this, text); }

void NewForm1::next() {
  // A Run that tests false means a command is already running, or the guard has finished after a
  // book was made, so a second Next does nothing.
  const CommandGuard::Run run(guard_);
  if (!run) return;
  const NewBook book = input();
  // Everything that can refuse comes before the question that may remove the old book.
  if (const std::optional<QString> refusal = refuseNewBook(book)) {
    refuse(*refusal);
    return;
  }
  // Every template for the chosen midp version must exist before the old book may be removed; the
  // first missing one is named in the refusal.
  for (const auto& [from, to] : projectTemplates(book.name, book.midp2)) {
    if (!QFileInfo(from).isFile()) {
      refuse(QStringLiteral("找不到模板文件：%1").arg(from));
      return;
    }
  }
  const std::optional<QList<bookdb::Row>> rows = bookdb::list();
  if (!rows) {
    refuse(QStringLiteral("打开失败!"));
    return;
  }
  QList<bookdb::Row> matching;
  // Rows with a null name are left out; all rows carrying the book's name are gathered, so
  // duplicates are removed together.
  for (const bookdb::Row& r : *rows)
    if (!r.null && r.name == book.name) matching << r;
  // A real folder at the name is a book even without its row (a wizard stopped between the
  // folder and the row leaves one): asked about as a listed book is, never refused for good.
  // Anything else at the name (a file, a link) is not ours to remove.
  const FolderState state = projectFolderState(book.name);
  if (state == FolderState::Other) {
    refuse(unusableNameMessage());
    return;
  }

  if (!matching.isEmpty() || state == FolderState::RealFolder) {
    if (!askYesToRemove(this, QStringLiteral("你要建立的电子书已经存在，是否删除后，重新建立?"))) return;
    const RemoveResult removed = removeProjectFolder(book.name, pumpEvents);
    // The folder goes first and the rows only after a removal that did not fail; either failure
    // stops the step with the same message.
    if (removed == RemoveResult::Failed || !bookdb::removeRows(matching)) {
      refuse(QStringLiteral("删除失败!"));
      return;
    }
  }

  if (const std::optional<QString> failure = createBookProject(book)) {
    refuse(*failure);
    return;
  }
  created_ = {book.name, book.title, {}};
  // The guard is finished before accepting, so Next stays refused until reopen() is called after
  // 上一步.
  guard_.finish();
  accept();
}

}  // namespace qelda
