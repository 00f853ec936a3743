/*
 * The chapter window lists a book's chapters and previews the selected one's body. Each list item
 * keeps two things: the entry text that is later handed to the build, and a ListedItem recording
 * which chapter title file the entry was read from. Every command runs under one CommandGuard and
 * checks that the project folder is still usable. Before reading or changing chapter n, a command
 * confirms with stillListed that number n still holds the chapter the list shows; if it does not,
 * the list is read again from disk. Adding and editing go through AddTextForm and ModiftForm,
 * whose shared storeText writes through BookChapters and keeps the stored number, label, body and
 * file for the list to use.
 */
#include "chapterforms.h"

#include "common/desktop.h"
#include "common/paths.h"
#include "common/textfiles.h"
#include "common/widgets.h"
#include "common/selection.h"
#include "modal.h"
#include "projectfolder.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qelda {

namespace {

// Two roles are needed because the item's visible text drops the final CR LF of a reopened entry,
// while entries() must return the entry unchanged.
constexpr int kEntryText = Qt::UserRole;      // the entry as kept (a reopened one ends in CR LF)
constexpr int kListed = Qt::UserRole + 1;     // the ListedItem: which chapter the entry shows

// The trapped-error text when the project cannot be used; empty when it can.
QString projectRefusal(const QString& name) {
  // An empty QString means the project is usable, so callers only test isEmpty().
  const std::optional<QString> why = whyNotProjectFolder(name);
  return why ? withReason(QStringLiteral("打开失败!"), *why) : QString();
}

QPlainTextEdit* textBox(const char* name) {
  auto* box = named(new TextBox, name);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setMinimumSize(420, 260);
  return box;
}

}  // namespace

// keepOpenedText runs last, after both boxes exist and are still empty, so closing asks only once
// something has been typed.
AddTextForm::AddTextForm(const QString& name, QWidget* parent) : ChapterTextForm(name, parent) {
  auto* v = new QVBoxLayout(this);
  v->addWidget(bandLabel("Label1", QStringLiteral("请添加文字内容和标题")));
  title_ = named(new QLineEdit, "BookNameText");
  text_ = textBox("Text");
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(labelFor("Label2", QStringLiteral("标题："), title_));
  titleRow->addWidget(title_, 1);
  v->addLayout(titleRow);
  v->addWidget(labelFor("Label3", QStringLiteral("正文："), text_));
  v->addWidget(text_, 1);
  auto* ok = named(new QPushButton(QStringLiteral("确定")), "AddText");
  auto* cancel = named(new QPushButton(QStringLiteral("取消")), "cancel");
  v->addLayout(buttonRow({ok, cancel}));
  connect(ok, &QPushButton::clicked, this, &AddTextForm::addText);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  guard_.addControls({ok, cancel});
  fixDialog(this, "AddTextForm", QStringLiteral("添加文字"));
  keepOpenedText();
}

// In ModiftForm title_ stays null, so only the body text is recorded and compared.
void ChapterTextForm::keepOpenedText() {
  openedTitle_ = title_ ? title_->text() : QString();
  openedText_ = text_->toPlainText();
}

// Answering 否 returns without closing, so the window and its typed text stay.
void ChapterTextForm::reject() {
  const bool typed = (title_ && title_->text() != openedTitle_) || text_->toPlainText() != openedText_;
  if (typed && !askYesToRemove(this, QStringLiteral("文字已经修改，是否放弃？"))) return;
  QDialog::reject();
}

// The order matters here. An empty body warns before the disk is touched, and the project check
// comes before the write. On a refused write, listChanged_ runs before the message, so the list
// already matches the files when the user reads it. The result fields are kept only on success,
// for the caller to read after accept().
void ChapterTextForm::storeText(const QString& emptyWarning,
                                const std::function<ChapterResult(const QString& body)>& write) {
  const CommandGuard::Run run(guard_);
  if (!run) return;
  // The box gives LF line ends, and the files use CR LF. A box holding nothing stays empty after
  // conversion.
  const QString body = withCrLf(text_->toPlainText());
  if (body.isEmpty()) {
    warn(this, emptyWarning);
    return;
  }
  if (const QString refusal = projectRefusal(name_); !refusal.isEmpty()) {
    tell(this, refusal);
    return;
  }
  const ChapterResult r = write(body);
  if (!r) {
    if (r.listChanged && listChanged_) listChanged_();
    tell(this, r.error);
    return;
  }
  storedNumber_ = r.number;
  label_ = r.label;
  body_ = body;
  file_ = r.file;
  guard_.finish();
  accept();
}

