/*
 * Builds the save window that a drop opens in asking mode, together with the two prompts that
 * automatic saving also uses. The window shows the dropped text in an editable box, beside a
 * folder, a file name and the automatic-mode box. save() checks the folder and name, making the
 * proposed folder when it is missing. It then asks before replacing an existing file and before
 * characters are lost, writes the edited text, and closes as accepted.
 */
#include "saveform.h"

#include "copydrops.h"
#include "dragsave.h"

#include "common/desktop.h"
#include "common/numbering.h"
#include "common/paths.h"
#include "common/widgets.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>

namespace qelda::drag {

// True when code page 936 holds every character, or when the user answers Yes to a question whose
// default is No.
bool confirmUnmappable(QWidget* parent, const QString& text) {
  const QString question = unmappableQuestion(checkText(text));
  return question.isEmpty() ||
         desktop().message(parent, question, QStringLiteral("警告"), Buttons::YesNo, Icon::Warning, Default::No) ==
             Answer::Yes;
}

void showSaved(QWidget* parent) {
  desktop().message(parent, QStringLiteral("储存文件成功"), QStringLiteral("信息"), Buttons::Ok, Icon::Warning);
}

SaveForm::SaveForm(const QString& text, QWidget* parent) : QDialog(parent) {
  // A sizable frame with a close box only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("SaveForm"));
  setWindowTitle(QStringLiteral("存储文字"));
  setWindowIcon(glyphIcon(QStringLiteral("存"), QColor(0x15, 0x65, 0xc0)));
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);

  auto* frame = named(new QGroupBox(QStringLiteral("存储设置"), this), "Frame1");
  frame->setGeometry(twips(360, 360, 7695, 1815));

  folder_ = named(new QLineEdit(defaultFolder(), frame), "Text1");
  folder_->setGeometry(twips(1680, 360, 3375, 375));
  auto* label1 = named(new QLabel(QStringLiteral("存储目录"), frame), "Label1");
  label1->setGeometry(twips(120, 360, 855, 255));
  label1->setBuddy(folder_);

  auto* browse = named(new QPushButton(QStringLiteral("浏览"), frame), "BrowCom");
  browse->setGeometry(twips(6000, 360, 735, 375));
  // Kept from becoming the dialog's default button.
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, &SaveForm::browse);

  fileName_ = named(new QLineEdit(QStringLiteral("book"), frame), "TextFileName");
  fileName_->setGeometry(twips(1680, 1080, 3375, 375));
  auto* label2 = named(new QLabel(QStringLiteral("存储文件名"), frame), "Label2");
  label2->setGeometry(twips(120, 1080, 975, 255));
  label2->setBuddy(fileName_);

  auto* label3 = named(new QLabel(QStringLiteral("存储后缀为.txt"), frame), "Label3");
  label3->setGeometry(twips(5400, 1080, 2055, 375));

  autoSave_ = named(new QCheckBox(QStringLiteral("按照这次输入的文件路径，自动保存，文件名加上1，2，3，4保存"), this),
                    "AutoSave");
  // As wide as its caption needs when the font sets it wider than the place drawn for it.
  QRect autoSavePlace = twips(360, 2280, 5535, 375);
  autoSavePlace.setWidth(std::max(autoSavePlace.width(), autoSave_->sizeHint().width()));
  autoSave_->setGeometry(autoSavePlace);

  text_ = named(new TextBox(this), "TextTxt");
  text_->setGeometry(twips(360, 2880, 7695, 4935));
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setAccessibleName(windowTitle());
  text_->setPlainText(text);

  auto* saveButton = named(new QPushButton(QStringLiteral("保存"), this), "SaveCom");
  saveButton->setGeometry(twips(3600, 8280, 855, 375));
  // Kept from becoming the dialog's default button.
  saveButton->setAutoDefault(false);
  connect(saveButton, &QPushButton::clicked, this, &SaveForm::save);
  guard_.addControls({saveButton});

  // The 8670 x 9105 twips window without its frame and title bar, with a margin below the
  // save button; its frame's corner at 5205, 1035 twips.
  resize(twips(0, 0, 8550, 8835).size());
  // Twips to pixels at 15 to one: 5205 / 15 = 347, 1035 / 15 = 69.
  move(5205 / 15, 1035 / 15);
  // A text dragged from another program's text box stays there.
  dropAsCopyInto(this);
}

QString SaveForm::text() const {
  // The raw text keeps every character (the plain form would turn no-break spaces into
  // spaces); only the paragraph breaks between the lines are made LF again.
  QString raw = text_->document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, u'\n');
  return raw;
}

QString SaveForm::folder() const { return folder_->text(); }
QString SaveForm::fileName() const { return fileName_->text(); }
bool SaveForm::autoSaveTicked() const { return autoSave_->isChecked(); }

void SaveForm::browse() {
  const QString picked = desktop().pickFolder(this, QStringLiteral("选择存储目录目录"), folder_->text());
  // An empty pick keeps the folder already typed.
  if (!picked.isEmpty()) folder_->setText(picked);
}

void SaveForm::save() {
  const CommandGuard::Run run(guard_);
  if (!run) return;
  // May make the proposed folder; a nonempty reason is shown and the window stays open.
  const QString why = prepareSave(folder(), fileName());
  if (!why.isEmpty()) {
    warn(this, why);
    return;
  }
  const QString target = targetPath(folder(), fileName());
  // Only an existing target that is not a folder is asked about; a folder under that name goes on
  // to replaceFile, which replaces only a regular file.
  if (pathExists(target) && !QFileInfo(target).isDir() &&
      !askYesToRemove(this, QStringLiteral("你选择的文件存在,是否替换？"), QStringLiteral("drag")))
    return;
  // The box's text is saved, not the dropped one, so edits made in the window are kept.
  const QString content = text();
  if (!confirmUnmappable(this, content)) return;
  const SaveResult result = replaceFile(target, content);
  if (!result) {
    warn(this, failureMessage(result));
    return;
  }
  // Reached only after a write that went through; each earlier return leaves the window open for
  // another try.
  guard_.finish();
  showSaved(this);
  // Accepted is what lets askToSave read the automatic-mode box.
  accept();
}

}  // namespace qelda::drag
