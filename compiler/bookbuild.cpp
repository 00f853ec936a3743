#include "bookbuild.h"

#include "bookarchive.h"
#include "orderedwork.h"
#include "common/codepage.h"
#include "common/desktop.h"
#include "common/eventpump.h"
#include "common/paths.h"
#include "common/replacefile.h"
#include "common/saverecord.h"
#include "common/textfiles.h"
#include "editor/bookproject.h"
#include "editor/projectfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace qelda {

namespace {
const QString kWarning = QStringLiteral("警告");

// The bytes of a descriptor: the manifest's form (modified UTF-8), or the code page form
// followed by one more CR LF.
QByteArray descriptorBytes(const QString& text, bool modifiedUtf8Form) {
  if (modifiedUtf8Form) return modifiedUtf8(text);
  QByteArray bytes = cp936::encode(text);
  bytes.append("\r\n");
  return bytes;
}
}  // namespace

bool hasControlCharacter(const QString& value) {
  return std::any_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

QString controlCharacterMessage(const QString& field, const QString& value) {
  QString shown;
  for (QChar c : value) {
    const char16_t u = c.unicode();
    if (u == '\n') shown += QStringLiteral("\\n");
    else if (u == '\r') shown += QStringLiteral("\\r");
    else if (u == '\t') shown += QStringLiteral("\\t");
    else if (u < 0x20 || u == 0x7F) shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QChar('0'));
    else shown += c;
  }
  QString text = field + QStringLiteral("含有换行符或其他控制字符，请改正后再试");
  if (!value.isNull()) text += QStringLiteral("：") + shown;
  return text;
}

QString defaultOutputFolder() { return joinPath(homeFolder(), "ViZivo"); }

QByteArray fontSizeLetter(const QString& fontSize) {
  if (fontSize == QStringLiteral("中号")) return "m";
  if (fontSize == QStringLiteral("小号")) return "s";
  if (fontSize == QStringLiteral("大号")) return "l";
  return {};
}

std::optional<QString> fillDescriptor(const QString& templatePath, qint64 jarSize, const QStringList& values,
                                      QString* error) {
  QString readError;
  const std::optional<QString> lines = readTemplateLines(templatePath, &readError);
  if (!lines) {
    if (error) *error = QStringLiteral("无法读取描述文件模板：%1\n%2").arg(templatePath, readError);
    return std::nullopt;
  }
  MarkerFiller filler(*lines);
  bool ok = filler.fill('~', QString::number(jarSize));
  for (const QString& v : values) ok = ok && filler.fill('*', v);
  if (!ok) {
    if (error) *error = QStringLiteral("描述文件模板缺少“~”或“*”标记：%1").arg(templatePath);
    return std::nullopt;
  }
  return filler.text();
}

namespace {
// A book's JAR and JAD as they go into the output folder: complete under temporary names there
// (the JAR a second name of the archive where both share a file system), then replaced as a pair.
struct StagedPair {
  StagedPair(const QString& outputFolder, const QString& book, Durability durability)
      : name(book),
        jar(joinPath(outputFolder, book + ".jar"), durability),
        jad(joinPath(outputFolder, book + ".jad"), durability) {}
  // A failure of the JAR's or the JAD's own file sets `failing` to it.
  WriteResult stage(const QString& jarFile, const QByteArray& jadBytes, const FileReplacement** failing = nullptr) {
    WriteResult r = jar.takeFrom(jarFile);
    if (!r) {
      if (failing) *failing = &jar;
      return r;
    }
    r = jad.open();
    if (r) r = jad.write(jadBytes);
    if (!r && failing) *failing = &jad;
    if (r) r = jar.finish();
    if (r) r = jad.finish();  // no descriptor stays open while many pairs wait
    return r;
  }
  QString name;
  FileReplacement jar;
  FileReplacement jad;
};

QString deliveryFailure(const QString& outputFolder, const QString& book, const WriteResult& r) {
  return QStringLiteral("无法复制到输出文件夹：%1\n电子书：%2\n%3").arg(outputFolder, book, r.error);
}
}  // namespace

BookBuilder::BookBuilder(QWidget* parent, PictureSize sizeOf)
    : parent_(parent), sizeOf_(std::move(sizeOf)), workers_(defaultBookWorkers()) {}