// The title is read from the box at the moment of storing, and BookChapters is built afresh from
// the project name on each write.
void AddTextForm::addText() {
  storeText(QStringLiteral("你没有填写文字内容"),
            [this](const QString& body) { return BookChapters(name_).add(title_->text(), body); });
}

// There is no title box here. The chapter's label is shown read-only in numlabel, and the stored
// body is converted back to LF line ends for the text box.
ModiftForm::ModiftForm(const QString& name, qint64 n, const ListedItem& shown, const QString& body,
                       std::function<void()> listChanged, QWidget* parent)
    : ChapterTextForm(name, parent), number_(n), shown_(shown) {
  listChanged_ = std::move(listChanged);
  auto* v = new QVBoxLayout(this);
  auto* frame = named(new QGroupBox, "Frame1");
  auto* g = new QGridLayout(frame);
  auto* fileCap = named(new QLabel(name), "FileCap");
  auto* numLabel = named(new QLabel(shown.text), "numlabel");
  g->addWidget(labelFor("Label1", QStringLiteral("名称"), fileCap), 0, 0);
  g->addWidget(fileCap, 0, 1);
  g->addWidget(labelFor("Label2", QStringLiteral("章节"), numLabel), 1, 0);
  g->addWidget(numLabel, 1, 1);
  g->setColumnStretch(1, 1);
  text_ = textBox("Text1");
  text_->setPlainText(forTextBox(body));
  g->addWidget(text_, 2, 0, 1, 2);
  v->addWidget(frame);
  auto* store = named(new QPushButton(QStringLiteral("修改")), "Command1");
  auto* cancel = named(new QPushButton(QStringLiteral("取消")), "cancelcommand");
  v->addLayout(buttonRow({store, cancel}));
  connect(store, &QPushButton::clicked, this, &ModiftForm::store);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  guard_.addControls({store, cancel});
  fixDialog(this, "ModiftForm", QStringLiteral("修改"));
  keepOpenedText();
}

// number_ is only where the chapter was listed. edit() finds the chapter by shown_ wherever it
// stands now, and reports that place in the result's number.
void ModiftForm::store() {
  storeText(QStringLiteral("请输入要修改的内容"),
            [this](const QString& body) { return BookChapters(name_).edit(number_, shown_, body); });
}

