#include "compile.h"

#include "bookarchive.h"
#include "bookbuild.h"
#include "orderedwork.h"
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
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qelda {

namespace {

const QString kWarning = QStringLiteral("警告");

// The template copies in a per-file book's templete folder, without their extensions.
const QStringList kBookTemplateNames = {QStringLiteral("vizivo"), QStringLiteral("manifest")};

QString res(const QString& folder) { return joinPath(folder, "res"); }

// The writers of the compile: nullopt when done, else the message. They touch no window, so
// the workers of the per-file compile use them as the compile itself does.
std::optional<QString> writeMF(const QString& text, const QString& path) {
  const WriteResult r = saveToMF(text, path);
  if (!r) return writeFailure(path, r.error);
  return std::nullopt;
}

std::optional<QString> writeBytes(const QByteArray& bytes, const QString& path) {
  const WriteResult r = writeFile(path, bytes);
  if (!r) return writeFailure(path, r.error);
  return std::nullopt;
}

std::optional<QString> copyTemplateInto(const QString& from, const QString& to) {
  if (!QFileInfo(from).isFile()) return QStringLiteral("找不到模板文件：%1").arg(from);
  const WriteResult r = copyFile(from, to);
  if (!r) return QStringLiteral("无法复制模板文件：%1 → %2\n%3").arg(from, to, r.error);
  return std::nullopt;
}

// Copies the reader archive and the two templates of `t` from the template folder `tpl` into a
// book's templete folder, in the order of its MIDP version, the descriptor under `jadName`.
std::optional<QString> copyTemplateSet(const QString& tpl, const TemplateChoice& t, bool midp2, const QString& tdir,
                                       const QString& jadName) {
  const auto archive = [&] {
    return copyTemplateInto(joinPath(joinPath(tpl, "classes"), t.archive), joinPath(tdir, "vizivo.zip"));
  };
  const auto texts = [&]() -> std::optional<QString> {
    if (auto e = copyTemplateInto(joinPath(joinPath(tpl, "templete"), t.manifest), joinPath(tdir, "manifest.mf")))
      return e;
    return copyTemplateInto(joinPath(joinPath(tpl, "templete"), t.descriptor), joinPath(tdir, jadName));
  };
  if (midp2) {
    if (auto e = archive()) return e;
    return texts();
  }
  if (auto e = texts()) return e;
  return archive();
}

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

Compiler::Compiler(QWidget* parent) : parent_(parent), workers_(defaultBookWorkers()) {}

bool Compiler::refuse(const QString& text) {
  desktop().message(parent_, text, kWarning, Buttons::Ok, Icon::Warning);
  return false;
}

bool Compiler::writeText(const QString& text, const QString& path) {
  if (const auto e = writeMF(text, path)) return refuse(*e);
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
  if (const auto e = writeBytes(cp936::encode(in.pass1), joinPath(resFolder, "pass.txt"))) return refuse(*e);
  return true;
}

bool Compiler::writeBookTexts(const QString& title, const CompileInput& in, const QString& resFolder) {
  return writeText(title, joinPath(resFolder, "title.txt")) &&
         writeText(in.author, joinPath(resFolder, "zuozhe.txt")) &&
         writeText(in.remark, joinPath(resFolder, "beizhu.txt"));
}

bool Compiler::copyTemplate(const QString& from, const QString& to) {
  if (const auto e = copyTemplateInto(from, to)) return refuse(*e);
  return true;
}

// Copies the reader archive and the two templates of `t` into a book's templete folder.
bool Compiler::copyTemplates(const TemplateChoice& t, bool midp2, const QString& tdir, const QString& jadName) {
  if (const auto e = copyTemplateSet(templateFolder(), t, midp2, tdir, jadName)) return refuse(*e);
  return true;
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

// Reads the text in blocks and gathers its lines into pieces, each line with its own line end
// except the file's last one; a piece is handed over once `full` says so, and at the end. The
// pieces carry the file's bytes as they stand, so no character is lost or changed, while
// counting follows the decoded text. Memory stays bounded whatever the length of a line: a
// line longer than a block is counted block by block, and a piece that grows too large goes
// on in a spill file in `spillFolder`. With no spill folder the pieces are only measured: their
// bytes are not kept, and the caller reads them from the file itself.
bool Compiler::gatherPieces(const ListedFile& file, const QString& spillFolder, const PieceFull& full,
                            const TakePiece& take, const PieceTarget& target) {
  const QString path = file.shownPath();
  QString error;
  const int fd = file.openDescriptor(&error);
  if (fd < 0) return refuse(readFailure(path, error));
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
    piece.size += size;
    if (spillFolder.isEmpty()) return true;  // only measured: the caller reads the bytes itself
    piece.file.append(data, size);
    if (piece.file.size() < kHeldPieceBytes) return true;
    // A failure names the chapter file the piece was to become, not the hidden file.
    QString why;
    if (!piece.spill) piece.spill = SpillFile::create(spillFolder, &why);
    if (!piece.spill) return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(target(), why));
    const WriteResult r = piece.spill->append(piece.file.constData(), piece.file.size());
    if (!r) return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(target(), r.error));
    piece.file.resize(0);
    return true;
  };
  const auto handOver = [&] {
    piece.file += "\r\n";
    piece.size += 2;
    if (!take(piece)) return false;
    piece.file.resize(0);  // keeps its room for the next piece
    piece.spill.reset();
    piece.chars = 0;
    piece.size = 0;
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
  if (!error.isEmpty()) return refuse(readFailure(path, error));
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
      },
      [&] { return joinPath(resFolder, QString::number(n) + ".txt"); });
  const std::optional<ChapterWriter::Failure> failed = writer.finish();
  // A refusal of the cut itself has been shown already.
  if (failed && (cut || writerStopped))
    return refuse(QStringLiteral("无法写入文件：%1\n%2").arg(failed->path, failed->error));
  return cut && !failed;
}

