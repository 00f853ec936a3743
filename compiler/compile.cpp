#include "compile.h"

#include "chapterfiles.h"

#include "common/codepage.h"
#include "common/desktop.h"
#include "common/eventpump.h"
#include "common/folders.h"
#include "common/linereader.h"
#include "common/paths.h"
#include "common/textfiles.h"
#include "common/txtlistentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace qelda {

namespace {

const QString kWarning = QStringLiteral("警告");

// The template copies in a per-file book's templete folder, without their extensions.
const QStringList kBookTemplateNames = {QStringLiteral("vizivo"), QStringLiteral("manifest")};

QString res(const QString& folder) { return joinPath(folder, "res"); }

// The compile reads its texts in blocks of this size.
constexpr qsizetype kReadBlock = 1 << 20;
// A piece of text held in memory up to this size; a longer one goes on in a spill file.
constexpr qsizetype kHeldPieceBytes = 4 << 20;

}  // namespace

TemplateChoice choosePerFileTemplates(bool midp2, bool flash) {
  return chooseTemplates(midp2, flash, false);
}

qint64 leadingNumber(const QString& text) {
  qint64 v = 0;
  for (QChar c : text) {
    if (c < '0' || c > '9') break;
    if (v > (INT64_MAX - 9) / 10) break;  // far beyond any text
    v = v * 10 + (c.unicode() - '0');
  }
  return v;
}

bool hasByteOrderMark(const ListedFile& file, bool* readable, QString* error) {
  QFile f;
  if (!file.open(f, error)) {
    if (readable) *readable = false;
    return false;
  }
  if (readable) *readable = true;
  QByteArray head = f.read(4);
  head.append(QByteArray(4 - head.size(), '\0'));
  return head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
}

QString wholeTextLabel(const QString& baseName, qint64 listedSize) {
  return baseName + QStringLiteral(" 字节:") + QString::number(listedSize);
}

QString partLabel(const QString& name, qint64 characters) {
  return name + QStringLiteral(" 字节:") + QString::number(2 * characters);
}

TickedFile resolveEntry(const CompileInput& in, const ListEntry& e) {
  const std::optional<ParsedEntry> parsed = parseEntry(e.text);
  TickedFile f;
  // An entry made without its file stands for the file of its name in the list's folder.
  f.file = e.file;
  if (f.file.isNull() && parsed) f.file = ListedFile(in.txtDir, QFile::encodeName(parsed->fileName));
  f.fileName = parsed ? parsed->fileName : f.file.name();
  f.baseName = f.fileName.left(f.fileName.size() - 4);
  f.listedSize = parsed ? parsed->number : 0;
  return f;
}

Compiler::Compiler(QWidget* parent) : parent_(parent) {}

bool Compiler::refuse(const QString& text) {
  desktop().message(parent_, text, kWarning, Buttons::Ok, Icon::Warning);
  return false;
}

bool Compiler::writeText(const QString& text, const QString& path) {
  const WriteResult r = saveToMF(text, path);
  if (!r) return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(path, r.error));
  return true;
}

bool Compiler::checkPasswords(const CompileInput& in) {
  if (!in.password) return true;
  if (in.pass1 != in.pass2) {
    desktop().message(parent_, QStringLiteral("密码输入错误"), kWarning);
    return false;
  }
  if (in.pass2.isEmpty() || in.pass1.isEmpty()) {
    desktop().message(parent_, QStringLiteral("密码输入不完整"), kWarning);
    return false;
  }
  qsizetype lost = 0;
  cp936::encode(in.pass1, &lost);
  if (lost > 0) return refuse(QStringLiteral("密码中含有无法保存的字符，请换一个密码"));
  return true;
}

bool Compiler::writePassword(const CompileInput& in, const QString& resFolder) {
  if (!in.password) return true;
  const QString path = joinPath(resFolder, "pass.txt");
  const WriteResult r = writeFile(path, cp936::encode(in.pass1));
  if (!r) return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(path, r.error));
  return true;
}

bool Compiler::writeBookTexts(const QString& title, const CompileInput& in, const QString& resFolder) {
  return writeText(title, joinPath(resFolder, "title.txt")) &&
         writeText(in.author, joinPath(resFolder, "zuozhe.txt")) &&
         writeText(in.remark, joinPath(resFolder, "beizhu.txt"));
}

