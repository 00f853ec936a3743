/*
 * Creates and edits book projects in the writable folder: the checks on a new book's fields, the
 * project's folder tree, templates and text files, and the chapters kept under res and gb2312.
 * createBookProject builds everything in a fixed order, adds the database row last and removes the
 * whole folder on any failure. BookChapters works on one project's numbered chapter files. Each
 * chapter is four files written together through ChapterFiles. Edits and deletes first check, by
 * file identity and label text, that the listed entry still matches the files, so that changes
 * made in another window are caught.
 */
#include "bookproject.h"

#include "common/bookdefaults.h"
#include "common/codepage.h"
#include "common/folders.h"
#include "common/linereader.h"
#include "common/paths.h"
#include "common/replacefile.h"
#include "common/saverecord.h"
#include "common/textfiles.h"
#include "projectfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qelda {

namespace {

const QString kAddFailed = QStringLiteral("添加文字失败");
const QString kEditFailed = QStringLiteral("修改失败!");
const QString kDeleteFailed = QStringLiteral("删除失败!");

// Makes the file from nothing (never over an existing one), or replaces it; the file appears
// whole or not at all.
FileResult writeBytes(const QString& path, const QByteArray& bytes, bool createOnly) {
  // Each step runs only when the one before it succeeded, and the first failure's result is
  // returned.
  FileReplacement file(path, Durability::Synced);
  WriteResult r = file.open();
  if (r) r = file.write(bytes);
  if (r) r = createOnly ? file.commitNew() : file.commit();
  return {r.ok, r.error};
}

ChapterResult chapterFailure(const QString& message) {
  ChapterResult r;
  r.ok = false;
  r.error = message;
  return r;
}

ChapterResult listChanged(const QString& failure) {
  // The message comes from listChangedElsewhere for the chapter list, and listChanged is set
  // alongside it.
  ChapterResult r = chapterFailure(listChangedElsewhere(failure, ListKind::Chapters));
  r.listChanged = true;
  return r;
}

ChapterResult chapterDone(qint64 n, const QString& label, const std::optional<FileIdentity>& file = std::nullopt) {
  ChapterResult r;
  r.number = n;
  r.label = label;
  r.file = file;
  return r;
}

// The files of one chapter, written together through replacements: every one is complete under
// its temporary name before any takes its place, and a failure on the way puts back what the
// chapter had, so that its old text stays whole.
class ChapterFiles {
 public:
  // The four files of chapter n: body and label in UTF-8 with a byte order mark under res, and
  // in the code page under gb2312, the body there followed by CR LF.
  ChapterFiles(const NumberedGroup& res, const NumberedGroup& gb, qint64 n, const QString& body, const QString& label);

  // New files only: a file that exists already stops the write and keeps its bytes. The files
  // appear through a record in `recordFolder` (the project), so that a crash on the way is put
  // right by the next run: the chapter is then wholly there or not at all.
  WriteResult commitNew(const QString& recordFolder) {
    // Every file is entered in the record before any temporary file is written; a record that
    // cannot be opened stops the add with nothing written.
    SaveRecord record;
    if (WriteResult r = record.open(recordFolder); !r) return r;
    for (const auto& file : files_) file->recordIn(&record);
    if (WriteResult r = prepare(); !r) return r;
    return createAll(all(), record);
  }

  // Replaces the files all or none; the older ones are kept under a hidden second name (the
  // build never packs hidden files) until every new one has taken its place.
  WriteResult commitReplacing(const QString& recordFolder) {
    if (WriteResult r = prepare(); !r) return r;
    return replaceAll(all(), recordFolder);
  }

 private:
  void add(const QString& path, QByteArray bytes) {
    // files_ and bytes_ grow together, so index i of each belongs to the same file.
    files_.push_back(std::make_unique<FileReplacement>(path, Durability::Synced));
    bytes_ << std::move(bytes);
  }

  // These are borrowed pointers into files_, valid only while this object lives.
  std::vector<FileReplacement*> all() const {
    std::vector<FileReplacement*> files;
    for (const auto& file : files_) files.push_back(file.get());
    return files;
  }

