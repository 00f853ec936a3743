#include "exebook.h"

#include "bookbody.h"

#include "common/codepage.h"
#include "common/desktop.h"
#include "common/eventpump.h"
#include "common/listedfile.h"
#include "common/paths.h"
#include "common/replacefile.h"
#include "common/textfiles.h"
#include "common/txtlistentry.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelda::ppc {

namespace {

const QString kWarning = QStringLiteral("警告");
constexpr std::int64_t kChunk = 1 << 20;

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// An unnamed file in `folder` that disappears with its descriptor.
int openSpool(const QString& folder) {
  const QByteArray f = QFile::encodeName(folder);
  int fd = ::open(f.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  QByteArray name = f + "/.spool.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.constData());
  return fd;
}

// Appends the rest of `in` (from its current offset) to `out`; the failing side's reason.
struct CopyFailure {
  bool reading = false;
  int err = 0;
};
std::optional<CopyFailure> appendFile(int in, int out) {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
    if (n == 0) return std::nullopt;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return CopyFailure{false, errno};  // copy_file_range cannot tell which side failed
  }
  std::vector<char> buf(kChunk);
  for (;;) {
    const ssize_t got = ::read(in, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CopyFailure{true, errno};
    if (got == 0) return std::nullopt;
    if (!writeAll(out, buf.data(), got)) return CopyFailure{false, errno};
  }
}

// A text of the block; nullopt when code page 936 lacks one of its characters or it holds a
// line end, either of which would break the block's lines.
std::optional<QByteArray> blockLine(const QString& text) {
  if (text.contains('\r') || text.contains('\n')) return std::nullopt;
  qsizetype lost = 0;
  QByteArray bytes = cp936::encode(text, &lost);
  if (lost > 0) return std::nullopt;
  bytes.append("\r\n", 2);
  return bytes;
}

struct Chapter {
  QString shownName;  // the file name as the user sees it
  ListedFile file;    // null when no folder names it
};

}  // namespace

QString templatePath() { return joinPath(programFolder(), QStringLiteral("fenlo.bup")); }
QString workFilePath() { return joinPath(writableFolder(), QStringLiteral("qq.bup")); }

QByteArray endMarkLine() { return QByteArray("\xA1\xEC\xB1\xBE\xD5\xC2\xBD\xE1\xCA\xF8\r\n"); }

bool ExeBookCompiler::refuse(const QString& text) {
  desktop().message(parent_, text, kWarning, Buttons::Ok, Icon::None);
  return false;
}

bool ExeBookCompiler::compile(const ExeBookInput& in) {
  lengths_.clear();
  // Everything that can refuse the book is looked at before anything is written.
  if (in.entries.isEmpty()) return refuse(QStringLiteral("请选择txt文件所在目录，并按下刷新按钮"));
  if (in.title.isEmpty() || in.author.isEmpty() || in.remark.isEmpty())
    return refuse(QStringLiteral("内容未填写完整"));
  if (in.password) {
    if (in.pass1 != in.pass2) return refuse(QStringLiteral("密码输入错误"));
    if (in.pass1.isEmpty() || in.pass2.isEmpty()) return refuse(QStringLiteral("密码输入不完整"));
  }

  const QString tpl = templatePath();
  const QByteArray tplName = QFile::encodeName(tpl);
  struct stat st {};
  if (::stat(tplName.constData(), &st) != 0 && errno == ENOENT)
    return refuse(QStringLiteral("找不到模板文件：%1").arg(tpl));
  Fd tplFd(::open(tplName.constData(), O_RDONLY | O_CLOEXEC));
  if (!tplFd) return refuse(QStringLiteral("无法读取模板文件：%1\n%2").arg(tpl, reason(errno)));
  if (::fstat(tplFd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return refuse(QStringLiteral("无法读取模板文件：%1\n%2").arg(tpl, reason(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)));

  qsizetype ticked = 0;
  for (const BookEntry& e : in.entries) ticked += e.ticked ? 1 : 0;
  if (ticked > kMaxChapters)
    return refuse(QStringLiteral("勾选的txt文件太多：一本电子书最多%1章，现在勾选了%2个").arg(kMaxChapters).arg(ticked));

  QByteArray header;
  const struct { const char* name; const QString& text; } fields[] = {
      {"书名", in.title}, {"作者", in.author}, {"备注", in.remark}};
  for (const auto& f : fields) {
    const std::optional<QByteArray> line = blockLine(f.text);
    if (!line) return refuse(QStringLiteral("%1中含有无法保存的字符或换行").arg(QString::fromUtf8(f.name)));
    header += *line;
  }
  if (in.password) {
    const std::optional<QByteArray> line = blockLine(QStringLiteral("pass") + in.pass1);
    if (!line) return refuse(QStringLiteral("密码中含有无法保存的字符，请换一个密码"));
    header += *line;
  } else {
    header += "no\r\n";
  }
  const std::optional<QByteArray> perPage = blockLine(in.perPage);
  if (!perPage) return refuse(QStringLiteral("每页字数中含有无法保存的字符或换行"));

  QList<Chapter> chapters;
  chapters.reserve(ticked);
  for (const BookEntry& e : in.entries) {
    if (!e.ticked) continue;
    Chapter c;
    QByteArray raw = e.rawName;
    if (raw.isEmpty())
      if (const std::optional<ParsedEntry> parsed = parseEntry(e.text)) raw = QFile::encodeName(parsed->fileName);
    c.shownName = raw.isEmpty() ? e.text : decodeFileName(raw);
    // Read in the folder the box names now, by the name's own bytes; no folder, no file.
    if (!in.txtDir.isEmpty() && !raw.isEmpty()) c.file = ListedFile(in.txtDir, raw);
    const QString title = c.shownName.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)
                              ? c.shownName.left(c.shownName.size() - 4)
                              : c.shownName;
    if (title == QStringLiteral("*")) return refuse(QStringLiteral("文件名不能用作章节名：%1").arg(c.shownName));
    const std::optional<QByteArray> line = blockLine(title);
    if (!line) return refuse(QStringLiteral("章节名中含有无法保存的字符或换行：%1").arg(c.shownName));
    header += *line;
    chapters.append(c);
  }
  const auto shownPath = [&](const Chapter& c) { return joinPath(in.txtDir, c.shownName); };
  for (const Chapter& c : chapters)
    if (c.file.isNull()) return refuse(readFailure(c.shownName, reason(ENOENT)));

  // The bodies go to a spool while they are counted; the header, which needs the counts,
  // then follows the template in the new work file, and the spool after it.
  const QString work = workFilePath();
  const auto writeFailed = [&](int err) {
    return refuse(writeFailure(work, reason(err)));
  };
  const auto writeRefused = [&](const WriteResult& r) {
    return refuse(writeFailure(work, r.error));
  };
  Fd spool(openSpool(writableFolder()));
  if (!spool) return writeFailed(errno);
  std::vector<char> inBuf(kChunk);
  std::vector<char> outBuf(std::size_t(BodyConverter::room(kChunk)));
  const QByteArray endMark = endMarkLine();
  QList<std::int64_t> lengths;
  lengths.reserve(chapters.size());
  for (const Chapter& c : chapters) {
    // Opened once, as it is read: a regular file only, so that a pipe or a device put in the
    // place of a ticked file is refused instead of blocking or never ending. A failure here
    // leaves qq.bup as it was: so far only the unnamed spool holds anything.
    QString openError;
    Fd fd(c.file.openDescriptor(&openError));
    if (!fd) return refuse(readFailure(shownPath(c), openError));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    BodyConverter body;
    for (;;) {
      pumpEvents();
      const ssize_t got = ::read(fd.get(), inBuf.data(), inBuf.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return refuse(readFailure(shownPath(c), reason(errno)));
      std::int64_t n = got > 0 ? body.feed(inBuf.data(), got, outBuf.data()) : body.finish(outBuf.data());
      if (got == 0) {
        std::memcpy(outBuf.data() + n, endMark.constData(), endMark.size());
        n += endMark.size();
      }
      if (const WriteResult w = writeAll(spool.get(), outBuf.data(), n); !w) return writeRefused(w);
      if (got == 0) break;
    }
    lengths.append(body.length());
  }

  header += "*\r\n";
  header += *perPage;
  for (std::int64_t n : lengths) header += QByteArray::number(qint64(n)) + "\r\n";
  header += "*\r\n";

  FileReplacement out(work);
  if (const WriteResult w = out.open(); !w) return writeRefused(w);
  if (const auto f = appendFile(tplFd.get(), out.descriptor()))
    return f->reading ? refuse(QStringLiteral("无法读取模板文件：%1\n%2").arg(tpl, reason(f->err))) : writeFailed(f->err);
  if (const WriteResult w = out.write(header); !w) return writeRefused(w);
  if (::lseek(spool.get(), 0, SEEK_SET) != 0) return writeFailed(errno);
  if (const auto f = appendFile(spool.get(), out.descriptor())) return writeFailed(f->err);
  if (const WriteResult w = out.write("*\r\n", 3); !w) return writeRefused(w);
  if (const WriteResult w = out.commit(); !w) return writeRefused(w);
  lengths_ = lengths;
  return true;
}

void saveBookAs(QWidget* parent) {
  SaveRequest request;
  request.title = QStringLiteral("保存为exe电子书");
  request.folder = homeFolder();
  request.filter = QStringLiteral("ppc手机电子书 (*.exe)");
  request.defaultSuffix = QStringLiteral("exe");
  const QString target = desktop().saveFile(parent, request);
  if (target.isEmpty()) return;
  const auto fail = [&](const QString& text) {
    desktop().message(parent, text, kWarning, Buttons::Ok, Icon::None);
  };
  struct stat a {}, b {};
  if (::stat(QFile::encodeName(target).constData(), &a) == 0 &&
      ::stat(QFile::encodeName(templatePath()).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return fail(QStringLiteral("不能覆盖模板文件：%1").arg(target));
  const WriteResult r = copyFile(workFilePath(), target, Durability::Synced);
  if (!r) return fail(writeFailure(target, r.error));
  pumpEvents();
}

}  // namespace qelda::ppc