bool Compiler::copyTemplate(const QString& from, const QString& to) {
  if (!QFileInfo(from).isFile()) return refuse(QStringLiteral("找不到模板文件：%1").arg(from));
  const WriteResult r = copyFile(from, to);
  if (!r) return refuse(QStringLiteral("无法复制模板文件：%1 → %2\n%3").arg(from, to, r.error));
  return true;
}

// Copies the reader archive and the two templates of `t` into a book's templete folder, in
// the order of its MIDP version, the descriptor under `jadName`.
bool Compiler::copyTemplates(const TemplateChoice& t, bool midp2, const QString& tdir, const QString& jadName) {
  const QString tpl = templateFolder();
  const auto copyArchive = [&] {
    return copyTemplate(joinPath(joinPath(tpl, "classes"), t.archive), joinPath(tdir, "vizivo.zip"));
  };
  const auto copyTexts = [&] {
    return copyTemplate(joinPath(joinPath(tpl, "templete"), t.manifest), joinPath(tdir, "manifest.mf")) &&
           copyTemplate(joinPath(joinPath(tpl, "templete"), t.descriptor), joinPath(tdir, jadName));
  };
  return midp2 ? copyArchive() && copyTexts() : copyTexts() && copyArchive();
}

bool Compiler::writeManifest(const QString& templatePath, const QString& name, const QString& target) {
  QString error;
  const std::optional<QString> lines = readTemplateLines(templatePath, &error);
  if (!lines) return refuse(QStringLiteral("无法读取模板文件：%1\n%2").arg(templatePath, error));
  MarkerFiller filler(*lines);
  if (!filler.fill('~', name) || !filler.fill('~', name))
    return refuse(QStringLiteral("模板文件缺少“~”标记：%1").arg(templatePath));
  return writeText(filler.text(), target);
}

bool Compiler::writeChapter(const Piece& piece, const QString& path) {
  const WriteResult r = writeChapterFile(piece.file, piece.spill.get(), path);
  if (!r) return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(path, r.error));
  return true;
}

