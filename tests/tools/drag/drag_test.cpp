#include "common/codepage.h"
#include "tools/drag/dragsave.h"
#include "tools/drag/dropwindow.h"
#include "tools/drag/saveform.h"

#include "support/scripteddesktop.h"
#include "support/smalldisk.h"
#include "support/testfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace qelda;
using namespace qelda::drag;
using test::gbk;
using test::readBytes;

namespace {

const QString kEmoji = QString::fromUtf8("😀");
const QString kSaved = QStringLiteral("储存文件成功");
const QString kNoFolder = QStringLiteral("你选择的文件夹不存在");
const QString kBadName = QStringLiteral("文件名不合法");
const QString kReplace = QStringLiteral("你选择的文件存在,是否替换？");

QString emojiQuestion(int count) {
  return QStringLiteral("文字中含有无法保存的字符“%1”等%2个，将以“?”代替。是否继续保存？").arg(kEmoji).arg(count);
}

// What a test does in the open save window: fill the boxes, press buttons.
using FormScript = std::function<void(SaveForm&)>;

struct FormVisit {
  bool opened = false;
  bool stayedOpen = false;  // still open after the script ran (the test then closes it)
  QString folder, name, text;
  bool autoSave = false;
};

void click(QWidget& w, const char* name) { w.findChild<QPushButton*>(name)->click(); }
QLineEdit* box(QWidget& w, const char* name) { return w.findChild<QLineEdit*>(name); }

// Runs `fn` in the save window of `window` once it is open: polled from the event loop that
// the open window runs, until stopped.
class WhenFormOpens {
 public:
  WhenFormOpens(DropWindow& window, std::function<void(SaveForm&)> fn) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this, &window, fn] {
      SaveForm* form = window.findChild<SaveForm*>();
      if (!form || !form->isVisible()) return;
      timer_.stop();
      fn(*form);
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// Hands `text` to the drop window as a drop does; when the save window opens, records its boxes,
// runs `script` in it and closes it if it is still open.
FormVisit dropText(DropWindow& window, const QString& text, const FormScript& script = {}) {
  FormVisit visit;
  WhenFormOpens watch(window, [&](SaveForm& form) {
    visit.opened = true;
    visit.folder = box(form, "Text1")->text();
    visit.name = box(form, "TextFileName")->text();
    visit.text = form.text();
    visit.autoSave = form.findChild<QCheckBox*>("AutoSave")->isChecked();
    if (script) script(form);
    visit.stayedOpen = form.isVisible();
    if (visit.stayedOpen) form.reject();
  });
  window.takeText(text);
  return visit;
}

FormScript fillAndSave(const QString& folder, const QString& name, bool autoSave) {
  return [=](SaveForm& form) {
    box(form, "Text1")->setText(folder);
    box(form, "TextFileName")->setText(name);
    form.findChild<QCheckBox*>("AutoSave")->setChecked(autoSave);
    click(form, "SaveCom");
  };
}

FormScript pressSave() {
  return [](SaveForm& form) { click(form, "SaveCom"); };
}

}  // namespace

TEST(DragBytes, TextInCodePageWithCrLfLineEndsAndOneMoreAtTheEnd) {
  struct Case {
    QString text;
    QByteArray bytes;
    qsizetype unmappable;
  } cases[] = {
      {"ab", "ab\r\n", 0},
      {"", "\r\n", 0},
      {"a\nb\n", "a\r\nb\r\n\r\n", 0},
      {"\n\n", "\r\n\r\n\r\n", 0},
      {"a\r\nb", "a\r\nb\r\n", 0},
      {"a\rb", "a\r\nb\r\n", 0},
      {QString::fromUtf8("中文，€"), gbk(QString::fromUtf8("中文，€")) + "\r\n", 0},
      {"a" + kEmoji + "b" + kEmoji, "a?b?\r\n", 2},
      {QString(QChar(0xD800)) + "x", "?x\r\n", 1},  // a lone surrogate half
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileBytes(c.text), c.bytes) << c.text.toStdString();
    EXPECT_EQ(checkText(c.text).unmappable, c.unmappable) << c.text.toStdString();
  }
  EXPECT_EQ(gbk(QString::fromUtf8("€")), QByteArray("\x80"));
  EXPECT_EQ(unmappableQuestion(checkText("ok")), QString());
  EXPECT_EQ(unmappableQuestion(checkText("a" + kEmoji + QString::fromUtf8("中") + kEmoji)), emojiQuestion(2));
  EXPECT_EQ(unmappableQuestion(checkText(QString::fromUtf8("一ğ") + kEmoji)),
            QStringLiteral("文字中含有无法保存的字符“ğ”等2个，将以“?”代替。是否继续保存？"));
}

