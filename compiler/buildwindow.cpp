/*
 * Builds the part of the book-making dialog shared by both build windows: output folder row, two
 * picture pickers, illustration buttons, an editable font size box, and build and cancel buttons.
 * The widgets are protected members, so a subclass's runBuild reads them and drives `builder_`,
 * which was given this dialog as the parent of its messages. A CommandGuard lets only one build
 * run at a time, disables the listed controls during it, and makes cancel and the close box do
 * nothing until it ends.
 */
#include "buildwindow.h"

#include "common/desktop.h"
#include "common/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelda {

namespace {

// A label created with labelFor and then set to wrap, so the long picture hints break over several
// lines in the grid.
QLabel* wrapped(const char* name, const QString& text, QWidget* buddy) {
  QLabel* l = labelFor(name, text, buddy);
  l->setWordWrap(true);
  return l;
}

// Both picture buttons open the file dialog with this same title and PNG filter.
const QString kPictureTitle = QStringLiteral("选择一个PNG格式的图片");
const QString kPictureFilter = QStringLiteral("PNG Files (*.png)");

}  // namespace

BuildWindow::BuildWindow(const BuildWindowForm& form, PictureSize sizeOf, QWidget* parent)
    : QDialog(parent), builder_(this, std::move(sizeOf)) {
  setObjectName(QString::fromLatin1(form.objectName));
  setWindowTitle(QStringLiteral("制作电子书"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setMinimumWidth(520);
  auto* v = new QVBoxLayout(this);

  // The name row is added only when `bookName` is non-null.
  if (!form.bookName.isNull()) {
    auto* caplabel = named(new QLabel(form.bookName), "caplabel");
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(labelFor("Label2", QStringLiteral("名称"), caplabel));
    nameRow->addWidget(caplabel, 1);
    v->addLayout(nameRow);
  }

  output_ = named(new QLineEdit(defaultOutputFolder()), "Text1");
  output_->setMinimumWidth(340);
  auto* browse = named(new QPushButton(QStringLiteral("浏览")), "BrowseCommand");
  auto* outRow = new QHBoxLayout;
  outRow->addWidget(wrapped("Label1", QStringLiteral("输出文件夹"), output_));
  outRow->addWidget(output_, 1);
  outRow->addWidget(browse);
  v->addLayout(outRow);

  auto* pictures = named(new QGroupBox(form.picturesCaption), "Frame2");
  auto* pg = new QGridLayout(pictures);
  picture_ = named(new QLineEdit, "TextFileBox");
  logo_ = named(new QLineEdit, "LogoPngText");
  auto* pickPicture = named(new QPushButton(QStringLiteral("选择文件")), "openfilebox");
  auto* pickLogo = named(new QPushButton(QStringLiteral("选择文件")), "Command2");
  pg->addWidget(wrapped("Label3",
                        QStringLiteral("选择电子书在手机上显示时的图标，为png格式图片，如果用户未选择，使用手机默认的图标。"),
                        picture_),
                0, 0, 1, 2);
  pg->addWidget(picture_, 1, 0);
  pg->addWidget(pickPicture, 1, 1);
  pg->addWidget(wrapped("Label4",
                        QStringLiteral("选择电子书的封面图片，为png格式图片，如果用户未选择，不使用封面图片。"
                                       "注意：图片大小要和手机屏幕大小相适应，否则将造成程序无法运行。"),
                        logo_),
                2, 0, 1, 2);
  pg->addWidget(logo_, 3, 0);
  pg->addWidget(pickLogo, 3, 1);
  v->addWidget(pictures);

  auto* illustrations = named(new QGroupBox(QStringLiteral("电子书插图")), "Frame3");
  auto* ig = new QHBoxLayout(illustrations);
  addPictures_ = named(new QPushButton(QStringLiteral("添加插图")), "AddPicCommand");
  // Starts disabled; only a derived window can enable it.
  addPictures_->setEnabled(false);
  ig->addWidget(addPictures_);
  // Without this flag the pointer stays null, and derived windows must check it before use.
  if (form.deletePictures) {
    deletePictures_ = named(new QPushButton(QStringLiteral("删除插图")), "DelPicCommand");
    deletePictures_->setEnabled(false);
    ig->addWidget(deletePictures_);
  }
  ig->addStretch();
  v->addWidget(illustrations);

  auto* font = named(new QGroupBox(QStringLiteral("手机电子书字体")), "Frame1");
  auto* fg = new QHBoxLayout(font);
  fontSize_ = named(new QComboBox, "FontSizeCom");
  // Editable, so the box may hold text other than the three listed sizes.
  fontSize_->setEditable(true);
  fontSize_->addItems({QStringLiteral("中号"), QStringLiteral("小号"), QStringLiteral("大号")});
  fontSize_->setCurrentText(QStringLiteral("中号"));
  fg->addWidget(labelFor(form.fontLabelName, QStringLiteral("选择手机电子书字体大小"), fontSize_));
  fg->addWidget(fontSize_);
  fg->addStretch();
  v->addWidget(font);

  build_ = named(new QPushButton(QStringLiteral("制作电子书")), "Command1");
  auto* cancel = named(new QPushButton(QStringLiteral("取消")), "cancel");
  v->addLayout(buttonRow({build_, cancel}));

  connect(browse, &QPushButton::clicked, this, &BuildWindow::chooseFolder);
  connect(pickPicture, &QPushButton::clicked, this, &BuildWindow::choosePicture);
  connect(pickLogo, &QPushButton::clicked, this, &BuildWindow::chooseLogo);
  connect(build_, &QPushButton::clicked, this, &BuildWindow::build);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // While a build runs, every control whose value it reads or whose window changes what it packs
  // is off: the pictures, the illustration buttons, the font size and the output folder.
  guard_.addControls({build_, cancel, browse, pickPicture, pickLogo, output_, picture_, logo_, fontSize_, addPictures_,
                      deletePictures_});
  if (form.fixedAndCentred) fixDialog(this, form.objectName, windowTitle());
}

// Only this picker runs the size test; chooseLogo takes any path the user picks.
void BuildWindow::choosePicture() {
  const QString path = desktop().openFileName(this, kPictureTitle, {}, kPictureFilter);
  if (path.isEmpty()) return;
  // nullopt means the picture did not load and the reader has already said why; false means the
  // user answered No to the question. In both cases the box keeps its old text.
  const std::optional<bool> ok = builder_.pictureAccepted(
      path, QStringLiteral("你选择的PNG图片大于120*160,可能造成在手机上显示不正常。是否显示？"));
  if (ok && *ok) picture_->setText(path);
}

void BuildWindow::chooseLogo() {
  const QString path = desktop().openFileName(this, kPictureTitle, {}, kPictureFilter);
  if (!path.isEmpty()) logo_->setText(path);
}

// The folder dialog opens at the current text, and a cancelled dialog returns an empty string,
// which leaves the field unchanged.
void BuildWindow::chooseFolder() {
  const QString folder = desktop().pickFolder(this, QStringLiteral("please select the folder"), output_->text());
  if (!folder.isEmpty()) output_->setText(folder);
}

// Cancel, the Escape key and the close box all arrive here, so none of them can close the window
// while a build is reading its fields.
void BuildWindow::reject() {
  if (!guard_.running()) QDialog::reject();
}

void BuildWindow::build() {
  // The Run object stays alive for the whole build, and runBuild is called only when it tests
  // true.
  const CommandGuard::Run run(guard_);
  if (run) runBuild();
}

}  // namespace qelda