// Reads the text in blocks and gathers its lines into pieces, each line with its own line end
// except the file's last one; a piece is handed over once `full` says so, and at the end. The
// pieces carry the file's bytes as they stand, so no character is lost or changed, while
// counting follows the decoded text. Memory stays bounded whatever the length of a line: a
// line longer than a block is counted block by block, and a piece that grows too large goes
// on in a spill file in `spillFolder`.
bool Compiler::gatherPieces(const ListedFile& file, const QString& spillFolder, const PieceFull& full,
                            const TakePiece& take) {
  const QString path = file.shownPath();
  QString error;
  const int fd = file.openDescriptor(&error);
  if (fd < 0) return refuse(QStringLiteral("无法读取文件：%1\n%2").arg(path, error));
  error.clear();  // from here on, the first read error
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });

  QByteArray buffer(kReadBlock, Qt::Uninitialized);
  qsizetype pos = 0;  // what is not yet gathered: [pos, len) of the buffer
  qsizetype len = 0;
  bool eof = false;
  // Where the next CR and LF lie at or after pos (len when there is none in the buffer); -1
  // when not looked for since the buffer last changed.
  qsizetype nextCr = -1;
  qsizetype nextLf = -1;
  // Keeps [pos, len) and reads on behind it; false at the end of the file or on an error.
  const auto fill = [&]() -> bool {
    if (eof) return false;
    if (pos > 0) {
      std::memmove(buffer.data(), buffer.constData() + pos, size_t(len - pos));
      len -= pos;
      pos = 0;
    }
    nextCr = nextLf = -1;
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data() + len, size_t(buffer.size() - len));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = lastSystemError().error;
      if (got <= 0) {
        eof = true;
        return false;
      }
      len += got;
      return true;
    }
  };
  const auto next = [&](qsizetype& cached, char c) {
    if (cached < pos) {
      const void* hit = std::memchr(buffer.constData() + pos, c, size_t(len - pos));
      cached = hit ? static_cast<const char*>(hit) - buffer.constData() : len;
    }
    return cached;
  };

  Piece piece;
  bool begun = false;  // a line of the piece has been read, wholly or in part
  const auto hold = [&](const char* data, qsizetype size) {
    piece.file.append(data, size);
    if (piece.file.size() < kHeldPieceBytes) return true;
    QString why;
    if (!piece.spill) piece.spill = SpillFile::create(spillFolder, &why);
    if (!piece.spill) return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(spillFolder, why));
    const WriteResult r = piece.spill->append(piece.file.constData(), piece.file.size());
    if (!r) return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(piece.spill->path(), r.error));
    piece.file.resize(0);
    return true;
  };
  const auto handOver = [&] {
    piece.file += "\r\n";
    if (!take(piece)) return false;
    piece.file.resize(0);  // keeps its room for the next piece
    piece.spill.reset();
    piece.chars = 0;
    begun = false;
    return true;
  };

  fill();
  while (error.isEmpty()) {
    if (pos == len && !fill()) break;
    pumpEvents();
    const char* const base = buffer.constData();
    const char* const start = base + pos;
    const char* const end = base + len;
    const char* const hit = base + std::min(next(nextCr, '\r'), next(nextLf, '\n'));
    if (hit == end || (*hit == '\r' && hit + 1 == end && !eof)) {
      // No line end in the buffer (or a CR whose LF may come next): the line goes on. What is
      // gathered ends on a whole character, so the counts add up to the whole line's.
      const char* cut = hit;
      if (hit == end && !eof) {
        // A byte that is no lead byte ends a character; the lead bytes after it pair up.
        const char* p = end;
        while (p > start && cp936::isLeadByte(static_cast<unsigned char>(p[-1]))) --p;
        if ((end - p) % 2) --cut;
      }
      piece.chars += cp936::countChars(start, cut - start);
      begun = true;
      if (!hold(start, cut - start)) return false;
      pos = cut - base;
      if (!eof) fill();
      continue;
    }
    const qsizetype endSize = *hit == '\r' && hit + 1 < end && hit[1] == '\n' ? 2 : 1;
    const char lineEnd[2] = {hit[0], endSize == 2 ? hit[1] : '\0'};
    piece.chars += cp936::countChars(start, hit - start);
    if (!hold(start, hit - start)) return false;
    pos = hit + endSize - base;
    const bool last = pos == len && !fill();
    if (!error.isEmpty()) break;
    if (!last) {
      piece.chars += 2;
      if (!hold(lineEnd, endSize)) return false;
    }
    begun = true;
    if ((last || full(piece.chars)) && !handOver()) return false;
    if (last) break;
  }
  if (!error.isEmpty()) return refuse(QStringLiteral("无法读取文件：%1\n%2").arg(path, error));
  // The last line, without a line end.
  return !begun || handOver();
}

bool Compiler::splitIntoParts(const ListedFile& file, const QString& baseName, qint64 z,
                              const QString& resFolder, qint64& n) {
  // The parts are cut here and written on worker threads meanwhile.
  ChapterWriter writer;
  bool writerStopped = false;
  qint64 k = 1;
  const bool cut = gatherPieces(
      file, resFolder, [z](qint64 chars) { return chars >= z; },
      [&](Piece& part) {
        ChapterWriter::Job job{std::exchange(part.file, writer.spareBuffer()), part.spill,
                               joinPath(resFolder, QString::number(n) + ".txt"),
                               partLabel(baseName + QString::number(k), part.chars),
                               joinPath(resFolder, "title" + QString::number(n) + ".txt")};
        if (!writer.add(std::move(job))) return !(writerStopped = true);
        ++k;
        ++n;
        return true;
      });
  const std::optional<ChapterWriter::Failure> failed = writer.finish();
  // A refusal of the cut itself has been shown already.
  if (failed && (cut || writerStopped))
    return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(failed->path, failed->error));
  return cut && !failed;
}