namespace {

// Bytes of the names <n>.txt and title<n>.txt for every n from 1 to `chapters`.
qint64 chapterNameBytes(qint64 chapters) {
  qint64 total = 0;
  qint64 digits = 1;
  for (qint64 from = 1; from <= chapters; from *= 10, ++digits)
    total += (std::min(chapters, from * 10 - 1) - from + 1) * (2 * digits + 4 + 9);
  return total;
}

// The book as its archive will measure it, without the small files' own bytes: never more
// than the build finds.
BookMeasure measureBook(const ReaderArchive& reader, const QList<QByteArray>& fixedNames, qint64 chapters,
                        qint64 textBytes) {
  const auto isResource = [&](const QByteArray& name) {
    if (fixedNames.contains(name)) return true;
    QByteArray number = name.startsWith("title") ? name.mid(5) : name;
    if (!number.endsWith(".txt")) return false;
    number.chop(4);
    bool ok = false;
    const qint64 n = number.toLongLong(&ok);
    return ok && n >= 1 && n <= chapters && QByteArray::number(n) == number;
  };
  BookMeasure m;
  m.chapters = chapters;
  m.entries = 1 + fixedNames.size() + 2 * chapters;  // the manifest, the resource files
  m.bytes = reader.size + textBytes + chapterNameBytes(chapters);
  for (const QByteArray& name : fixedNames) m.bytes += 2 * name.size();
  for (const QByteArray& name : reader.names)
    if (!isResource(name)) ++m.entries;
  m.bytes += m.entries * kBookEntryOverhead;
  return m;
}

}  // namespace

namespace {
// The reader archive a book is packed into; one that cannot be read counts as its size alone
// (the build says what is wrong with it).
ReaderArchive readerOrSize(const QString& path) {
  return readReaderArchive(path).value_or(ReaderArchive{{}, QFileInfo(path).size()});
}
}  // namespace

bool Compiler::checkBookLimits(const ReaderArchive& reader, const QList<QByteArray>& fixedNames,
                               const QList<SizedText>& texts, std::optional<qint64> splitAt, const QString& book) {
  qint64 textBytes = 0;
  for (const SizedText& t : texts) textBytes += t.size;
  const auto within = [&](qint64 chapters) {
    // Each chapter of a split ends with a CR LF of its own.
    const BookMeasure m = measureBook(reader, fixedNames, chapters, textBytes + (splitAt ? 2 * chapters : 0));
    if (const std::optional<QString> beyond = bookBeyondLimits(m, book)) return refuse(*beyond);
    return true;
  };
  if (!splitAt) return within(texts.size());
  // Every chapter but a text's last holds at least max(z, 2) characters (its line end counts
  // 2), and a byte is at most 2 characters (a lone line end), at least one chapter per text
  // that is not empty: where the most chapters fit, or the fewest do not, nothing is read.
  qint64 most = 0, fewest = 0;
  for (const SizedText& t : texts) {
    if (t.size == 0) continue;
    most += std::min(t.size, 2 * t.size / std::max<qint64>(*splitAt, 2)) + 1;
    ++fewest;
  }
  if (!bookBeyondLimits(measureBook(reader, fixedNames, most, textBytes + 2 * most))) return true;
  const BookMeasure least = measureBook(reader, fixedNames, fewest, textBytes + 2 * fewest);
  if (least.entries <= kMaxBookEntries && least.bytes > kMaxBookBytes) return within(fewest);
  qint64 chapters = 0;
  for (const SizedText& t : texts) {
    const bool counted = gatherPieces(
        t.file, QString(), [z = *splitAt](qint64 chars) { return chars >= z; },
        [&chapters](Piece&) {
          ++chapters;
          return true;
        });
    if (!counted) return false;
  }
  return within(chapters);
}