  WriteResult prepare() {
    // Each file is opened, written and finished under its temporary name in turn; the first
    // failure stops before any file takes its place.
    for (size_t i = 0; i < files_.size(); ++i) {
      WriteResult r = files_[i]->open();
      if (r) r = files_[i]->write(bytes_[i]);
      if (r) r = files_[i]->finish();
      if (!r) return r;
    }
    return {};
  }

  std::vector<std::unique_ptr<FileReplacement>> files_;
  QList<QByteArray> bytes_;
};

QByteArray utf8WithBom(const QString& text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); }

ChapterFiles::ChapterFiles(const NumberedGroup& res, const NumberedGroup& gb, qint64 n, const QString& body,
                           const QString& label) {
  // Index 0 of each group is the body file and index 1 the "title" file. Only the gb2312 body gets
  // the trailing CR LF, which body() strips again.
  add(res.path(0, n), utf8WithBom(body));
  add(res.path(1, n), utf8WithBom(label));
  add(gb.path(0, n), cp936::encode(body) + "\r\n");
  add(gb.path(1, n), cp936::encode(label));
}

}  // namespace

QString bookProjectFolder(const QString& name) { return joinPath(writableFolder(), name); }

bool isUsableBookName(const QString& name) {
  static const QStringList taken = {
      // the programs and files of the program folder
      "qelda", "fenlo", "zalmet", "sorvik", "drag", "libOstrevel.so", "vevivido", "help.chm",
      "book.db-journal", "book.db-wal", "book.db-shm",
      // res/<name>.png would be one of the book's own pictures
      "logo", "diqiu", "meinv", "tianlan", "wenxin"};
  // Names starting with a dot are refused. The taken list is compared without regard to case, so
  // "LOGO" is refused as well.
  if (!isSafeFileName(name) || name.startsWith('.')) return false;
  for (const QString& t : taken)
    if (name.compare(t, Qt::CaseInsensitive) == 0) return false;
  return true;
}

QString unusableNameMessage() { return QStringLiteral("这个电子书名称不能使用"); }

std::optional<QString> unsavableCharacter(const QString& text) {
  // The whole text is encoded once; only when some character is lost is it walked one character at
  // a time.
  qsizetype lost = 0;
  cp936::encode(text, &lost);
  if (lost == 0) return std::nullopt;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair is tested as one character, so a lost character outside the BMP is reported
    // whole rather than half.
    const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    const QString c = text.mid(i, len);
    qsizetype one = 0;
    cp936::encode(c, &one);
    if (one > 0) return c;
    i += len - 1;
  }
  // Text that loses characters only in combination, and none alone, gives an empty string rather
  // than nullopt.
  return QString();
}

QString unsavableMessage(const QString& character) {
  return QStringLiteral("文字中含有无法保存的字符“%1”").arg(character);
}

QString withCrLf(const QString& boxText) {
  QString t = boxText;
  // CR LF and lone CR are first made LF so that none doubles: "a\rb\r\nc\n" becomes
  // "a\r\nb\r\nc\r\n".
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace('\r', '\n');
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return t;
}