NewForm2::NewForm2(const ChapterStart& start, OpenProjectBuild openBuild, QWidget* parent)
    : QDialog(parent), name_(start.name), openBuild_(std::move(openBuild)) {
  auto* v = new QVBoxLayout(this);
  auto* band = new QWidget;
  band->setAutoFillBackground(true);
  band->setStyleSheet(QStringLiteral("background: white;"));
  auto* bv = new QVBoxLayout(band);
  auto* heading = named(new QLabel(QStringLiteral("第2步")), "Label4");
  QFont f = heading->font();
  f.setBold(true);
  heading->setFont(f);
  bv->addWidget(heading);
  auto* help = named(new QLabel(QStringLiteral("按“增加章节”添加章节的标题和正文；在左边的列表中选中一个章节后，"
                                               "可以按“删除章节”删除它，或按“修改章节”修改它的正文。"
                                               "章节全部添加完成后，按“制造电子书”制作电子书。")),
                     "Label3");
  help->setWordWrap(true);
  bv->addWidget(help);
  v->addWidget(band);

  auto* fileCap = named(new QLabel(start.name), "FileCap");
  auto* title = named(new QLabel(start.title), "Title");
  auto* names = new QGridLayout;
  names->addWidget(labelFor("Label1", QStringLiteral("名称"), fileCap), 0, 0);
  names->addWidget(fileCap, 0, 1);
  names->addWidget(labelFor("Label2", QStringLiteral("标题"), title), 1, 0);
  names->addWidget(title, 1, 1);
  names->setColumnStretch(1, 1);
  v->addLayout(names);

  list_ = named(new QListWidget, "List1");
  list_->setMinimumSize(220, 300);
  preview_ = textBox("Text1");
  preview_->setReadOnly(true);
  auto* middle = new QHBoxLayout;
  middle->addWidget(list_);
  middle->addWidget(preview_, 1);
  v->addLayout(middle, 1);
  {
    const BookChapters chapters(name_);
    // Each entry is paired with the title file of the number it takes in the list: with three
    // entries, the second is added while count() is 1 and gets titleFile(2).
    for (const QString& e : start.entries) addEntry(e, chapters.titleFile(list_->count() + 1));
  }

  auto* add = named(new QPushButton(QStringLiteral("增加章节")), "AddCommand");
  auto* modify = named(new QPushButton(QStringLiteral("修改章节")), "ModiftCommand");
  auto* del = named(new QPushButton(QStringLiteral("删除章节")), "DeleteCommand");
  auto* chapterButtons = new QHBoxLayout;
  chapterButtons->addWidget(add);
  chapterButtons->addWidget(modify);
  chapterButtons->addWidget(del);
  chapterButtons->addStretch();
  v->addLayout(chapterButtons);
  pictures_ = named(new QCheckBox(QStringLiteral("用图片做电子书背景(消耗手机内存,小心使用)")), "PicCheck");
  v->addWidget(pictures_);

  auto* back = named(new QPushButton(QStringLiteral("上一步")), "MakeJAD");
  auto* build = named(new QPushButton(QStringLiteral("制造电子书")), "makejar");
  auto* cancel = named(new QPushButton(QStringLiteral("取消")), "cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(back);
  buttons->addWidget(build);
  buttons->addWidget(cancel);
  v->addLayout(buttons);

  // The preview follows the selection, whether a click, a key or a command changed it.
  connect(list_, &QListWidget::itemSelectionChanged, this, &NewForm2::preview);
  guard_.addControls({add, modify, del, back, build, cancel});
  connect(add, &QPushButton::clicked, this, &NewForm2::addChapter);
  connect(modify, &QPushButton::clicked, this, &NewForm2::editChapter);
  connect(del, &QPushButton::clicked, this, &NewForm2::deleteChapter);
  connect(back, &QPushButton::clicked, this, [this] { done(Back); });
  connect(build, &QPushButton::clicked, this, &NewForm2::makeJar);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  fixDialog(this, "NewForm2", QStringLiteral("第2步"));
}

// The visible text has the CR LF removed; the kept entry and the chapter identity go into the two
// data roles.
void NewForm2::addEntry(const QString& entry, const std::optional<FileIdentity>& file) {
  auto* item = new QListWidgetItem(shownEntry(entry));
  item->setData(kEntryText, entry);
  item->setData(kListed, QVariant::fromValue(BookChapters::shown(entry, file)));
  list_->addItem(item);
}

ListedItem NewForm2::shownAt(int row) const { return list_->item(row)->data(kListed).value<ListedItem>(); }

// Row 0 is chapter 1. If the files no longer hold the listed chapter at that number, the list is
// reloaded and the failure is told together with the reason.
bool NewForm2::stillShown(int row, const QString& failure) {
  if (stillListed(shownAt(row), BookChapters(name_).listed(row + 1))) return true;
  reloadEntries();
  tell(this, listChangedElsewhere(failure, ListKind::Chapters));
  return false;
}

QStringList NewForm2::entries() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->data(kEntryText).toString();
  return out;
}

// Signals are blocked, so clearing and refilling the list does not run preview() and its checks.
// The selection is lost. If the entries cannot be read, the list stays empty.
void NewForm2::reloadEntries() {
  const QSignalBlocker quiet(list_);
  list_->clear();
  preview_->clear();
  const BookChapters chapters(name_);
  if (const std::optional<QStringList> e = chapters.entries())
    for (const QString& entry : *e) addEntry(entry, chapters.titleFile(list_->count() + 1));
}

bool NewForm2::projectUsable() {
  const QString refusal = projectRefusal(name_);
  if (refusal.isEmpty()) return true;
  tell(this, refusal);
  return false;
}

// With no selection nothing changes. In each failing case the preview ends up empty: stillShown
// reloads, and reloading clears the preview.
void NewForm2::preview() {
  const int row = selectedRow(list_);
  if (row < 0) return;
  if (!projectUsable()) {
    preview_->clear();
    return;
  }
  if (!stillShown(row, QStringLiteral("打开失败!"))) return;
  const std::optional<QString> body = BookChapters(name_).body(row + 1);
  if (!body) {
    preview_->clear();
    tell(this, QStringLiteral("打开失败!"));
    return;
  }
  preview_->setPlainText(forTextBox(*body));
}