bool Compiler::checkFields(const CompileInput& in, const QList<QPair<QString, QString>>& fields) {
  for (const auto& [field, value] : fields)
    if (hasControlCharacter(value)) return refuse(controlCharacterMessage(field, value));
  if (in.password && hasControlCharacter(in.pass1)) return refuse(controlCharacterMessage(QStringLiteral("密码"), {}));
  return true;
}

bool Compiler::checkTemplateFile(const QString& path) {
  if (!QFileInfo(path).isFile()) return refuse(QStringLiteral("找不到模板文件：%1").arg(path));
  return true;
}

// The templates of `t` must all be there, and the manifest template must hold both markers;
// `manifest` receives its lines.
bool Compiler::checkTemplates(const TemplateChoice& t, bool midp2, QString* manifest) {
  const QString tpl = templateFolder();
  const QString archive = joinPath(joinPath(tpl, "classes"), t.archive);
  const QString mfTemplate = joinPath(joinPath(tpl, "templete"), t.manifest);
  const QString jadTemplate = joinPath(joinPath(tpl, "templete"), t.descriptor);
  const bool present = midp2 ? checkTemplateFile(archive) && checkTemplateFile(mfTemplate) && checkTemplateFile(jadTemplate)
                             : checkTemplateFile(mfTemplate) && checkTemplateFile(jadTemplate) && checkTemplateFile(archive);
  if (!present) return false;
  QString error;
  const std::optional<QString> lines = readTemplateLines(mfTemplate, &error);
  if (!lines) return refuse(QStringLiteral("无法读取模板文件：%1\n%2").arg(mfTemplate, error));
  MarkerFiller filler(*lines);
  if (!filler.fill('~', QString()) || !filler.fill('~', QString()))
    return refuse(QStringLiteral("模板文件缺少“~”标记：%1").arg(mfTemplate));
  *manifest = *lines;
  return true;
}