bool BookBuilder::fail(const QString& text) {
  desktop().message(parent_, text, kWarning, Buttons::Ok, Icon::Warning);
  return false;
}

std::optional<bool> BookBuilder::pictureAccepted(const QString& path, const QString& question) {
  const std::optional<QSize> size = sizeOf_ ? sizeOf_(path, parent_) : std::nullopt;
  if (!size) return std::nullopt;
  if (qint64(size->width()) * size->height() <= kCoverArea) return true;
  return desktop().message(parent_, question, kWarning, Buttons::YesNo) == Answer::Yes;
}

bool BookBuilder::prepareOutput(const QString& folder) {
  if (folder.trimmed().isEmpty()) return fail(QStringLiteral("请先填写输出文件夹"));
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
    return fail(QStringLiteral("无法建立输出文件夹：%1").arg(folder));
  // A delivery a crash cut short is finished or undone before the next one.
  if (const WriteResult r = recoverFolder(folder); !r) return fail(recoveryFailure(r));
  return true;
}

bool BookBuilder::writeDescriptor(const QByteArray& bytes, const QString& path) {
  const WriteResult r = writeFile(path, bytes);
  if (!r) return fail(writeFailure(path, r.error));
  return true;
}

bool BookBuilder::deliver(const QByteArray& jad, const QString& jar, const QString& outputFolder, const QString& name) {
  // The JAR and its JAD replace the older pair together: both complete under temporary names
  // and on the disk first (the output folder is often a phone's memory card), so a failure (a
  // full disk, a JAD that cannot be replaced) leaves the older pair as it was. Where the JAR is
  // a second name of the archive, its sync writes the archive itself through.
  StagedPair pair(outputFolder, name, Durability::Synced);
  const FileReplacement* failing = nullptr;
  WriteResult r = pair.stage(jar, jad, &failing);
  if (r) r = replacePair(pair.jar, pair.jad);
  if (r) return true;
  // A name that is a link puts its file in the folder the link leads to: a failure there names
  // that folder, not the output folder.
  QByteArray file;
  if (failing && followLinks(QFile::encodeName(failing->target()), &file)) {
    const QString folder = QFileInfo(QFile::decodeName(file)).path();
    if (QFileInfo(folder) != QFileInfo(outputFolder))
      return fail(QStringLiteral("无法复制到链接指向的文件夹：%1\n电子书：%2\n%3").arg(folder, name, r.error));
  }
  return fail(deliveryFailure(outputFolder, name, r));
}

void BookBuilder::finished(const QString& outputFolder) {
  const Answer a = desktop().message(parent_, QStringLiteral("你的电子书已经建立完成! 是否打开这个文件夹?"),
                                     QStringLiteral("完成"), Buttons::OkCancel);
  if (a == Answer::Ok) desktop().openPath(outputFolder);
}

bool BookBuilder::placeBuildFiles(const QString& res, const QString& fontSize, const QString& coverPath,
                                  const QString& coverName, const QString& logoPath) {
  const QByteArray letter = fontSizeLetter(fontSize);
  if (!letter.isEmpty()) {
    const WriteResult r = writeFile(joinPath(res, kSizeFile), letter);
    if (!r) return fail(writeFailure(joinPath(res, kSizeFile), r.error));
  }
  const QString cover = joinPath(res, coverName);
  if (!coverPath.isEmpty()) {
    const std::optional<bool> ok = pictureAccepted(
        coverPath, QStringLiteral("你选择的PNG图片大于120*160,可能造成在手机上显示不正常。是否继续运行？"));
    if (ok && !*ok) return false;
    if (ok) {
      const WriteResult r = copyFile(coverPath, cover);
      if (!r) return fail(QStringLiteral("无法复制图片：%1\n%2").arg(coverPath, r.error));
    }
  } else {
    QFile::remove(cover);
  }
  const QString logo = joinPath(res, kLogoFile);
  if (!logoPath.isEmpty()) {
    const WriteResult r = copyFile(logoPath, logo);
    if (!r) return fail(QStringLiteral("无法复制图片：%1\n%2").arg(logoPath, r.error));
  } else {
    QFile::remove(logo);
  }
  return true;
}