TEST(DragFiles, ReplaceKeepsTheOldFileWhenTheNewOneCannotBeWritten) {
  test::SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNotMounted().toStdString();
  QFile old(disk.file("book.txt"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old\r\n");
  old.close();
  const QString big(256 * 1024, QChar('x'));
  const SaveResult r = replaceFile(disk.file("book.txt"), big);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.path, disk.file("book.txt"));
  EXPECT_FALSE(r.error.isEmpty());
  EXPECT_EQ(readBytes(disk.file("book.txt")), QByteArray("old\r\n"));
  EXPECT_EQ(QDir(disk.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"book.txt"});

  const SaveResult numbered = saveNumbered(disk.path(), "book", big);
  EXPECT_FALSE(numbered.ok);
  EXPECT_EQ(numbered.path, disk.file("book1.txt"));
  EXPECT_EQ(QDir(disk.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"book.txt"});
}

TEST(DragFiles, NumberedSavesTakeTheFirstFreeNumberAndNeverReplace) {
  test::TestFolder t;
  t.write("out/book2.txt", "two");
  QDir().mkpath(t.file("out/book4.txt"));  // a folder takes its number too
  QStringList written;
  for (int i = 0; i < 3; ++i) {
    const SaveResult r = saveNumbered(t.file("out/"), "book", QString::number(i));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    written << QFileInfo(r.path).fileName();
  }
  EXPECT_EQ(written, (QStringList{"book1.txt", "book3.txt", "book5.txt"}));
  EXPECT_EQ(readBytes(t.file("out/book2.txt")), QByteArray("two"));
  EXPECT_EQ(readBytes(t.file("out/book5.txt")), QByteArray("2\r\n"));

  const SaveResult missing = saveNumbered(t.file("gone"), "book", "x");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(failureMessage(missing), "储存文件失败\n" + t.file("gone/book1.txt") + "\n" + missing.error);
}

TEST(DragFiles, FullDiskAndLongNamesInBothModes) {
  // A full disk names the system's reason, whether the file is replaced or numbered, and
  // leaves nothing behind.
  test::SmallDisk disk;
  if (disk.mounted()) {
    const QString big(256 * 1024, QChar('x'));
    for (const SaveResult& r : {replaceFile(disk.file("new.txt"), big), saveNumbered(disk.path(), "book", big)}) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, QString::fromLocal8Bit(strerror(ENOSPC))) << r.path.toStdString();
    }
    EXPECT_TRUE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  }
  // Names up to the file system's longest (255 bytes) are saved in both modes, and an older
  // file of such a name is replaced.
  test::TestFolder t;
  for (int length = 249; length <= 255; ++length) {
    const QString name(length - 4, QChar(u'n'));  // then ".txt"
    const QString path = targetPath(t.path(), name);
    t.write(QFileInfo(path).fileName(), "old");
    const SaveResult replaced = replaceFile(path, "x");
    ASSERT_TRUE(replaced.ok) << length << " " << replaced.error.toStdString();
    EXPECT_EQ(readBytes(path), "x\r\n") << length;
    const SaveResult numbered = saveNumbered(t.path(), QString(length - 5, QChar(u'm')), "y");  // then "1.txt"
    ASSERT_TRUE(numbered.ok) << length << " " << numbered.error.toStdString();
    EXPECT_EQ(QFileInfo(numbered.path).fileName().size(), length);
    EXPECT_EQ(readBytes(numbered.path), "y\r\n") << length;
    QFile::remove(numbered.path);
  }
}