QString forTextBox(const QString& text) {
  QString t = text;
  // Only CR LF pairs turn into LF; a lone CR is left as it is.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

FileResult writeUtf8WithBom(const QString& path, const QString& text, bool createOnly) {
  return writeBytes(path, QByteArray("\xEF\xBB\xBF") + text.toUtf8(), createOnly);
}

FileResult writeNewFile(const QString& path, const QByteArray& bytes) { return writeBytes(path, bytes, true); }

std::optional<QString> refuseNewBook(const NewBook& b) {
  // A leading digit is refused before the completeness check, so an empty name gets the incomplete
  // message instead.
  if (!b.name.isEmpty() && b.name[0] >= '0' && b.name[0] <= '9') return QStringLiteral("电子书名称必须以英文开头");
  if (b.name.isEmpty() || b.title.isEmpty() || b.author.isEmpty() || b.remark.isEmpty())
    return QStringLiteral("内容未填写完整");
  if (b.password) {
    // Mismatched passwords are reported before empty ones. Only pass1 is tested against the code
    // page, since both are equal by then.
    if (b.pass1 != b.pass2) return QStringLiteral("密码输入错误");
    if (b.pass1.isEmpty() || b.pass2.isEmpty()) return QStringLiteral("密码输入不完整");
    if (unsavableCharacter(b.pass1)) return QStringLiteral("密码中含有无法保存的字符，请换一个密码");
  }
  if (!isUsableBookName(b.name)) return unusableNameMessage();
  if (const auto c = unsavableCharacter(b.title)) return unsavableMessage(*c);
  return std::nullopt;
}

QList<std::pair<QString, QString>> projectTemplates(const QString& name, bool midp2) {
  const TemplateChoice t = chooseTemplates(midp2, false, false);
  const QString from = templateFolder();
  const QString to = joinPath(bookProjectFolder(name), "templete");
  const std::pair<QString, QString> archive{joinPath(joinPath(from, "classes"), t.archive), joinPath(to, "vizivo.zip")};
  const std::pair<QString, QString> manifest{joinPath(joinPath(from, "templete"), t.manifest),
                                             joinPath(to, "manifest.mf")};
  const std::pair<QString, QString> descriptor{joinPath(joinPath(from, "templete"), t.descriptor),
                                               joinPath(to, name + ".jad")};
  // With midp2 the manifest and descriptor come before the archive; otherwise the archive comes
  // first. createBookProject copies in this order.
  if (midp2) return {manifest, descriptor, archive};
  return {archive, manifest, descriptor};
}

FolderState projectFolderState(const QString& name) {
  if (!isPlainName(name)) return FolderState::Other;
  struct stat st;
  // lstat does not follow links, so a link in the project's place counts as Other and is never
  // removed through.
  if (::lstat(QFile::encodeName(bookProjectFolder(name)).constData(), &st) != 0) return FolderState::Missing;
  return S_ISDIR(st.st_mode) ? FolderState::RealFolder : FolderState::Other;
}

RemoveResult removeProjectFolder(const QString& name, const std::function<void()>& perEntry) {
  switch (projectFolderState(name)) {
    case FolderState::Missing: return RemoveResult::Missing;
    case FolderState::Other: return RemoveResult::NotAFolder;
    case FolderState::RealFolder: break;
  }
  return delAllBooks(bookProjectFolder(name), perEntry) ? RemoveResult::Removed : RemoveResult::Failed;
}

std::optional<QString> createBookProject(const NewBook& b) {
  const QString folder = bookProjectFolder(b.name);
  // mkdir fails when the folder exists, so an existing project is never written over; undo is used
  // only after this call has made the folder.
  if (!QDir().mkdir(folder)) return QStringLiteral("无法建立文件夹：%1").arg(folder);
  const auto undo = [&](const QString& message) -> std::optional<QString> {
    // Every failure after this point removes the whole new folder.
    removeProjectFolder(b.name);
    return message;
  };
  for (const char* sub : {"bin", "classes", "res", "templete", "tmpclasses", "gb2312", "jardir"}) {
    const QString d = joinPath(folder, sub);
    if (!QDir().mkdir(d)) return undo(QStringLiteral("无法建立文件夹：%1").arg(d));
  }
  const QString res = joinPath(folder, "res");
  if (b.password) {
    const QString pass = joinPath(res, "pass.txt");
    if (const FileResult r = writeNewFile(pass, cp936::encode(b.pass1)); !r) return undo(writeFailure(pass, r.error));
  }
  for (const auto& [from, to] : projectTemplates(b.name, b.midp2)) {
    if (!QFileInfo(from).isFile()) return undo(QStringLiteral("找不到模板文件：%1").arg(from));
    const WriteResult r = copyFile(from, to);
    if (!r) return undo(QStringLiteral("无法复制模板文件：%1 → %2\n%3").arg(from, to, r.error));
  }

  const QString templatePath = joinPath(joinPath(folder, "templete"), "manifest.mf");
  QString error;
  const std::optional<QString> lines = readTemplateLines(templatePath, &error);
  if (!lines) return undo(QStringLiteral("无法读取模板文件：%1\n%2").arg(templatePath, error));
  MarkerFiller filler(*lines);
  // The template must take the name at two '~' markers; if either fill fails, the project is
  // undone.
  if (!filler.fill('~', b.name) || !filler.fill('~', b.name))
    return undo(QStringLiteral("模板文件缺少“~”标记：%1").arg(templatePath));
  // Java reads the manifest as UTF-8: the code page form only where both are the same bytes.
  QByteArray manifest;
  // ASCII names get a trailing CR LF in the code page form; other names go through modifiedUtf8
  // with no line ending added.
  if (isAscii(b.name)) {
    manifest = cp936::encode(filler.text());
    manifest.append("\r\n");
  } else {
    manifest = modifiedUtf8(filler.text());
  }
  const QString manifestPath = joinPath(joinPath(folder, "bin"), "manifest.mf");
  if (const FileResult r = writeNewFile(manifestPath, manifest); !r) return undo(writeFailure(manifestPath, r.error));

  const QString jartitle = joinPath(joinPath(folder, "jardir"), "jartitle.txt");
  if (const FileResult r = writeNewFile(jartitle, cp936::encode(b.title) + "\r\n"); !r)
    return undo(writeFailure(jartitle, r.error));
  const std::pair<const char*, QString> texts[] = {{"title.txt", b.title}, {"zuozhe.txt", b.author}, {"beizhu.txt", b.remark}};
  for (const auto& [file, text] : texts) {
    const QString p = joinPath(res, file);
    if (const FileResult r = writeUtf8WithBom(p, text, true); !r) return undo(writeFailure(p, r.error));
  }
  // The database row is added last, so a book is listed only once every file is in place; a failed
  // add still removes the folder.
  if (!bookdb::append(b.name, &error)) return undo(writeFailure(bookdb::path(), error));
  return std::nullopt;
}

QString chapterLabel(const QString& title, const QString& body) {
  // size counts UTF-16 code units, so a surrogate pair in the body counts as 2.
  return title + QStringLiteral(" 字数:") + QString::number(body.size());
}

QString rebuiltLabel(const QString& oldEntry, const QString& body) {
  // Keeps everything up to the last ':' and puts the new count after it: "Intro 字数:12" with a
  // 30-unit body becomes "Intro 字数:30"; with no ':' only the count remains.
  const qsizetype colon = oldEntry.lastIndexOf(':');
  return oldEntry.left(colon + 1) + QString::number(body.size());
}

QString shownEntry(const QString& entry) {
  return entry.endsWith(QStringLiteral("\r\n")) ? entry.chopped(2) : entry;
}

BookChapters::BookChapters(const QString& name) : folder_(bookProjectFolder(name)) {}

NumberedGroup BookChapters::resGroup() const {
  return {joinPath(folder_, "res"), {{"", ".txt"}, {"title", ".txt"}}};
}

NumberedGroup BookChapters::gbGroup() const {
  return {joinPath(folder_, "gb2312"), {{"", ".txt"}, {"title", ".txt"}}};
}

ChapterResult BookChapters::add(const QString& title, const QString& body) const {
  if (const auto c = unsavableCharacter(title + body)) return chapterFailure(unsavableMessage(*c));
  const NumberedGroup res = resGroup(), gb = gbGroup();
  // The number comes from the res group, and commitNew refuses it if any of the four files already
  // exists.
  const qint64 n = firstFreeNumber(res);
  const QString label = chapterLabel(title, body);
  ChapterFiles files(res, gb, n, body, label);
  if (const WriteResult r = files.commitNew(folder_); !r) return chapterFailure(withReason(kAddFailed, r.error));
  // The identity of the new gb2312 label file lets later edits find the chapter again.
  return chapterDone(n, label, titleFile(n));
}

std::optional<QString> BookChapters::body(qint64 n) const {
  const QString path = gbGroup().path(0, n);
  // A missing body file gives nullopt; the CR LF written after the body is removed.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  std::optional<QString> text = readTemplateLines(path);
  if (text && text->endsWith(QStringLiteral("\r\n"))) text->chop(2);
  return text;
}

std::optional<ListedItem> BookChapters::listed(qint64 n) const {
  const QString path = gbGroup().path(1, n);
  // The identity is taken before the label is read, and a failure of either gives nullopt.
  const std::optional<FileIdentity> file = fileIdentity(path);
  if (!file) return std::nullopt;
  const std::optional<QString> label = readTemplateLines(path);
  if (!label) return std::nullopt;
  return ListedItem{shownEntry(*label), file};
}

ListedItem BookChapters::shown(const QString& entry, const std::optional<FileIdentity>& file) {
  return {shownEntry(entry), file};
}

std::optional<FileIdentity> BookChapters::titleFile(qint64 n) const { return fileIdentity(gbGroup().path(1, n)); }

std::optional<qint64> BookChapters::numberOf(const ListedItem& shown, qint64 hint) const {
  if (!shown.file) return std::nullopt;
  // The hinted number is tried first, and is kept only if its label and file still match what was
  // shown.
  if (hint > 0 && stillListed(shown, listed(hint))) return hint;
  // Deletes elsewhere move a chapter to a lower number; look through every listed one.
  const NumberedGroup gb = gbGroup();
  // Numbers run without gaps, so the first missing label file ends the search. A matching file
  // whose label has changed gives nullopt rather than a further search.
  for (qint64 k = 1;; ++k) {
    const std::optional<FileIdentity> file = fileIdentity(gb.path(1, k));
    if (!file) return std::nullopt;
    if (*file == *shown.file) return stillListed(shown, listed(k)) ? std::optional<qint64>(k) : std::nullopt;
  }
}

ChapterResult BookChapters::edit(qint64 n, const ListedItem& shown, const QString& body) const {
  if (const auto c = unsavableCharacter(body)) return chapterFailure(unsavableMessage(*c));
  const std::optional<qint64> at = numberOf(shown, n);
  if (!at) {
    // Not found means the chapter was deleted or relabelled elsewhere; listChanged is set so the
    // list gets read again.
    ChapterResult r = chapterFailure(kEditFailed + QStringLiteral("\n这个章节已不存在或已在别处修改，章节列表已重新读取"));
    r.listChanged = true;
    return r;
  }
  // The label keeps the shown title and gets the new body's count.
  const QString label = rebuiltLabel(shown.text, body);
  ChapterFiles files(resGroup(), gbGroup(), *at, body, label);
  if (const WriteResult r = files.commitReplacing(folder_); !r) return chapterFailure(withReason(kEditFailed, r.error));
  return chapterDone(*at, label, titleFile(*at));
}

ChapterResult BookChapters::remove(qint64 n, const std::optional<ListedItem>& shown) const {
  const NumberedGroup res = resGroup(), gb = gbGroup();
  // With a shown entry, the delete goes ahead only when number n still holds it; without one, n is
  // deleted unchecked.
  if (shown && !stillListed(*shown, listed(n))) return listChanged(kDeleteFailed);
  if (const RenumberResult r = deleteAndRenumber({res, gb}, n, folder_); !r)
    return chapterFailure(withReason(kDeleteFailed, r.failed.isEmpty() ? r.error : r.failed + '\n' + r.error));
  return chapterDone(n, {});
}

std::optional<QString> BookChapters::title() const {
  LineReader reader;
  if (!reader.open(joinPath(joinPath(folder_, "jardir"), "jartitle.txt"))) return std::nullopt;
  QString line;
  // An empty file gives an empty title; only a read error gives nullopt.
  if (!reader.readLine(line)) line.clear();
  if (!reader.error().isEmpty()) return std::nullopt;
  return line;
}

std::optional<QStringList> BookChapters::entries() const {
  const NumberedGroup gb = gbGroup();
  QStringList out;
  // Reads labels from 1 upward until the first missing number; labels are returned as stored,
  // without shownEntry.
  for (qint64 a = 1; pathExists(gb.path(1, a)); ++a) {
    const std::optional<QString> label = readTemplateLines(gb.path(1, a));
    if (!label) return std::nullopt;
    out << *label;
  }
  return out;
}

}  // namespace qelda