bool BookBuilder::buildSingle(const SingleBuild& b) {
  const QString work = workFolder();
  const QString res = joinPath(work, "res");
  const QString bin = joinPath(work, "bin");
  if (!isPlainName(b.fileName))
    return fail(QStringLiteral("文件名不能含有“/”或“\\”，也不能是“.”或“..”：%1").arg(b.fileName));
  if (hasControlCharacter(b.fileName)) return fail(controlCharacterMessage(QStringLiteral("文件名"), b.fileName));
  if (hasControlCharacter(b.menuName)) return fail(controlCharacterMessage(QStringLiteral("菜单名"), b.menuName));
  if (!prepareOutput(b.outputFolder)) return false;
  // A picture delete in the working folder that a crash cut short.
  if (const WriteResult r = recoverFolder(res); !r) return fail(recoveryFailure(r));

  if (!placeBuildFiles(res, b.fontSize, b.coverPath, kSingleCoverFile, b.logoPath)) return false;

  const QString jad = joinPath(bin, b.fileName + ".jad");
  QFile::remove(joinPath(bin, b.fileName + ".jar"));
  QFile::remove(jad);
  const ArchiveResult packed = buildFreshBookJar(work, b.fileName, [](double) { pumpEvents(); });
  if (!packed.ok) return fail(packed.error);
  const QString jar = packed.jar;

  QString error;
  const std::optional<QString> text =
      fillDescriptor(joinPath(joinPath(work, "templete"), b.fileName + ".jad"), QFileInfo(jar).size(),
                     {b.menuName, b.fileName, b.menuName}, &error);
  if (!text) return fail(error);
  // The code page form only where its bytes are those of the manifest's form: every value
  // plain ASCII. Any other value is written as the manifest is, so the phone reads one name.
  const bool mfForm = !isAscii(b.menuName) || !isAscii(b.fileName);
  const QByteArray bytes = descriptorBytes(*text, mfForm);
  if (!writeDescriptor(bytes, jad)) return false;
  if (!deliver(bytes, jar, b.outputFolder, b.fileName)) return false;
  finished(b.outputFolder);
  return true;
}

namespace {
// One per-file book made ready in its own folder: the archive filled, the JAR beside it and
// the descriptor written. Touches no window: it runs on a worker thread.
struct PreparedBook {
  QString error;  // empty when ready
  QString jar;
  QByteArray jad;
};

PreparedBook preparePerFileBook(const QString& books, const QString& book, const ArchiveProgress& progress) {
  PreparedBook p;
  const QString folder = joinPath(books, book);
  const QString templete = joinPath(folder, "templete");
  const ArchiveResult packed = buildInPlaceBookJar(folder, book, progress);
  if (!packed.ok) {
    p.error = packed.error;
    return p;
  }
  p.jar = packed.jar;
  QString error;
  const std::optional<QString> text =
      fillDescriptor(joinPath(templete, "vizivo.jad"), QFileInfo(p.jar).size(), {book, book, book}, &error);
  if (!text) {
    p.error = error;
    return p;
  }
  p.jad = descriptorBytes(*text, true);
  const QString jad = joinPath(templete, book + ".jad");
  if (const WriteResult r = writeFile(jad, p.jad); !r) p.error = writeFailure(jad, r.error);
  return p;
}
}  // namespace