// The form's label and title file become the new last item, and the preview is filled from the
// body just stored rather than read back from disk.
void NewForm2::addChapter() {
  const CommandGuard::Run run(guard_);
  if (!run || !projectUsable()) return;
  AddTextForm form(name_, this);
  if (showModal(form) != QDialog::Accepted) return;
  addEntry(form.label(), form.file());
  showStored(list_->count() - 1, form.body());
}

// Selecting with signals blocked keeps preview() from reading the file again and repeating its
// checks.
void NewForm2::showStored(int row, const QString& body) {
  {
    const QSignalBlocker quiet(list_);  // the preview is filled from what was just stored
    selectOnly(list_, row);
  }
  preview_->setPlainText(forTextBox(body));
}

// The body is read fresh from the files, after the check that the listed chapter is still at row +
// 1.
void NewForm2::editChapter() {
  const CommandGuard::Run run(guard_);
  if (!run) return;
  const int row = selectedRow(list_);
  if (row < 0) {
    warn(this, QStringLiteral("请选择要修改的部分"));
    return;
  }
  if (!projectUsable() || !stillShown(row, QStringLiteral("修改失败!"))) return;
  const std::optional<QString> body = BookChapters(name_).body(row + 1);
  if (!body) {
    tell(this, QStringLiteral("打开失败!"));
    return;
  }
  const ListedItem shown = shownAt(row);
  ModiftForm form(name_, row + 1, shown, *body, [this] { reloadEntries(); }, this);
  if (showModal(form) != QDialog::Accepted) return;
  // The chapter was stored where it stands now: deletes elsewhere may have moved it, and the
  // list may have been read again meanwhile.
  const int at = int(form.number() - 1);
  // Example: chapter 5 was edited after chapter 2 was deleted elsewhere, so number() is 4 and the
  // item sought is row 3. It is updated in place only if it still shows the same chapter;
  // otherwise the list is reloaded.
  QListWidgetItem* item = list_->item(at);
  if (item && stillListed(shown, item->data(kListed).value<ListedItem>())) {
    item->setText(form.label());
    item->setData(kEntryText, form.label());
    item->setData(kListed, QVariant::fromValue(BookChapters::shown(form.label(), form.file())));
  } else {
    reloadEntries();
  }
  showStored(at, form.body());
}

// The question comes before the selection check, so an empty selection is only reported after 是.
void NewForm2::deleteChapter() {
  const CommandGuard::Run run(guard_);
  if (!run) return;
  if (!askYesToRemove(this, QStringLiteral("是否删除?"))) return;
  const int row = selectedRow(list_);
  if (row < 0) {
    warn(this, QStringLiteral("请选择1个名称"), QStringLiteral("Alert"));
    return;
  }
  if (!projectUsable()) return;
  // Passing the list's entry makes remove() delete only while number row + 1 still holds that
  // chapter.
  const ChapterResult r = BookChapters(name_).remove(row + 1, shownAt(row));
  if (!r) {
    reloadEntries();  // the list shows what the files now hold
    tell(this, r.error);
    return;
  }
  {
    const QSignalBlocker quiet(list_);  // the chapter is gone: nothing to preview
    // takeItem returns ownership, so the item is deleted here. The selection is then cleared with
    // signals blocked, so nothing tries to preview the deleted chapter.
    delete list_->takeItem(row);
    selectOnly(list_, -1);
  }
  preview_->clear();
}

void NewForm2::makeJar() {
  const CommandGuard::Run run(guard_);
  if (!run || !projectUsable()) return;
  // Pictures are copied from the template's res folder only when they are missing from the
  // project's res folder. The first failed copy warns and stops, so the build window does not
  // open.
  if (pictures_->isChecked()) {
    const QString res = joinPath(BookChapters(name_).folder(), "res");
    for (const char* picture : {"diqiu.png", "meinv.png", "tianlan.png", "wenxin.png"}) {
      const QString to = joinPath(res, picture);
      if (pathExists(to)) continue;  // never replaces a copy made before
      const QString from = joinPath(joinPath(templateFolder(), "res"), picture);
      const WriteResult r = copyFile(from, to);
      if (!r) {
        warn(this, QStringLiteral("无法复制图片：%1\n%2").arg(from, r.error));
        return;
      }
    }
  }
  // An empty openBuild_ leaves the window as it is.
  if (openBuild_) openBuild_(name_, entries(), this);
}

}  // namespace qelda