bool Compiler::compileSingleBook(const CompileInput& in) {
  // Every check that can refuse comes first; only then is the working folder emptied and
  // written.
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
  if (!checkFields(in, {{QStringLiteral("文件名"), in.fileName},
                    {QStringLiteral("菜单名"), in.menuName},
                    {QStringLiteral("书名"), in.title},
                    {QStringLiteral("作者"), in.author},
                    {QStringLiteral("备注"), in.remark}}))
    return false;
  if (!checkPasswords(in)) return false;
  const QString tpl = templateFolder();
  if (in.pictures)
    for (const char* pic : {"diqiu.png", "meinv.png", "tianlan.png", "wenxin.png"})
      if (!checkTemplateFile(joinPath(joinPath(tpl, "res"), pic))) return false;
  QString manifest;
  if (!checkTemplates(chooseTemplates(in.midp2, in.flash, in.jsr75), in.midp2, &manifest)) return false;
  qint64 ticked = 0;
  QList<SizedText> texts;
  for (const ListEntry& e : in.entries) {
    if (!e.ticked) continue;
    ++ticked;
    const TickedFile f = resolveEntry(in, e);
    const QString path = f.file.shownPath();
    bool readable = false;
    QString error;
    const bool bom = hasByteOrderMark(f.file, &readable, &error);
    if (!readable) return refuse(readFailure(path, error));
    const std::optional<qint64> size = f.file.readableSize(&error);
    if (!size) return refuse(readFailure(path, error));
    texts.append({f.file, *size});
    if (bom) {
      const Answer a = desktop().message(
          parent_,
          QStringLiteral("你选择的文件：") + path +
              QStringLiteral("不是ANSI格式编码，制作出的电子书可能无法阅读。是否继续？"),
          QStringLiteral("qelda"), Buttons::OkCancel);
      if (a != Answer::Ok) return false;
    }
  }
  if (ticked == 0) {
    desktop().message(parent_, QStringLiteral("未选择文件"), kWarning);
    return false;
  }
  QList<QByteArray> resourceNames{"title.txt", "zuozhe.txt", "beizhu.txt"};
  if (in.password) resourceNames << "pass.txt";
  if (in.pictures) resourceNames << "diqiu.png" << "meinv.png" << "tianlan.png" << "wenxin.png";
  // The build adds its own files to these; counted now, the build never refuses what passed here.
  resourceNames << kSizeFile << kSingleCoverFile << kLogoFile;
  const std::optional<qint64> splitAt = in.split ? std::optional<qint64>(leadingNumber(in.zishu)) : std::nullopt;
  const ReaderArchive reader =
      readerOrSize(joinPath(joinPath(tpl, "classes"), chooseTemplates(in.midp2, in.flash, in.jsr75).archive));
  if (!checkBookLimits(reader, resourceNames, texts, splitAt, in.fileName))
    return false;

  const QString work = workFolder();
  QString missing;
  if (!ensureWorkFolders(&missing)) return refuse(QStringLiteral("无法建立工作目录：%1").arg(missing));
  for (const char* sub : {"res", "bin", "templete", "classes"}) {
    const EmptyResult r = recurseTree(joinPath(work, sub), pumpEvents);
    if (!r) return refuse(QStringLiteral("无法清空工作目录：\n%1").arg(r.failed.join('\n')));
  }
  const QString resFolder = res(work);
  if (!writePassword(in, resFolder)) return false;

  if (in.pictures) {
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

namespace {

// One per-file book to make: a whole file, a piece of a cut file (its place in the file), or a
// small file split into chapters (made on the window's thread, as the single book splits).
struct PerFileJob {
  enum Kind { Whole, Piece, Split } kind = Whole;
  QString book;
  QString baseName;
  qsizetype source = 0;  // index of the file in the compile's list of sources
  qint64 offset = 0;     // a piece: its first byte in the file,
  qint64 length = 0;     // its bytes (without the CR LF every chapter ends with)
  qint64 chars = 0;      // and its characters
};

struct PerFileSource {
  ListedFile file;
  qint64 listedSize = 0;
  qint64 size = 0;
  int fd = -1;  // open while the pieces of a cut file are made
};

struct PerFileResult {
  QString error;  // empty when the book was made
  bool folderMade = false;
};

// Everything a per-file book of this compile shares with the others, read once.
struct PerFileShared {
  QString books;
  QString templates;  // 0Vizivo
  TemplateChoice choice;
  bool midp2 = true;
  QString manifest;  // the manifest template's lines
  bool password = false;
  QByteArray pass;
  QString author, remark;
};

// Writes the piece [offset, offset + length) of a source and a CR LF as the chapter file
// `path`, a block at a time whatever the piece's length.
std::optional<QString> copyPiece(const PerFileSource& src, qint64 offset, qint64 length, const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int out = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return writeFailure(path, lastSystemError().error);
  QByteArray block(std::min<qint64>(length + 2, kReadBlock), Qt::Uninitialized);
  std::optional<QString> error;
  for (qint64 done = 0; done < length && !error;) {
    const ssize_t n = ::pread(src.fd, block.data(), size_t(std::min<qint64>(length - done, block.size())),
                              off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const QString why = n < 0 ? lastSystemError().error : QStringLiteral("文件在编译时变短了");
      error = readFailure(src.file.shownPath(), why);
    } else if (const WriteResult r = writeAll(out, block.constData(), n); !r) {
      error = writeFailure(path, r.error);
    } else {
      done += n;
    }
  }
  if (!error)
    if (const WriteResult r = writeAll(out, "\r\n", 2); !r) error = writeFailure(path, r.error);
  if (::close(out) != 0 && !error) error = writeFailure(path, lastSystemError().error);
  if (error) ::unlink(name.constData());  // whole or absent, as writeFile leaves its files
  return error;
}

// Makes one book of a per-file compile, as makePerFileBook does, without any window: it runs
// on a worker thread.
PerFileResult makeBookInFolder(const PerFileShared& s, const PerFileJob& job, const PerFileSource& src) {
  PerFileResult out;
  const auto failed = [&](const QString& e) {
    out.error = e;
    return out;
  };
  const QString folder = joinPath(s.books, job.book);
  for (const char* sub : {"res", "bin", "templete"})
    if (!QDir().mkpath(joinPath(folder, sub))) return failed(QStringLiteral("无法建立目录：%1").arg(folder));
  out.folderMade = true;
  const QString resFolder = res(folder);
  if (s.password)
    if (auto e = writeBytes(s.pass, joinPath(resFolder, "pass.txt"))) return failed(*e);
  if (auto e = writeMF(job.baseName, joinPath(resFolder, "title.txt"))) return failed(*e);
  if (auto e = writeMF(s.author, joinPath(resFolder, "zuozhe.txt"))) return failed(*e);
  if (auto e = writeMF(s.remark, joinPath(resFolder, "beizhu.txt"))) return failed(*e);
  const QString body = joinPath(resFolder, "1.txt");
  if (job.kind == PerFileJob::Piece) {
    if (auto e = copyPiece(src, job.offset, job.length, body)) return failed(*e);
    if (auto e = writeMF(partLabel(job.book, job.chars), joinPath(resFolder, "title1.txt"))) return failed(*e);
  } else {
    if (const WriteResult r = copyFile(src.file, body); !r)
      return failed(QStringLiteral("无法复制文件：%1\n%2").arg(src.file.shownPath(), r.error));
    if (auto e = writeMF(wholeTextLabel(job.baseName, src.listedSize), joinPath(resFolder, "title1.txt")))
      return failed(*e);
  }
  if (auto e = copyTemplateSet(s.templates, s.choice, s.midp2, joinPath(folder, "templete"), "vizivo.jad"))
    return failed(*e);
  MarkerFiller filler(s.manifest);
  filler.fill('~', job.book);
  filler.fill('~', job.book);
  if (auto e = writeMF(filler.text(), joinPath(joinPath(folder, "bin"), "manifest.mf"))) return failed(*e);
  return out;
}

}  // namespace

bool Compiler::compilePerFile(const CompileInput& in, QStringList* books) {
  books->clear();
  // Every check that can refuse comes first, the cut files read once to name their pieces;
  // only then is books/ emptied and written.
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
  if (!checkPasswords(in)) return false;
  if (!checkFields(in, {{QStringLiteral("作者"), in.author}, {QStringLiteral("备注"), in.remark}})) return false;

  QList<PerFileSource> sources;
  std::vector<PerFileJob> jobs;
  PerFileShared shared;
  // The templates are looked at where the first book would copy them, so the messages come
  // in the order in which the books would give them.
  const auto addJob = [&](PerFileJob job) {
    if (jobs.empty() && !checkTemplates(choosePerFileTemplates(in.midp2, in.flash), in.midp2, &shared.manifest))
      return false;
    jobs.push_back(std::move(job));
    return true;
  };
  QHash<QString, QString> made;  // book name -> the file it came from
  for (const ListEntry& e : in.entries) {
    if (!e.ticked) continue;
    // Named references, not a structured binding: the lambdas below use them, which clang
    // before 16 refuses for bindings.
    const TickedFile ticked = resolveEntry(in, e);
    const QString& fileName = ticked.fileName;
    const QString& baseName = ticked.baseName;
    const ListedFile& file = ticked.file;
    const qint64 listedSize = ticked.listedSize;
    const QString path = file.shownPath();
    QString readError;
    const std::optional<qint64> fileSize = file.readableSize(&readError);
    if (!fileSize) return refuse(readFailure(path, readError));
    if (!isPlainName(baseName)) return refuse(QStringLiteral("文件名不能用作书名：%1").arg(fileName));
    if (hasControlCharacter(fileName)) return refuse(controlCharacterMessage(QStringLiteral("文件名"), fileName));
    const qint64 size = *fileSize;
    // The file's own name: the list shows names lower-cased, so two names that differ only in
    // letter case look alike there.
    const QString ownName = file.isNull() ? fileName : file.name();
    const auto checkName = [&](const QString& book) {
      if (made.contains(book))
        return refuse(QStringLiteral("书名重复：%1 和 %2 都会生成电子书“%3”，请改名后再编译")
                          .arg(made.value(book), ownName, book));
      made.insert(book, ownName);
      return true;
    };
    const qsizetype source = sources.size();
    sources.append({file, listedSize, size});

    if (cutInPieces(size)) {
      qint64 pieceNo = 0;
      qint64 offset = 0;
      const bool cutDone = gatherPieces(
          file, QString(), [k](qint64 chars) { return 2 * chars > 1024 * k; },
          [&](const Piece& piece) {
            const QString book = baseName + QString::number(++pieceNo);
            if (!checkName(book)) return false;
            // The piece is the file's own bytes from `offset`, then a CR LF.
            const qint64 length = piece.size - 2;
            if (!addJob({PerFileJob::Piece, book, baseName, source, offset, length, piece.chars})) return false;
            offset += length;
            return true;
          });
      if (!cutDone) return false;
      continue;
    }
    if (!checkName(baseName) ||
        !addJob({in.cut && in.split ? PerFileJob::Split : PerFileJob::Whole, baseName, baseName, source}))
      return false;
  }

  // Every book must fit the archive's limits.
  if (!jobs.empty()) {
    const ReaderArchive reader =
        readerOrSize(joinPath(joinPath(templateFolder(), "classes"), choosePerFileTemplates(in.midp2, in.flash).archive));
    QList<QByteArray> resourceNames{"title.txt", "zuozhe.txt", "beizhu.txt"};
    if (in.password) resourceNames << "pass.txt";
    for (const PerFileJob& job : jobs) {
      const PerFileSource& src = sources[job.source];
      // A piece's chapter is its bytes and a CR LF.
      const qint64 size = job.kind == PerFileJob::Piece ? job.length + 2 : src.size;
      const std::optional<qint64> splitAt =
          job.kind == PerFileJob::Split ? std::optional<qint64>(leadingNumber(in.zishu)) : std::nullopt;
      if (!checkBookLimits(reader, resourceNames, {{src.file, size}}, splitAt, job.book)) return false;
    }
  }

  QString missing;
  if (!ensureWorkFolders(&missing)) return refuse(QStringLiteral("无法建立工作目录：%1").arg(missing));
  const EmptyResult cleared = delAllBooks(booksFolder(), pumpEvents);
  if (!cleared) return refuse(QStringLiteral("无法清空目录：\n%1").arg(cleared.failed.join('\n')));
  if (jobs.empty()) return true;

  shared.books = booksFolder();
  shared.templates = templateFolder();
  shared.choice = choosePerFileTemplates(in.midp2, in.flash);
  shared.midp2 = in.midp2;
  shared.password = in.password;
  shared.pass = cp936::encode(in.pass1);
  shared.author = in.author;
  shared.remark = in.remark;
  for (const PerFileJob& job : jobs) {
    PerFileSource& src = sources[job.source];
    if (job.kind != PerFileJob::Piece || src.fd >= 0) continue;
    QString error;
    src.fd = src.file.openDescriptor(&error);
    if (src.fd < 0) {
      for (PerFileSource& open : sources)
        if (open.fd >= 0) ::close(open.fd);
      return refuse(readFailure(src.file.shownPath(), error));
    }
  }

  // Each book is made on a worker; the results are taken here in list order, so the first
  // failure is reported as one book after another would report it. A small file split into
  // chapters is made here, on the window's thread.
  std::vector<PerFileResult> results(jobs.size());
  size_t stoppedAt = jobs.size();
  const bool ok = runInOrder(
      jobs.size(), workers_,
      [&](size_t i) {
        if (jobs[i].kind != PerFileJob::Split) results[i] = makeBookInFolder(shared, jobs[i], sources[jobs[i].source]);
      },
      [&](size_t i) {
        const PerFileJob& job = jobs[i];
        if (job.kind == PerFileJob::Split) {
          const ListedFile& file = sources[job.source].file;
          const auto chapters = [&](const QString& resFolder) {
            qint64 n = 1;
            return splitIntoParts(file, job.baseName, leadingNumber(in.zishu), resFolder, n);
          };
          if (makePerFileBook(job.book, job.baseName, in, chapters, books)) return true;
          stoppedAt = i;
          return false;
        }
        if (results[i].folderMade) books->append(job.book);
        if (results[i].error.isEmpty()) return true;
        stoppedAt = i;
        return refuse(results[i].error);
      },
      pumpEvents);
  for (PerFileSource& src : sources)
    if (src.fd >= 0) ::close(src.fd);
  // The books the workers made beyond the failed one go again: books/ holds what one book
  // after another would have left.
  for (size_t j = stoppedAt + 1; j < jobs.size(); ++j)
    if (results[j].folderMade) delAllBooks(joinPath(shared.books, jobs[j].book));
  return ok;
}

}  // namespace qelda