bool BookBuilder::buildPerFile(const QStringList& books, const QString& outputFolder) {
  for (const QString& book : books)
    if (hasControlCharacter(book)) return fail(controlCharacterMessage(QStringLiteral("书名"), book));
  if (!books.isEmpty() && !prepareOutput(outputFolder)) return false;
  // Every book is packed on its own worker; here, in list order, each pair is made complete
  // under temporary names in the output folder, and the first failure stops the build there as
  // one book after another would. One record of the output folder names the pairs' temporaries
  // and then their steps; the pairs' file systems are written through once (the sealed record
  // with them), and only after that is each pair renamed into place, in list order.
  const QString folder = booksFolder();
  std::vector<PreparedBook> prepared(size_t(books.size()));
  // Many staged files hold no descriptor each (a thousand books would run out of them): the
  // record's lock keeps them, and a crash leaves nothing the next build does not remove or finish.
  SaveRecord record;
  if (!books.isEmpty())
    if (const WriteResult r = record.open(outputFolder, Durability::Cached); !r)
      return fail(deliveryFailure(outputFolder, books.first(), r));
  // The books made before a failure reach the output folder as they would one after another.
  PairDelivery delivery(record);
  std::vector<std::unique_ptr<StagedPair>> staged;
  QString failure;
  // One book after another runs here, on the window's thread, and lets its events run.
  const ArchiveProgress progress =
      workers_ <= 1 ? ArchiveProgress([](double) { pumpEvents(); }) : ArchiveProgress();
  runInOrder(
      prepared.size(), workers_,
      [&](size_t i) { prepared[i] = preparePerFileBook(folder, books[qsizetype(i)], progress); },
      [&](size_t i) {
        PreparedBook p = std::exchange(prepared[i], {});
        if (!p.error.isEmpty()) {
          failure = p.error;
          return false;
        }
        auto pair = std::make_unique<StagedPair>(outputFolder, books[qsizetype(i)], Durability::Cached);
        pair->jar.recordIn(&record);
        pair->jad.recordIn(&record);
        WriteResult r = pair->stage(p.jar, p.jad);
        if (r) r = delivery.add(pair->jar, pair->jad);
        if (!r) {
          failure = deliveryFailure(outputFolder, pair->name, r);
          return false;
        }
        staged.push_back(std::move(pair));
        return true;
      },
      pumpEvents);
  if (staged.empty()) {
    if (!failure.isEmpty()) return fail(failure);
    finished(outputFolder);
    return true;
  }
  // What fails for the output folder as a whole, not for one book.
  const auto folderFailure = [&](const WriteResult& r) {
    return fail(QStringLiteral("无法复制到输出文件夹：%1\n%2").arg(outputFolder, r.error));
  };
  if (const WriteResult r = delivery.seal(); !r) return folderFailure(r);
  if (const WriteResult r = delivery.writeThrough(); !r) return folderFailure(r);
  while (delivery.delivered() < delivery.size()) {
    const QString& name = staged[delivery.delivered()]->name;
    if (const WriteResult r = delivery.next(); !r) return fail(deliveryFailure(outputFolder, name, r));
    pumpEvents();
  }
  // The new names too, before the user is told they are there (one more sync, not one a book).
  if (const WriteResult r = delivery.writeThrough(); !r) return folderFailure(r);
  if (const WriteResult r = delivery.finish(); !r) return folderFailure(r);
  if (!failure.isEmpty()) return fail(failure);
  finished(outputFolder);
  return true;
}

bool BookBuilder::buildProject(const ProjectBuild& b) {
  if (!isUsableBookName(b.name)) return fail(unusableNameMessage());
  if (hasControlCharacter(b.name)) return fail(controlCharacterMessage(QStringLiteral("书名"), b.name));
  const QString folder = bookProjectFolder(b.name);
  const QString res = joinPath(folder, "res");
  const QString bin = joinPath(folder, "bin");
  if (!QFileInfo(res).isDir() || !QFileInfo(bin).isDir())
    return fail(QStringLiteral("找不到电子书文件夹：%1").arg(folder));
  if (const std::optional<QString> why = recoverProject(b.name)) return fail(*why);
  if (!prepareOutput(b.outputFolder)) return false;

  if (!placeBuildFiles(res, b.fontSize, b.coverPath, b.name + ".png", b.logoPath)) return false;

  const QString jad = joinPath(bin, b.name + ".jad");
  for (const QString& old : {joinPath(bin, b.name + ".jar"), jad, joinPath(joinPath(folder, "classes"), b.name + ".class")}) {
    if (QFileInfo::exists(old) && !QFile::remove(old)) return fail(QStringLiteral("无法删除文件：%1").arg(old));
  }
  const ArchiveResult packed = buildFreshBookJar(folder, b.name, [](double) { pumpEvents(); });
  if (!packed.ok) return fail(packed.error);

  QString error;
  const std::optional<QString> text = fillDescriptor(joinPath(joinPath(folder, "templete"), b.name + ".jad"),
                                                     QFileInfo(packed.jar).size(), {b.name, b.name, b.name}, &error);
  if (!text) return fail(error);
  // Java reads the descriptor as UTF-8: the code page form only where both are the same bytes.
  const QByteArray bytes = descriptorBytes(*text, !isAscii(b.name));
  if (!writeDescriptor(bytes, jad)) return false;
  if (!deliver(bytes, packed.jar, b.outputFolder, b.name)) return false;
  finished(b.outputFolder);
  return true;
}

}  // namespace qelda