bool Compiler::compileSingleBook(const CompileInput& in) {
  // Q1: double-byte characters in the names that reach the phone's file system and menu.
  const bool fileNameDbcs = cp936::containsDoubleByte(in.fileName);
  const bool menuDbcs = cp936::containsDoubleByte(in.menuName);
  if (fileNameDbcs || menuDbcs) {
    const Answer a = desktop().message(
        parent_,
        QStringLiteral("你输入的文件名或手机上显示的菜单名含有中文，在某些手机上可能会无法运行。是否继续运行？"),
        kWarning, Buttons::YesNo);
    if (a != Answer::Yes) return false;
  }
  if (in.entries.isEmpty()) {
    desktop().message(parent_, QStringLiteral("请选择txt文件所在目录，并按下刷新按钮"), kWarning);
    return false;
  }
  if (in.fileName.isEmpty() || in.author.isEmpty() || in.title.isEmpty() || in.remark.isEmpty() ||
      in.menuName.isEmpty()) {
    desktop().message(parent_, QStringLiteral("内容未填写完整"), kWarning);
    return false;
  }
  if (!isPlainName(in.fileName))
    return refuse(QStringLiteral("文件名不能含有“/”或“\\”，也不能是“.”或“..”：%1").arg(in.fileName));

  const QString work = workFolder();
  QString missing;
  if (!ensureWorkFolders(&missing)) return refuse(QStringLiteral("无法建立工作目录：%1").arg(missing));
  for (const char* sub : {"res", "bin", "templete", "classes"}) {
    const EmptyResult r = recurseTree(joinPath(work, sub), pumpEvents);
    if (!r) return refuse(QStringLiteral("无法清空工作目录：\n%1").arg(r.failed.join('\n')));
  }
  if (!checkPasswords(in)) return false;
  const QString resFolder = res(work);
  if (!writePassword(in, resFolder)) return false;

  if (in.pictures) {
    const QString tpl = templateFolder();
    for (const char* pic : {"diqiu.png", "meinv.png", "tianlan.png", "wenxin.png"})
      if (!copyTemplate(joinPath(joinPath(tpl, "res"), pic), joinPath(resFolder, pic))) return false;
  }
  if (!writeBookTexts(in.title, in, resFolder)) return false;

  const QString tdir = joinPath(work, "templete");
  if (!copyTemplates(chooseTemplates(in.midp2, in.flash, in.jsr75), in.midp2, tdir, in.fileName + ".jad"))
    return false;
  if (!writeManifest(joinPath(tdir, "manifest.mf"), in.menuName, joinPath(joinPath(work, "bin"), "manifest.mf")))
    return false;

  qint64 c = 0;
  qint64 n = 1;
  for (const ListEntry& e : in.entries) {
    if (!e.ticked) continue;
    ++c;
    const auto [fileName, baseName, file, listedSize] = resolveEntry(in, e);
    const QString path = file.shownPath();
    bool readable = false;
    QString error;
    const bool bom = hasByteOrderMark(file, &readable, &error);
    if (!readable) return refuse(QStringLiteral("无法读取文件：%1\n%2").arg(path, error));
    if (bom) {
      const Answer a = desktop().message(
          parent_,
          QStringLiteral("你选择的文件：") + path +
              QStringLiteral("不是ANSI格式编码，制作出的电子书可能无法阅读。是否继续？"),
          QStringLiteral("qelda"), Buttons::OkCancel);
      if (a != Answer::Ok) return false;
    }
    if (!in.split) {
      const QString body = joinPath(resFolder, QString::number(c) + ".txt");
      const WriteResult r = copyFile(file, body);
      if (!r) return refuse(QStringLiteral("无法复制文件：%1\n%2").arg(path, r.error));
      if (!writeText(wholeTextLabel(baseName, listedSize),
                     joinPath(resFolder, "title" + QString::number(c) + ".txt")))
        return false;
    } else if (!splitIntoParts(file, baseName, leadingNumber(in.zishu), resFolder, n)) {
      return false;
    }
  }
  if (c == 0) {
    desktop().message(parent_, QStringLiteral("未选择文件"), kWarning);
    return false;
  }
  return true;
}

bool Compiler::makePerFileBook(const QString& book, const QString& baseName, const CompileInput& in,
                               const std::function<bool(const QString&)>& writeChapters,
                               QStringList* books) {
  const QString folder = joinPath(booksFolder(), book);
  for (const char* sub : {"res", "bin", "templete"})
    if (!QDir().mkpath(joinPath(folder, sub))) return refuse(QStringLiteral("无法建立目录：%1").arg(folder));
  books->append(book);
  const QString resFolder = res(folder);
  if (!writePassword(in, resFolder) || !writeBookTexts(baseName, in, resFolder) || !writeChapters(resFolder))
    return false;
  const QString tdir = joinPath(folder, "templete");
  if (!copyTemplates(choosePerFileTemplates(in.midp2, in.flash), in.midp2, tdir, "vizivo.jad")) return false;
  return writeManifest(joinPath(tdir, "manifest.mf"), book, joinPath(joinPath(folder, "bin"), "manifest.mf"));
}

