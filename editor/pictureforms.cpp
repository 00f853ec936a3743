/*
 * Dialogs for a book's pictures. AddPicForm works on the work folder's res folder: it lists
 * chapter labels and the illustrations and backgrounds already inserted, and inserts a PNG as
 * either. AddPicForm2 inserts illustrations into a stored book, DelPicForm2 views or deletes them,
 * and SelectWordNumForm lets the user place a caret in a chapter's text to give an insertion
 * position. Picture rows and the stored book's chapter rows keep the ListedItem they were listed
 * from; viewing and the stored-book insertion compare it with what the number holds now,
 * re-reading the list when it changed, and deletion passes it on.
 */
#include "pictureforms.h"

#include "bookproject.h"
#include "common/desktop.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/saverecord.h"
#include "common/selection.h"
#include "common/widgets.h"
#include "modal.h"
#include "projectfolder.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qelda {

namespace {

// kEntryText holds a chapter entry as stored, CR LF and all, while the item text shows shownEntry
// of it; notes are built from the stored form.
constexpr int kEntryText = Qt::UserRole;
constexpr int kListed = Qt::UserRole + 1;  // on a picture or chapter row: the ListedItem it shows

// A picture folder and why it cannot be used (empty when it can).
struct PictureFolder {
  // refusal, when not empty, is the reason shown after messages such as 打开失败 or 删除失败; res may
  // still be set then, so callers test refusal first.
  QString res;
  QString refusal;
};

// The work folder's res must first pass whyNotOwnFolder and then be recovered; a failed recovery
// turns into the refusal text.
PictureFolder workPictureFolder(const QString& res) {
  std::optional<QString> why = whyNotOwnFolder(res);
  if (!why)
    if (const WriteResult r = recoverFolder(res); !r) why = recoveryFailure(r);
  return {res, why.value_or(QString())};
}

// The project folder is checked first; when bookResFolder finds no res folder, the refusal carries
// the expected res path and res stays empty.
PictureFolder bookPictureFolder(const QString& name) {
  if (const std::optional<QString> why = whyNotProjectFolder(name)) return {{}, *why};
  const std::optional<QString> res = bookResFolder(name);
  if (!res) return {{}, joinPath(bookProjectFolder(name), "res")};
  return {*res, {}};
}

void setWindowFont(QWidget* window) {
  QFont font = window->font();
  font.setPixelSize(15);  // 11.25 points at 96 dpi
  window->setFont(font);
}

QPushButton* button(const char* name, const QString& text) { return named(new QPushButton(text), name); }

// Column 0 holds the picture's file name at 70 pixels; a three-column list also fixes the chapter
// column at 150, and the last column stretches.
QTreeWidget* pictureList(const char* name, const QStringList& columns) {
  auto* list = named(new QTreeWidget, name);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setColumnCount(columns.size());
  list->setHeaderLabels(columns);
  list->setMinimumHeight(140);
  list->header()->setStretchLastSection(true);
  list->setColumnWidth(0, 70);
  if (columns.size() > 2) list->setColumnWidth(1, 150);
  return list;
}

void fillPictureList(QTreeWidget* list, const QString& res, PictureKind kind) {
  list->clear();
  // An empty res only clears the list: that is how a refused folder is shown.
  if (res.isEmpty()) return;
  QList<QTreeWidgetItem*> items;
  for (const PictureRow& row : listPictures(res, kind)) {
    if (kind == PictureKind::Illustration)
      items << new QTreeWidgetItem(QStringList{row.name, shownEntry(row.chapter), row.description});
    else
      items << new QTreeWidgetItem(QStringList{row.name, row.description});
    // Row i shows picture i+1; the ListedItem kept here is what viewing and deleting later check
    // against what number i+1 holds.
    items.last()->setData(0, kListed, QVariant::fromValue(row.listed));
  }
  list->addTopLevelItems(items);
}

// Appends the row of picture n, just inserted.
void addPictureRow(QTreeWidget* list, const QString& res, PictureKind kind, qint64 n, const QStringList& columns) {
  // The columns come from what was just inserted rather than from the note read back. When
  // listedPicture gives nothing, the row carries no ListedItem, and viewRow then treats it as
  // changed, since stillListed needs a file.
  auto* item = new QTreeWidgetItem(columns);
  if (const std::optional<ListedItem> listed = listedPicture(res, kind, n))
    item->setData(0, kListed, QVariant::fromValue(*listed));
  list->addTopLevelItem(item);
}

ListedItem shownAt(QTreeWidget* list, int row) {
  return list->topLevelItem(row)->data(0, kListed).value<ListedItem>();
}

// Row r stands for picture r+1. The checks run in order: a selection, then the folder's refusal,
// then whether picture r+1 still holds the shown item. When it does not, the list is read again
// before the message, so the user sees the files as they now are.
void viewRow(QWidget* parent, QTreeWidget* list, const PictureFolder& folder, PictureKind kind) {
  const int row = selectedRow(list);
  if (row < 0) {
    warn(parent, QStringLiteral("请先选择，再打开"));
    return;
  }
  if (!folder.refusal.isEmpty()) {
    tell(parent, withReason(QStringLiteral("打开失败!"), folder.refusal));
    return;
  }
  if (!stillListed(shownAt(list, row), listedPicture(folder.res, kind, row + 1))) {
    fillPictureList(list, folder.res, kind);
    tell(parent, listChangedElsewhere(QStringLiteral("打开失败!"), ListKind::Pictures));
    return;
  }
  desktop().openPath(pictureGroup(folder.res, kind).leading(row + 1));
}

void deleteRow(QWidget* parent, QTreeWidget* list, const PictureFolder& folder, PictureKind kind) {
  const int row = selectedRow(list);
  if (row < 0) {
    warn(parent, QStringLiteral("请先选择，再删除"));
    return;
  }
  // The question comes before the folder check, so a refused folder is reported only after the
  // user said yes.
  if (!askYesToRemove(parent, QStringLiteral("是否删除?"))) return;
  if (!folder.refusal.isEmpty()) {
    tell(parent, withReason(QStringLiteral("删除失败!"), folder.refusal));
    return;
  }
  const PictureResult r = deletePicture(folder.res, kind, row + 1, shownAt(list, row));
  fillPictureList(list, folder.res, kind);  // the rows name the files as they now are
  if (!r) tell(parent, r.message);
}

void choosePng(QWidget* parent, QLineEdit* box) {
  const QString path =
      desktop().openFileName(parent, QStringLiteral("选择一个PNG格式的图片"), {}, QStringLiteral("PNG Files (*.png)"));
  // An empty path, as from a cancelled choice, leaves the box as it was.
  if (!path.isEmpty()) box->setText(path);
}

void addEntry(QListWidget* list, const QString& entry) {
  auto* item = new QListWidgetItem(shownEntry(entry));
  item->setData(kEntryText, entry);
  list->addItem(item);
}

// The first of the insertion's checks that fails (each a missing choice or an empty text, shown
// as a warning), or nullopt.
std::optional<QString> insertionRefusal(QListWidget* chapters, QLineEdit* file, QPlainTextEdit* description) {
  // A selected chapter whose stored entry is empty counts as no chapter. Only the first missing
  // input is reported: with nothing filled in, the user sees the chapter warning.
  const int row = selectedRow(chapters);
  if (row < 0 || chapters->item(row)->data(kEntryText).toString().isEmpty())
    return QStringLiteral("请选择要插入图片的章节");
  if (file->text().isEmpty()) return QStringLiteral("请选择要插入图片");
  if (description->toPlainText().isEmpty()) return QStringLiteral("请输入图片说明");
  return std::nullopt;
}

QPlainTextEdit* descriptionBox() {
  auto* box = named(new TextBox, "PicText");
  box->setMinimumHeight(80);
  box->setMaximumHeight(120);
  return box;
}

// The "选择图片" frame: the label, the path box and its button.
QGroupBox* fileFrame(QLineEdit*& file, QPushButton*& choose) {
  auto* frame = named(new QGroupBox(QStringLiteral("选择图片")), "Frame2");
  auto* g = new QGridLayout(frame);
  file = named(new QLineEdit, "TextFileBox");
  choose = button("openfilebox", QStringLiteral("选择文件"));
  g->addWidget(labelFor("Label1", QStringLiteral("选择图片，为png格式"), file), 0, 0, 1, 2);
  g->addWidget(file, 1, 0);
  g->addWidget(choose, 1, 1);
  return frame;
}

// The right-hand column both insertion windows begin with: the picture file and its description.
QVBoxLayout* pictureInputs(QLineEdit*& file, QPushButton*& openFile, QPlainTextEdit*& description) {
  auto* column = new QVBoxLayout;
  column->addWidget(fileFrame(file, openFile));
  description = descriptionBox();
  column->addWidget(labelFor("Label2", QStringLiteral("图片说明（将和图片一起显示）："), description));
  column->addWidget(description);
  return column;
}

QGroupBox* chapterFrame(QListWidget*& list) {
  auto* frame = named(new QGroupBox(QStringLiteral("选择电子书章节")), "Frame1");
  auto* v = new QVBoxLayout(frame);
  list = named(new QListWidget, "List1");
  list->setMinimumWidth(220);
  list->setAccessibleName(frame->title());
  v->addWidget(list);
  return frame;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SelectWordNumForm::SelectWordNumForm(const QString& resFolder, qint64 chapter, QWidget* parent) : QDialog(parent) {
  // A read-only box whose caret the user places; position() turns the caret into an offset in the
  // chapter text as read.
  setObjectName("SelectWordNumForm");
  setWindowTitle(QStringLiteral("选择图片插入位置"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  auto* v = new QVBoxLayout(this);
  v->addWidget(bandLabel("Label3", QStringLiteral("请把光标插入想插入图片的位置，点下确定后，将获得这个位置。")));
  box_ = named(new TextBox, "SelectWordNumTextBox");
  box_->setReadOnly(true);
  box_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);  // a visible caret
  box_->setMinimumSize(520, 360);
  box_->setAccessibleName(QStringLiteral("选择图片插入位置"));
  v->addWidget(box_, 1);
  auto* ok = button("ok", QStringLiteral("确定"));
  auto* cancel = button("cancel", QStringLiteral("取消"));
  v->addLayout(buttonRow({ok, cancel}));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // chapter is the selected chapter row plus one, so 0 (no row selected) leaves text_ empty and
  // the box shows nothing.
  if (chapter > 0) text_ = readCodePageText(joinPath(resFolder, QString::number(chapter) + ".txt"));
  // The caret maps back to the text as read through where each shown paragraph starts.
  blockStarts_ = paragraphStarts(text_);
  box_->setPlainText(text_);
  box_->moveCursor(QTextCursor::Start);
  box_->setFocus();
}

qint64 SelectWordNumForm::position() const {
  const QTextCursor cursor = box_->textCursor();
  const int block = cursor.blockNumber();
  // The block-based mapping is used only while the box has exactly as many blocks as
  // paragraphStarts found; otherwise, or for a block out of range, the box's own position is
  // returned. Example: starts {0, 5} and the caret at 3 in block 1 give 5 + 3 = 8.
  if (block < 0 || block >= blockStarts_.size() || box_->document()->blockCount() != blockStarts_.size())
    return cursor.position();
  return blockStarts_[block] + cursor.positionInBlock();
}

// ---------------------------------------------------------------------------------------------

AddPicForm::AddPicForm(QWidget* parent) : QDialog(parent), res_(joinPath(workFolder(), "res")) {
  // res_ is fixed to the work folder's res when the window is made; insert, view and delete check
  // it again through whyNotOwnFolder or workPictureFolder before use.
  setWindowFont(this);
  auto* v = new QVBoxLayout(this);
  v->addWidget(bandLabel("Label3", QStringLiteral("请在左侧选择电子书的标题，插入图片，作为电子书的插图或背景。")));
  auto* h = new QHBoxLayout;
  h->addWidget(chapterFrame(chapters_));

  QPushButton* openFile = nullptr;
  auto* right = pictureInputs(file_, openFile, description_);

  auto* use = named(new QGroupBox(QStringLiteral("图片用途")), "Frame3");
  auto* ug = new QGridLayout(use);
  chapterOption_ = named(new QRadioButton(QStringLiteral("作为电子书插图")), "Option1");
  backgroundOption_ = named(new QRadioButton(QStringLiteral("作为电子书背景")), "Option2");
  inTextOption_ = named(new QRadioButton(QStringLiteral("作为电子书插图（插入正文中）")), "Option3");
  // Option1 starts checked and the three options share one group box, so exactly one stays
  // checked.
  chapterOption_->setChecked(true);
  position_ = named(new QLineEdit, "Text1");
  auto* pick = button("SelectWordNumCom", QStringLiteral("选择"));
  ug->addWidget(chapterOption_, 0, 0, 1, 3);
  ug->addWidget(backgroundOption_, 1, 0, 1, 3);
  ug->addWidget(inTextOption_, 2, 0, 1, 3);
  ug->addWidget(labelFor("Label4", QStringLiteral("插入位置："), position_), 3, 0);
  ug->addWidget(position_, 3, 1);
  ug->addWidget(pick, 3, 2);
  right->addWidget(use);
  auto* insertButton = button("InsertPic", QStringLiteral("插入"));
  right->addLayout(buttonRow({insertButton}));
  h->addLayout(right, 1);
  v->addLayout(h);

  auto* inserted = named(new QGroupBox(QStringLiteral("已经插入的插图")), "Frame4");
  auto* ig = new QVBoxLayout(inserted);
  illustrations_ = pictureList("ListView1", {QStringLiteral("图片"), QStringLiteral("所在章节"), QStringLiteral("说明")});
  illustrations_->setAccessibleName(inserted->title());
  ig->addWidget(illustrations_);
  auto* del = button("del", QStringLiteral("删除图片"));
  auto* view = button("Command1", QStringLiteral("查看图片"));
  ig->addLayout(buttonRow({del, view}));
  auto* lists = new QHBoxLayout;
  lists->addWidget(inserted, 3);

  auto* backs = named(new QGroupBox(QStringLiteral("已经插入的背景图片")), "Frame5");
  auto* bg = new QVBoxLayout(backs);
  backgrounds_ = pictureList("ListView2", {QStringLiteral("图片"), QStringLiteral("说明")});
  backgrounds_->setAccessibleName(backs->title());
  bg->addWidget(backgrounds_);
  auto* delBack = button("Command3", QStringLiteral("删除图片"));
  auto* viewBack = button("Command2", QStringLiteral("查看图片"));
  bg->addLayout(buttonRow({delBack, viewBack}));
  lists->addWidget(backs, 2);
  v->addLayout(lists);

  connect(openFile, &QPushButton::clicked, this, &AddPicForm::chooseFile);
  connect(pick, &QPushButton::clicked, this, &AddPicForm::choosePosition);
  connect(insertButton, &QPushButton::clicked, this, &AddPicForm::insert);
  connect(view, &QPushButton::clicked, this, &AddPicForm::viewIllustration);
  connect(del, &QPushButton::clicked, this, &AddPicForm::deleteIllustration);
  connect(viewBack, &QPushButton::clicked, this, &AddPicForm::viewBackground);
  connect(delBack, &QPushButton::clicked, this, &AddPicForm::deleteBackground);
  // Only inserting and the two deletions go through the guard; choosing a file or a position and
  // viewing do not.
  guard_.addControls({insertButton, del, delBack});
  fixDialog(this, "AddPicForm", QStringLiteral("添加插图"));
  fillLists();
}

// Nothing is read from a res folder that is not the program's own.
void AddPicForm::fillLists() {
  chapters_->clear();
  // A refused folder becomes an empty res, so nothing is read from it and all three lists come out
  // empty.
  const QString res = workPictureFolder(res_).refusal.isEmpty() ? res_ : QString();
  if (!res.isEmpty())
    for (const QString& label : workChapterLabels(res)) addEntry(chapters_, label);
  fillPictureList(illustrations_, res, PictureKind::Illustration);
  fillPictureList(backgrounds_, res, PictureKind::Background);
}

void AddPicForm::chooseFile() { choosePng(this, file_); }

void AddPicForm::choosePosition() {
  SelectWordNumForm picker(res_, selectedRow(chapters_) + 1, this);
  // The position is taken only on OK, as a decimal count of UTF-16 units into the chapter text.
  if (showModal(picker) == QDialog::Accepted) position_->setText(QString::number(picker.position()));
}

void AddPicForm::insert() {
  const CommandGuard::Run run(guard_);
  if (!run) return;
  // Missing input is warned about before the folder is checked, so an unusable folder is reported
  // only for complete input.
  if (const std::optional<QString> refusal = insertionRefusal(chapters_, file_, description_)) {
    warn(this, *refusal);
    return;
  }
  if (const std::optional<QString> why = whyNotOwnFolder(res_)) {
    tell(this, withReason(QStringLiteral("插入图片失败"), *why));
    return;
  }
  const int row = selectedRow(chapters_);
  const QString entry = chapters_->item(row)->data(kEntryText).toString();
  // The description gets CR LF line ends before it goes into the note and into the new row.
  const QString description = withCrLf(description_->toPlainText());
  PictureKind kind = PictureKind::Illustration;
  QString note;
  NoteForm form = NoteForm::Chapter;
  // A chapter illustration's note joins the entry and the description; a background's note is the
  // description alone; an in-text note takes the chapter number (row + 1) and the position text as
  // typed. With no option checked, nothing is inserted.
  if (chapterOption_->isChecked()) {
    note = chapterNote(entry, description);
  } else if (backgroundOption_->isChecked()) {
    kind = PictureKind::Background;
    note = description;
  } else if (inTextOption_->isChecked()) {
    note = inTextNote(row + 1, description, position_->text());
    form = NoteForm::InText;
  } else {
    return;
  }
  // r.number is the new picture's number, which gives its file name n.png and the row it is
  // appended as.
  const PictureResult r = insertPicture(res_, kind, note, form, file_->text());
  if (!r) {
    tell(this, r.message);
    return;
  }
  const QString name = QString::number(r.number) + ".png";
  // The new row is appended from the values just used instead of re-reading the lists.
  if (kind == PictureKind::Illustration)
    addPictureRow(illustrations_, res_, kind, r.number, {name, shownEntry(entry), description});
  else
    addPictureRow(backgrounds_, res_, kind, r.number, {name, description});
  tell(this, QStringLiteral("插入图片成功"), QStringLiteral("成功"));
}

void AddPicForm::viewIllustration() {
  // Viewing changes no file and runs outside the guard; the folder is looked up afresh for each
  // command.
  viewRow(this, illustrations_, workPictureFolder(res_), PictureKind::Illustration);
}

void AddPicForm::deleteIllustration() {
  const CommandGuard::Run run(guard_);
  if (run) deleteRow(this, illustrations_, workPictureFolder(res_), PictureKind::Illustration);
}

void AddPicForm::viewBackground() { viewRow(this, backgrounds_, workPictureFolder(res_), PictureKind::Background); }

void AddPicForm::deleteBackground() {
  const CommandGuard::Run run(guard_);
  if (run) deleteRow(this, backgrounds_, workPictureFolder(res_), PictureKind::Background);
}

// ---------------------------------------------------------------------------------------------

namespace {

QHBoxLayout* nameRow(const QString& name) {
  auto* label = named(new QLabel(name), "NameLabel");
  auto* row = new QHBoxLayout;
  row->addWidget(labelFor("Label4", QStringLiteral("名称："), label));
  row->addWidget(label, 1);
  return row;
}

}  // namespace

// kept_ holds the chapter window's entries, so their exact text survives wherever the labels match
// what the files hold now.
AddPicForm2::AddPicForm2(const QString& name, const QStringList& entries, QWidget* parent)
    : QDialog(parent), name_(name), kept_(entries) {
  setWindowFont(this);
  auto* v = new QVBoxLayout(this);
  v->addWidget(bandLabel("Label3", QStringLiteral("请在左侧选择电子书的标题，插入图片，作为电子书的插图。")));
  v->addLayout(nameRow(name));
  auto* h = new QHBoxLayout;
  h->addWidget(chapterFrame(chapters_));
  QPushButton* openFile = nullptr;
  auto* right = pictureInputs(file_, openFile, description_);
  auto* insertButton = button("InsertPic", QStringLiteral("插入"));
  QFont small = insertButton->font();
  small.setPixelSize(12);  // 9 points
  insertButton->setFont(small);
  right->addLayout(buttonRow({insertButton}));
  h->addLayout(right, 1);
  v->addLayout(h);
  fillChapters();
  connect(openFile, &QPushButton::clicked, this, &AddPicForm2::chooseFile);
  connect(insertButton, &QPushButton::clicked, this, &AddPicForm2::insert);
  guard_.addControls({insertButton});
  fixDialog(this, "AddPicForm2", QStringLiteral("添加插图"));
}

void AddPicForm2::chooseFile() { choosePng(this, file_); }

// The book's chapters as its files hold them now. Where the chapter window lists the same label
// at the same place, the entry is kept as that window holds it (a note names its chapter by the
// entry, and entries reopened from the files end in CR LF). A project that may not be read shows
// the chapter window's entries; 插入 then refuses with why.
void AddPicForm2::fillChapters() {
  // For a project that may not be read, the entries carry no ListedItem, but insert() refuses such
  // a project through bookPictureFolder before any comparison.
  chapters_->clear();
  if (whyNotProjectFolder(name_)) {
    for (const QString& entry : kept_) addEntry(chapters_, entry);
    return;
  }
  const BookChapters book(name_);
  const QStringList entries = book.entries().value_or(QStringList());
  for (int i = 0; i < entries.size(); ++i) {
    // Labels are compared in their shown form, so an entry that differs only by its final CR LF
    // keeps the chapter window's form: a kept A against a read A followed by CR LF gives A.
    const QString entry =
        i < kept_.size() && shownEntry(kept_[i]) == shownEntry(entries[i]) ? kept_[i] : entries[i];
    addEntry(chapters_, entry);
    // Each row stores the entry with title file i+1 as its ListedItem, which insert() compares
    // with what chapter i+1 holds now.
    chapters_->item(i)->setData(kListed, QVariant::fromValue(BookChapters::shown(entry, book.titleFile(i + 1))));
  }
}

void AddPicForm2::insert() {
  const CommandGuard::Run run(guard_);
  if (!run) return;
  if (const std::optional<QString> refusal = insertionRefusal(chapters_, file_, description_)) {
    warn(this, *refusal);
    return;
  }
  const PictureFolder folder = bookPictureFolder(name_);
  if (!folder.refusal.isEmpty()) {
    tell(this, withReason(QStringLiteral("插入图片失败"), folder.refusal));
    return;
  }
  const std::optional<QString> res = folder.res;
  const int row = selectedRow(chapters_);
  const ListedItem shown = chapters_->item(row)->data(kListed).value<ListedItem>();
  // A chapter renumbered, replaced or relabelled elsewhere since listing refuses the insertion,
  // and the chapters are read again first.
  if (!stillListed(shown, BookChapters(name_).listed(row + 1))) {
    fillChapters();
    tell(this, listChangedElsewhere(QStringLiteral("插入图片失败"), ListKind::Chapters));
    return;
  }
  const QString entry = chapters_->item(row)->data(kEntryText).toString();
  // The note names the chapter by its entry as listed, so an entry kept from the chapter window is
  // what goes in.
  const PictureResult r = insertPicture(*res, PictureKind::Illustration,
                                        chapterNote(entry, withCrLf(description_->toPlainText())),
                                        NoteForm::StoredBook, file_->text());
  if (!r) {
    tell(this, r.message);
    return;
  }
  // This window lists no pictures, so nothing is added on success.
  tell(this, QStringLiteral("插入图片成功"), QStringLiteral("成功"));
}

// ---------------------------------------------------------------------------------------------

DelPicForm2::DelPicForm2(const QString& name, QWidget* parent) : QDialog(parent), name_(name) {
  // Lists a stored book's illustrations for viewing or deleting; only deleting is guarded.
  setObjectName("DelPicForm2");
  setWindowTitle(QStringLiteral("删除插图"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  auto* v = new QVBoxLayout(this);
  v->addWidget(bandLabel("Label3", QStringLiteral("可以查看或删除已经插入的图片。选择图片，点下删除图片，予以删除，"
                                                  "点下查看图片，调用本机的图片查看工具打开图片。")));
  v->addLayout(nameRow(name));
  list_ = pictureList("ListView1", {QStringLiteral("图片"), QStringLiteral("所在章节"), QStringLiteral("说明")});
  list_->setMinimumSize(520, 260);
  list_->setAccessibleName(QStringLiteral("删除插图"));
  v->addWidget(list_, 1);
  auto* del = button("del", QStringLiteral("删除图片"));
  auto* view = button("Command1", QStringLiteral("查看图片"));
  v->addLayout(buttonRow({del, view}));
  connect(del, &QPushButton::clicked, this, &DelPicForm2::remove);
  connect(view, &QPushButton::clicked, this, &DelPicForm2::view);
  guard_.addControls({del});
  fill();
}

// A refused book gives an empty res, so the list is cleared and stays empty.
void DelPicForm2::fill() { fillPictureList(list_, bookPictureFolder(name_).res, PictureKind::Illustration); }

void DelPicForm2::view() { viewRow(this, list_, bookPictureFolder(name_), PictureKind::Illustration); }

void DelPicForm2::remove() {
  const CommandGuard::Run run(guard_);
  // Each command looks up the book's folder again, so a project that became unusable since the
  // list was shown is refused with its reason.
  if (run) deleteRow(this, list_, bookPictureFolder(name_), PictureKind::Illustration);
}

}  // namespace qelda