TEST(DragWindow, BothModesSaveTheSameBytesForEveryLineEnd) {
  struct Case { const char* what; QString text; QByteArray bytes; } cases[] = {
      {"CR LF", "a\r\nb", "a\r\nb\r\n"},
      {"lone LF", "a\nb", "a\r\nb\r\n"},
      {"lone CR", "a\rb", "a\r\nb\r\n"},
      {"LF CR", "a\n\rb", "a\r\n\r\nb\r\n"},
      {"CR CR LF", "a\r\r\nb", "a\r\n\r\nb\r\n"},
      {"ends with a lone CR", "a\r", "a\r\n\r\n"},
      {"only line ends", "\r\n\n\r", "\r\n\r\n\r\n\r\n"},
      {"Chinese lines", QString::fromUtf8("甲\r乙\n丙"), gbk(QString::fromUtf8("甲\r\n乙\r\n丙\r\n"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestFolder t;
    test::ScriptedDesktop d;
    QDir().mkpath(t.file("ask"));
    QDir().mkpath(t.file("auto"));
    EXPECT_EQ(fileBytes(c.text), c.bytes);
    DropWindow w;
    // Asking: the text goes through the save window; then automatic: straight to a file.
    ASSERT_TRUE(dropText(w, c.text, fillAndSave(t.file("ask"), "book", false)).opened);
    ASSERT_TRUE(dropText(w, c.text, fillAndSave(t.file("auto"), "book", true)).opened);
    EXPECT_FALSE(dropText(w, c.text).opened);
    EXPECT_EQ(readBytes(t.file("ask/book.txt")), c.bytes);
    EXPECT_EQ(readBytes(t.file("auto/book1.txt")), c.bytes);
    EXPECT_EQ(d.texts(), (QStringList{kSaved, kSaved, kSaved}));
  }
}

TEST(DragWindow, DropWindowIsAFixedTopmostWindowInTheCorner) {
  test::TestFolder t;
  DropWindow w;
  w.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.objectName(), "Form1");
  EXPECT_EQ(w.windowTitle(), "一拖即存");
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(w.windowFlags().testAnyFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(w.acceptDrops());
  EXPECT_FALSE(w.windowIcon().isNull());
  EXPECT_EQ(w.frameGeometry(), QRect(0, 0, 174, 77));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_TRUE(w.autoFolder().isEmpty());
}

TEST(DragWindow, SaveWindowControlsAndDefaults) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  SaveForm form("text\nmore");
  EXPECT_EQ(form.windowTitle(), "存储文字");
  EXPECT_FALSE(form.windowFlags().testAnyFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_EQ(form.findChild<QGroupBox*>("Frame1")->title(), "存储设置");
  struct Label {
    const char* name;
    const char* caption;
    const char* buddy;
  } labels[] = {{"Label1", "存储目录", "Text1"}, {"Label2", "存储文件名", "TextFileName"}, {"Label3", "存储后缀为.txt", nullptr}};
  for (const Label& l : labels) {
    auto* label = form.findChild<QLabel*>(l.name);
    ASSERT_NE(label, nullptr) << l.name;
    EXPECT_EQ(label->text(), QString::fromUtf8(l.caption));
    if (l.buddy) {
      EXPECT_EQ(label->buddy(), form.findChild<QLineEdit*>(l.buddy)) << l.name;
    }
  }
  EXPECT_EQ(box(form, "Text1")->text(), t.home() + "/MyQelda");
  EXPECT_FALSE(QFileInfo::exists(t.home() + "/MyQelda"));  // not made by opening the window
  EXPECT_EQ(box(form, "TextFileName")->text(), "book");
  auto* autoSave = form.findChild<QCheckBox*>("AutoSave");
  EXPECT_EQ(autoSave->text(), "按照这次输入的文件路径，自动保存，文件名加上1，2，3，4保存");
  EXPECT_FALSE(autoSave->isChecked());
  EXPECT_EQ(form.findChild<QPushButton*>("BrowCom")->text(), "浏览");
  EXPECT_EQ(form.findChild<QPushButton*>("SaveCom")->text(), "保存");
  auto* text = form.findChild<QPlainTextEdit*>("TextTxt");
  EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.text(), "text\nmore");

  // The picker: a chosen folder goes into the box, a cancelled one changes nothing.
  d.folders << t.file("picked") << "";
  click(form, "BrowCom");
  EXPECT_EQ(box(form, "Text1")->text(), t.file("picked"));
  click(form, "BrowCom");
  EXPECT_EQ(box(form, "Text1")->text(), t.file("picked"));
  EXPECT_EQ(d.pickerTitles, (QStringList{"选择存储目录目录", "选择存储目录目录"}));
  // The picker opens at the folder in the box.
  box(form, "Text1")->setText(t.file("typed"));
  d.folders << "";
  click(form, "BrowCom");
  EXPECT_EQ(d.pickerStarts, (QStringList{t.home() + "/MyQelda", t.file("picked"), t.file("typed")}));
}

// A click on 保存 while the save runs (here from inside its box) or after the window accepted
// saves nothing more and asks nothing.
TEST(DragWindow, TheSaveWindowSavesOnce) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  SaveForm form("text");
  box(form, "Text1")->setText(t.file("out"));
  QDir().mkpath(t.file("out"));
  d.onMessage = [&](const test::ShownMessage&) {
    click(form, "SaveCom");
    form.save();
  };
  click(form, "SaveCom");
  d.onMessage = {};
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(d.texts(), QStringList{"储存文件成功"});
  click(form, "SaveCom");
  form.save();
  EXPECT_EQ(d.texts(), QStringList{"储存文件成功"});
  EXPECT_EQ(readBytes(t.file("out/book.txt")), "text\r\n");
}

TEST(DragWindow, SavesFromTheSaveWindow) {
  struct Case {
    const char* what;
    QString text;
    QString folder;  // relative to the test folder; "~" = keep the default
    QString name;
    bool autoSave;
    QList<Answer> answers;
    QString existing;     // file made before (relative), with "old"
    QString expectFile;   // relative; "" = nothing written
    QByteArray expectBytes;
    QStringList messages;  // texts; "@fail" = the failure message for expectFail
    QString expectFail;    // relative path named by a failure
    bool stayedOpen;
    bool autoAfter;
  } cases[] = {
      {"defaults", QString::fromUtf8("第一行\n第二行"), "~", "book", false, {}, {}, "home/MyQelda/book.txt",
       gbk(QString::fromUtf8("第一行\r\n第二行\r\n")), {kSaved}, {}, false, false},
      {"trailing slash", "x", "out/", "b", true, {}, {}, "out/b.txt", "x\r\n", {kSaved}, {}, false, true},
      {"overwrite yes with AutoSave", "new", "out", "book", true, {Answer::Yes}, "out/book.txt", "out/book.txt",
       "new\r\n", {kReplace, kSaved}, {}, false, true},
      {"overwrite no with AutoSave", "new", "out", "book", true, {Answer::No}, "out/book.txt", "out/book.txt", "old",
       {kReplace}, {}, true, false},
      {"missing folder with AutoSave", "x", "nowhere", "book", true, {}, {}, {}, {}, {kNoFolder}, {}, true, false},
      {"empty folder", "x", "", "book", false, {}, {}, {}, {}, {kNoFolder}, {}, true, false},
      {"folder is a file", "x", "out/book.txt", "book", false, {}, "out/book.txt", "out/book.txt", "old", {kNoFolder},
       {}, true, false},
      {"empty name", "x", "out", "", true, {}, {}, {}, {}, {kBadName}, {}, true, false},
      {"name with slash", "x", "out", "a/b", false, {}, {}, {}, {}, {kBadName}, {}, true, false},
      {"name ..", "x", "out", "..", false, {}, {}, {}, {}, {kBadName}, {}, true, false},
      {"emoji yes", "a" + kEmoji, "out", "book", false, {Answer::Yes}, {}, "out/book.txt", "a?\r\n",
       {emojiQuestion(1), kSaved}, {}, false, false},
      {"emoji no", "a" + kEmoji, "out", "book", true, {Answer::No}, {}, {}, {}, {emojiQuestion(1)}, {}, true, false},
      {"target is a folder", "x", "out", "dir", true, {}, {}, {}, {}, {"@fail"}, "out/dir.txt", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestFolder t;
    test::ScriptedDesktop d;
    QDir().mkpath(t.file("out"));
    if (c.folder == "~") QDir().mkpath(t.home() + "/MyQelda");
    if (!c.existing.isEmpty()) t.write(c.existing, "old");
    if (c.expectFail.endsWith("dir.txt")) QDir().mkpath(t.file(c.expectFail));
    for (Answer a : c.answers) d.answers << a;
    DropWindow w;
    const FormScript script =
        c.folder == "~" ? pressSave()
                        : fillAndSave(c.folder.isEmpty() ? QString() : t.path() + "/" + c.folder, c.name, c.autoSave);
    const FormVisit visit = dropText(w, c.text, script);
    ASSERT_TRUE(visit.opened);
    EXPECT_EQ(visit.stayedOpen, c.stayedOpen);

    QStringList expected = c.messages;
    for (QString& m : expected)
      if (m == "@fail") m = "储存文件失败\n" + t.file(c.expectFail) + "\n";
    ASSERT_EQ(d.messages.size(), expected.size()) << d.texts().join('|').toStdString();
    for (int i = 0; i < expected.size(); ++i) EXPECT_TRUE(d.messages[i].text.startsWith(expected[i])) << i;
    for (const test::ShownMessage& m : d.messages) {
      if (m.text == kReplace) {
        EXPECT_EQ(m.title, "drag");
        EXPECT_EQ(m.buttons, Buttons::YesNo);
        EXPECT_EQ(m.icon, Icon::None);
        EXPECT_EQ(m.defaultButton, Answer::No);  // Return keeps the file
      } else if (m.text == kSaved) {
        EXPECT_EQ(m.title, "信息");
        EXPECT_EQ(m.icon, Icon::Warning);
      } else {
        EXPECT_EQ(m.title, "警告");
        EXPECT_EQ(m.icon, Icon::Warning);
        EXPECT_EQ(m.buttons, m.text.startsWith("文字中") ? Buttons::YesNo : Buttons::Ok);
        // Its Yes writes the characters replaced: Return keeps the text unsaved.
        if (m.text.startsWith("文字中")) {
          EXPECT_EQ(m.defaultButton, Answer::No);
        }
      }
    }
    const QString file = c.expectFile.startsWith("home/") ? t.home() + c.expectFile.mid(4) : t.file(c.expectFile);
    if (!c.expectFile.isEmpty()) {
      EXPECT_EQ(readBytes(file), c.expectBytes);
    }
    // Nothing else was written: only the file expected, and what the case made before.
    QStringList outFiles = QDir(t.file("out")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expectOut;
    for (const QString& f : {c.expectFile, c.existing, c.expectFail})
      if (f.startsWith("out/") && !expectOut.contains(f.mid(4))) expectOut << f.mid(4);
    expectOut.sort();
    EXPECT_EQ(outFiles, expectOut);
    if (c.expectFail.endsWith("dir.txt")) {
      EXPECT_TRUE(QFileInfo(t.file(c.expectFail)).isDir());
    }

    EXPECT_EQ(!w.autoFolder().isEmpty(), c.autoAfter);
  }
}

// The proposed folder is made when a save uses it; a folder the user typed never is.
TEST(DragWindow, TheProposedFolderIsMadeWhenUsedAndATypedOneNever) {
  struct Case {
    const char* what;
    QString folder;  // "~" = the proposal as it stands; else relative to the test folder
    QString name;
    std::function<void(test::TestFolder&)> before;
    QString message;        // the first message, from its start
    bool proposedMadeDir;   // MyQelda in the home is a folder afterwards
    QString savedFile;      // relative to the home ("" = nothing saved)
  } cases[] = {
      {"proposal on a new machine", "~", "book", {}, kSaved, true, "MyQelda/book.txt"},
      {"proposal, and AutoSave", "~", "book", {}, kSaved, true, "MyQelda/book.txt"},
      {"typed missing folder", "typed", "book", {}, kNoFolder, false, {}},
      {"typed missing folder inside a missing one", "a/b", "book", {}, kNoFolder, false, {}},
      {"proposal with a bad name", "~", "a/b", {}, kBadName, false, {}},
      {"proposal is a file", "~", "book", [](test::TestFolder& t) { t.write("_home/MyQelda", "file"); }, kNoFolder,
       false, {}},
      {"home is gone", "~", "book", [](test::TestFolder& t) { QDir(t.home()).removeRecursively(); },
       QStringLiteral("无法建立文件夹：") + "@home/MyQelda\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestFolder t;
    test::ScriptedDesktop d;
    if (c.before) c.before(t);
    const bool autoSave = QString(c.what).contains("AutoSave");
    DropWindow w;
    const FormVisit visit = dropText(w, "text", [&](SaveForm& form) {
      if (c.folder != "~") box(form, "Text1")->setText(t.file(c.folder));
      box(form, "TextFileName")->setText(c.name);
      form.findChild<QCheckBox*>("AutoSave")->setChecked(autoSave);
      click(form, "SaveCom");
    });
    ASSERT_TRUE(visit.opened);
    EXPECT_EQ(visit.folder, t.home() + "/MyQelda");
    ASSERT_FALSE(d.messages.isEmpty());
    QString expected = c.message;
    expected.replace("@home", t.home());
    EXPECT_TRUE(d.messages[0].text.startsWith(expected)) << d.texts().join('|').toStdString();
    EXPECT_EQ(d.messages[0].icon, Icon::Warning);
    EXPECT_EQ(visit.stayedOpen, c.savedFile.isEmpty());
    EXPECT_EQ(QFileInfo(t.home() + "/MyQelda").isDir(), c.proposedMadeDir);
    EXPECT_FALSE(QFileInfo::exists(t.file(c.folder)) && c.folder != "~") << "a typed folder was made";
    if (!c.savedFile.isEmpty()) {
      EXPECT_EQ(readBytes(t.home() + "/" + c.savedFile), "text\r\n");
    }
    if (autoSave) {
      // Automatic mode goes on in the folder made for it.
      EXPECT_EQ(w.autoFolder(), t.home() + "/MyQelda");
      EXPECT_FALSE(dropText(w, "next").opened);
      EXPECT_EQ(readBytes(t.home() + "/MyQelda/book1.txt"), "next\r\n");
    }
  }
}

// What the toolkit proposes for a drag that allows `possible` with `modifiers` held (Shift asks
// for a move, Control for a copy, Alt for a link), as a desktop's drag proposes it.
struct Proposal {
  Qt::DropActions possible;
  Qt::KeyboardModifiers modifiers;
  Qt::DropAction proposed;  // checked: the row really proposes it
  bool accepted;            // a copy is possible
};

const Proposal kProposals[] = {
    {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, Qt::MoveAction, true},
    {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier, Qt::MoveAction, true},
    {Qt::CopyAction | Qt::MoveAction, Qt::ControlModifier, Qt::CopyAction, true},
    {Qt::CopyAction | Qt::LinkAction, Qt::AltModifier, Qt::LinkAction, true},
    {Qt::CopyAction, Qt::NoModifier, Qt::CopyAction, true},
    {Qt::MoveAction, Qt::NoModifier, Qt::MoveAction, false},
};

// Sends a whole drag (enter, move, drop) at `at` to `target`; true when each was accepted, and
// each then answered a copy.
struct DragAnswers {
  bool enter = false, move = false, drop = false;
  Qt::DropAction enterAction = Qt::IgnoreAction, moveAction = Qt::IgnoreAction, dropAction = Qt::IgnoreAction;
};

DragAnswers dragInto(QWidget* target, QPoint at, const QMimeData& data, const Proposal& p) {
  DragAnswers a;
  QDragEnterEvent enter(at, p.possible, &data, Qt::LeftButton, p.modifiers);
  EXPECT_EQ(enter.proposedAction(), p.proposed);
  QCoreApplication::sendEvent(target, &enter);
  a.enter = enter.isAccepted();
  a.enterAction = enter.dropAction();
  QDragMoveEvent move(at, p.possible, &data, Qt::LeftButton, p.modifiers);
  EXPECT_EQ(move.proposedAction(), p.proposed);
  QCoreApplication::sendEvent(target, &move);
  a.move = move.isAccepted();
  a.moveAction = move.dropAction();
  QDropEvent drop(at, p.possible, &data, Qt::LeftButton, p.modifiers);
  EXPECT_EQ(drop.proposedAction(), p.proposed);
  QCoreApplication::sendEvent(target, &drop);
  a.drop = drop.isAccepted();
  a.dropAction = drop.dropAction();
  return a;
}

void expectCopyOrRefusal(const DragAnswers& a, bool accepted) {
  EXPECT_EQ(a.enter, accepted);
  EXPECT_EQ(a.move, accepted);
  EXPECT_EQ(a.drop, accepted);
  if (accepted) {
    EXPECT_EQ(a.enterAction, Qt::CopyAction);
    EXPECT_EQ(a.moveAction, Qt::CopyAction);
    EXPECT_EQ(a.dropAction, Qt::CopyAction);
  }
}

// A drop on the small window is taken as a copy whatever the source proposes, so the source
// keeps its text; a source that allows no copy is refused.
TEST(DragWindow, EveryDropIsTakenAsACopy) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  DropWindow w;
  w.show();
  QMimeData text;
  text.setText(QString::fromUtf8("拖来的字"));
  for (const Proposal& p : kProposals) {
    SCOPED_TRACE(int(p.possible) * 100 + int(p.proposed));
    bool opened = false;
    WhenFormOpens watch(w, [&](SaveForm& form) {
      opened = true;
      form.reject();
    });
    expectCopyOrRefusal(dragInto(&w, QPoint(12, 12), text, p), p.accepted);
    if (p.accepted) {
      for (int i = 0; i < 100 && !opened; ++i) QCoreApplication::processEvents();
    } else {
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(opened, p.accepted);
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(d.messages.isEmpty());
}

// A drop into the save window's text box or its folder and name fields is a copy too, whatever
// the source proposes (another program's text box proposes a move): the text is inserted and
// the source is told it was copied. A source that allows no copy is refused and changes nothing.
TEST(DragWindow, EveryDropIntoTheSaveWindowIsACopy) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  QMimeData text;
  text.setText(QString::fromUtf8("拖来"));
  for (const char* target : {"TextTxt", "Text1", "TextFileName"}) {
    for (const Proposal& p : kProposals) {
      SCOPED_TRACE(std::string(target) + " " + std::to_string(int(p.possible) * 100 + int(p.proposed)));
      SaveForm form(QStringLiteral("原文"));
      form.show();
      auto* textBox = form.findChild<QPlainTextEdit*>("TextTxt");
      auto* field = box(form, target);
      QWidget* receiver = field ? static_cast<QWidget*>(field) : textBox->viewport();
      if (field) field->setText("d");  // short enough to show whole, so that the drop lands at its end
      const QString before = field ? field->text() : form.text();
      // At the end of the box's text, so that the drop inserts there.
      const QPoint at = field ? QPoint(receiver->width() - 3, receiver->height() / 2)
                              : QPoint(receiver->width() / 2, receiver->height() - 5);
      expectCopyOrRefusal(dragInto(receiver, at, text, p), p.accepted);
      const QString after = field ? field->text() : form.text();
      EXPECT_EQ(after, p.accepted ? before + QString::fromUtf8("拖来") : before);
    }
  }
  EXPECT_TRUE(d.messages.isEmpty());
}

TEST(DragWindow, AutomaticModeNumbersItsFilesAndReturnsToAskingAfterAFailure) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  const QString out = t.file("out");
  QDir().mkpath(out);
  t.write("out/book2.txt", "kept");
  DropWindow w;
  FormVisit first = dropText(w, "zero", fillAndSave(out, "book", true));
  ASSERT_TRUE(first.opened);
  EXPECT_FALSE(first.stayedOpen);
  EXPECT_EQ(w.autoFolder(), out);
  EXPECT_EQ(w.autoName(), "book");

  // Later drops are saved at once: book1, then book3 past the existing book2.
  for (const char* text : {"one\n", "three"}) EXPECT_FALSE(dropText(w, text).opened);
  EXPECT_EQ(readBytes(t.file("out/book.txt")), QByteArray("zero\r\n"));
  EXPECT_EQ(readBytes(t.file("out/book1.txt")), QByteArray("one\r\n\r\n"));
  EXPECT_EQ(readBytes(t.file("out/book2.txt")), QByteArray("kept"));
  EXPECT_EQ(readBytes(t.file("out/book3.txt")), QByteArray("three\r\n"));
  EXPECT_EQ(d.texts(), (QStringList{kSaved, kSaved, kSaved}));

  // A text the code page cannot hold whole: No writes nothing and the mode stays.
  d.messages.clear();
  d.answers << Answer::No;
  EXPECT_FALSE(dropText(w, kEmoji).opened);
  EXPECT_EQ(d.texts(), QStringList{emojiQuestion(1)});
  EXPECT_FALSE(QFileInfo::exists(t.file("out/book4.txt")));
  EXPECT_EQ(w.autoFolder(), out);

  // The folder is gone: the failure names the file, and the next drop asks again.
  d.messages.clear();
  QDir(out).removeRecursively();
  EXPECT_FALSE(dropText(w, "lost?").opened);
  ASSERT_EQ(d.messages.size(), 1);
  EXPECT_TRUE(d.messages[0].text.startsWith("储存文件失败\n" + out + "/book1.txt\n")) << d.texts()[0].toStdString();
  EXPECT_EQ(d.messages[0].title, "警告");
  EXPECT_TRUE(w.autoFolder().isEmpty());
  const FormVisit again = dropText(w, "again");
  EXPECT_TRUE(again.opened);
  EXPECT_EQ(again.text, "again");
}

TEST(DragWindow, EachAskingDropOpensAFreshSaveWindow) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  DropWindow w;
  const FormVisit first = dropText(w, "first", [](SaveForm& form) {
    box(form, "Text1")->setText("/elsewhere");
    box(form, "TextFileName")->setText("other");
    form.findChild<QCheckBox*>("AutoSave")->setChecked(true);
  });
  EXPECT_TRUE(first.stayedOpen);  // closed without saving: nothing changes
  EXPECT_TRUE(w.autoFolder().isEmpty());
  const FormVisit second = dropText(w, "second");
  EXPECT_EQ(second.folder, t.home() + "/MyQelda");
  EXPECT_EQ(second.name, "book");
  EXPECT_FALSE(second.autoSave);
  EXPECT_EQ(second.text, "second");
  EXPECT_TRUE(d.messages.isEmpty());
}

TEST(DragWindow, EditedTextKeepsEveryCharacterAndEndsLinesWithCrLf) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  QDir().mkpath(t.file("out"));
  DropWindow w;
  // A no-break space stays what it is (reported, as the code page has none), lines end in CR LF.
  const QString text = QString::fromUtf8("甲\r\n乙\n丙") + QChar(0xA0) + "x";
  const FormVisit visit = dropText(w, text, [&](SaveForm& form) {
    form.findChild<QPlainTextEdit*>("TextTxt")->appendPlainText(QStringLiteral("丁"));
    fillAndSave(t.file("out"), "book", false)(form);
  });
  EXPECT_FALSE(visit.stayedOpen);
  // The no-break space is asked about and written as '?', not turned into a plain space.
  ASSERT_FALSE(d.messages.isEmpty());
  EXPECT_EQ(d.messages[0].text,
            QStringLiteral("文字中含有无法保存的字符“\u00A0”等1个，将以“?”代替。是否继续保存？"));
  EXPECT_EQ(readBytes(t.file("out/book.txt")),
            QByteArray("\xBC\xD7\r\n\xD2\xD2\r\n\xB1\xFB?x\r\n\xB6\xA1\r\n"));
}

TEST(DragWindow, DropsWithoutTextOrWhileTheSaveWindowIsOpenAreRefused) {
  test::TestFolder t;
  test::ScriptedDesktop d;
  DropWindow w;
  w.show();

  auto enter = [&](QMimeData& data) {
    QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
    return e.isAccepted();
  };
  auto drop = [&](QMimeData& data) {
    QDropEvent e(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
    return e.isAccepted();
  };

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(t.file("a.png"))});
  // Files from a desktop's file manager: their addresses as plain text too.
  QMimeData filesAsText;
  filesAsText.setUrls({QUrl::fromLocalFile(t.file("a.png")), QUrl::fromLocalFile(t.file("b.txt"))});
  filesAsText.setText(QUrl::fromLocalFile(t.file("a.png")).toString() + "\n" + QUrl::fromLocalFile(t.file("b.txt")).toString());
  QMimeData empty;
  empty.setText("");
  for (QMimeData* data : {&files, &filesAsText, &empty}) {
    EXPECT_FALSE(enter(*data));
    EXPECT_FALSE(drop(*data));
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(w.findChild<SaveForm*>(), nullptr);

  // A text drop opens the save window once the drop has returned; further drops are refused
  // while it is open.
  QMimeData text;
  text.setText(QString::fromUtf8("拖来的字"));
  EXPECT_TRUE(enter(text));
  bool opened = false, enteredWhileOpen = true, droppedWhileOpen = true;
  WhenFormOpens watch(w, [&](SaveForm& form) {
    opened = true;
    EXPECT_EQ(form.text(), QString::fromUtf8("拖来的字"));
    enteredWhileOpen = enter(text);
    droppedWhileOpen = drop(text);
    form.reject();
  });
  EXPECT_TRUE(drop(text));
  EXPECT_FALSE(opened);  // not yet: the drop returns first
  for (int i = 0; i < 100 && !opened; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(enteredWhileOpen);
  EXPECT_FALSE(droppedWhileOpen);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.findChild<SaveForm*>(), nullptr);  // made anew for the next drop
  EXPECT_TRUE(enter(text));
  EXPECT_TRUE(d.messages.isEmpty());
}

TEST(DragBytes, LongTextsComeOutWholeWhereverThePiecesEnd) {
  // A pair, a CR LF and a lone LF around every place near where a piece of 65536 ends.
  for (int shift = -3; shift <= 2; ++shift) {
    QString text(65536 + shift, QChar(u'中'));
    text += kEmoji + "\r\n\n" + QString(70000, QChar('a')) + "\n" + kEmoji;
    QString crlf = text;
    crlf.replace(QRegularExpression("(?<!\r)\n"), "\r\n");
    const QByteArray expected = cp936::encode(crlf) + "\r\n";
    EXPECT_EQ(fileBytes(text), expected) << shift;
    const TextCheck check = checkText(text);
    EXPECT_EQ(check.unmappable, 2) << shift;
    EXPECT_EQ(check.firstUnmappable, kEmoji) << shift;
  }
}
