/*
 * Builds the cut tool's window from labelled boxes and buttons at fixed twips positions. The
 * browse buttons fill the file and folder boxes from desktop dialogs. The cut button reads the
 * four boxes as they stand, hands them to cutFile, and shows the resulting message.
 */
#include "cutwindow.h"

#include "cut.h"

#include "common/desktop.h"
#include "common/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qelda::cut {

CutWindow::CutWindow(QWidget* parent) : QWidget(parent) {
  setUpToolWindow(this, QStringLiteral("txt文件切割器"), QStringLiteral("切"), QColor(0xc6, 0x28, 0x28));

  // Each label is made the buddy of its box, so its mnemonic moves focus there; the box is
  // returned to be kept.
  auto addBox = [this](const char* labelName, const char* caption, QRect labelPlace, const char* boxName,
                       QRect boxPlace) {
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    label->setObjectName(QString::fromLatin1(labelName));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(labelPlace);
    auto* box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(boxName));
    box->setGeometry(boxPlace);
    label->setBuddy(box);
    return box;
  };
  auto addButton = [this](const char* name, const char* caption, QRect place, void (CutWindow::*slot)()) {
    auto* button = new QPushButton(QString::fromUtf8(caption), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    connect(button, &QPushButton::clicked, this, slot);
    // Only the cut button is given to guard_, the guard that cut() runs under.
    if (slot == &CutWindow::cut) guard_.addControls({button});
  };

  fileName_ = addBox("Label1", "要切割的txt文件", twips(360, 480, 1455, 495), "TextFileName",
                     twips(2520, 480, 3135, 375));
  addButton("BrowTxtCom", "浏览", twips(5760, 480, 975, 375), &CutWindow::browseFile);
  folder_ = addBox("Label2", "分割后的文件存储目录：", twips(240, 1560, 2055, 375), "TxtDir",
                   twips(2520, 1560, 3135, 375));
  addButton("browCom", "浏览", twips(5760, 1560, 975, 375), &CutWindow::browseFolder);
  partSize_ = addBox("Label4", "输入切割后每个txt 文件的字数：", twips(240, 2280, 2055, 375), "TxtNum",
                     twips(2520, 2280, 1575, 375));
  partSize_->setText(QStringLiteral("500"));
  baseName_ = addBox("Label3", "请输入文件名，切割后，将自动加上1，2，3等数字区分：", twips(240, 2880, 2175, 855),
                     "TextName", twips(2520, 3000, 3135, 375));
  addButton("CutCom", "切割", twips(5760, 3000, 975, 375), &CutWindow::cut);

  // The 6825 x 3960 twips window without its frame and title bar, with room on the right of
  // the buttons and below the three-line caption of the name box (CJK fonts set taller lines).
  resize(twips(0, 0, 6975, 4080).size());
  // At 15 twips a pixel, this puts the window at (360, 238).
  move(5400 / 15, 3570 / 15);
}

void CutWindow::browseFile() {
  const QString picked = desktop().openFileName(this, QStringLiteral("选择要切割的txt格式文件"), {},
                                                QStringLiteral("纯文本txt文件 (*.txt)"));
  // A cancelled dialog returns an empty name, so the box gets the earlier pick back, replacing
  // anything typed since.
  if (!picked.isEmpty()) lastPicked_ = picked;
  if (!lastPicked_.isEmpty()) fileName_->setText(lastPicked_);
}

void CutWindow::browseFolder() {
  const QString folder = desktop().pickFolder(this, QStringLiteral("选择txt文件所在目录"));
  if (!folder.isEmpty()) folder_->setText(folder);
}

void CutWindow::cut() {
  const CommandGuard::Run run(guard_);
  // The guard refused this run, so nothing is cut.
  if (!run) return;
  const CutResult result = cutFile({fileName_->text(), folder_->text(), partSize_->text(), baseName_->text()});
  const QString text = message(result);
  // An empty message means the cut was done, so nothing is shown.
  if (text.isEmpty()) return;
  // A text too short to cut is told as information; every other refusal or failure is a warning.
  if (result.outcome == Outcome::TooShort) {
    tell(this, text);
  } else {
    warn(this, text);
  }
}

}  // namespace qelda::cut