bool Compiler::compilePerFile(const CompileInput& in, QStringList* books) {
  books->clear();
  if (in.entries.isEmpty()) {
    desktop().message(parent_, QStringLiteral("请选择txt文件所在目录，并按下刷新按钮"), kWarning);
    return false;
  }
  const qint64 k = leadingNumber(in.cutSize);
  if (in.cut && k <= 0)
    return refuse(QStringLiteral("自动分割的大小必须以正整数开头（例如 50k）：%1").arg(in.cutSize));
  const auto cutInPieces = [&](qint64 size) { return in.cut && size >= 1024 && double(size) / 1024.0 >= double(k); };
  // A whole-file book's descriptor and archive are written beside the template copies in its
  // templete folder: a book named like one of them would overwrite it.
  for (const ListEntry& e : in.entries) {
    if (!e.ticked) continue;
    const TickedFile f = resolveEntry(in, e);
    if (kBookTemplateNames.contains(f.baseName) && !cutInPieces(f.file.readableSize().value_or(0)))
      return refuse(QStringLiteral("文件名与模板文件同名，不能用作书名，请改名后再编译：%1").arg(f.fileName));
  }
  QString missing;
  if (!ensureWorkFolders(&missing)) return refuse(QStringLiteral("无法建立工作目录：%1").arg(missing));
  const EmptyResult cleared = delAllBooks(booksFolder(), pumpEvents);
  if (!cleared) return refuse(QStringLiteral("无法清空目录：\n%1").arg(cleared.failed.join('\n')));
  if (!checkPasswords(in)) return false;

  QHash<QString, QString> made;  // book name -> the file it came from
  for (const ListEntry& e : in.entries) {
    if (!e.ticked) continue;
    const auto [fileName, baseName, file, listedSize] = resolveEntry(in, e);
    const QString path = file.shownPath();
    QString readError;
    const std::optional<qint64> fileSize = file.readableSize(&readError);
    if (!fileSize) return refuse(QStringLiteral("无法读取文件：%1\n%2").arg(path, readError));
    if (!isPlainName(baseName)) return refuse(QStringLiteral("文件名不能用作书名：%1").arg(fileName));
    const qint64 size = *fileSize;
    const auto checkName = [&](const QString& book) {
      if (made.contains(book))
        return refuse(QStringLiteral("书名重复：%1 和 %2 都会生成电子书“%3”，请改名后再编译")
                          .arg(made.value(book), fileName, book));
      made.insert(book, fileName);
      return true;
    };

    if (cutInPieces(size)) {
      qint64 pieceNo = 0;
      const bool cutDone = gatherPieces(
          file, booksFolder(), [k](qint64 chars) { return 2 * chars > 1024 * k; },
          [&](const Piece& piece) {
            const QString book = baseName + QString::number(++pieceNo);
            if (!checkName(book)) return false;
            const auto chapter = [&](const QString& resFolder) {
              return writeChapter(piece, joinPath(resFolder, "1.txt")) &&
                     writeText(partLabel(book, piece.chars), joinPath(resFolder, "title1.txt"));
            };
            return makePerFileBook(book, baseName, in, chapter, books);
          });
      if (!cutDone) return false;
      continue;
    }

    if (!checkName(baseName)) return false;
    const bool splitSmall = in.cut && in.split;
    const auto chapters = [&](const QString& resFolder) {
      if (splitSmall) {
        qint64 n = 1;
        return splitIntoParts(file, baseName, leadingNumber(in.zishu), resFolder, n);
      }
      const QString body = joinPath(resFolder, "1.txt");
      const WriteResult r = copyFile(file, body);
      if (!r) return refuse(QStringLiteral("无法复制文件：%1\n%2").arg(path, r.error));
      return writeText(wholeTextLabel(baseName, listedSize), joinPath(resFolder, "title1.txt"));
    };
    if (!makePerFileBook(baseName, baseName, in, chapters, books)) return false;
  }
  return true;
}

}  // namespace qelda
