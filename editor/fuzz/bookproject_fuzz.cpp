// libFuzzer entry: a book project folder made of fuzzed files, read as the chapter and picture
// windows read it. Nothing may crash, hang (a pipe or a folder where a file should be) or take
// memory beyond the files' size, and every list shows what the files hold, as decoders other
// than ours read them: ICU's windows-936 for the code page files, ICU's UTF-8 (after EF BB BF)
// and CESU-8 (our modified UTF-8) for the UTF-8 files, the whole text by the product's rule for
// bad sequences (readUtf8Independently).
//
// The input: a byte of folders left out (gb2312, res, jardir), then records of a slot (which
// file), a kind (bytes, folder, pipe, link to another slot, dangling link; a high bit repeats
// the bytes into a file of up to 4 MiB), a two-byte length and the bytes.
#include "common/fuzz/fuzzinput.h"
#include "common/fuzz/icu936.h"
#include "editor/bookproject.h"
#include "editor/pictures.h"

#include <QString>

#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qelda::fuzz::IcuText;

const char* const kBook = "fuzzbook";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// The files a project folder may hold, by slot.
std::vector<std::string> slotPaths() {
  std::vector<std::string> paths{"jardir/jartitle.txt"};
  for (const char* f : {"gb2312/title%d.txt", "gb2312/%d.txt", "res/title%d.txt", "res/%d.txt", "res/pic%d.txt",
                        "res/%d.png", "res/select%d.txt", "res/select%d.png"})
    for (int n = 1; n <= 3; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, f, n);
      paths.push_back(name);
    }
  return paths;
}

fs::path projectFolder() {
  static const fs::path home = [] {
    char tmpl[] = "/tmp/qelda-bookproject-fuzz-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (!dir) fail("no temporary folder");
    ::setenv("QELDA_HOME", dir, 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(std::getenv("QELDA_HOME")), ec);
    });
    return fs::path(dir);
  }();
  return home / kBook;
}

std::string at(const fs::path& folder, const std::string& name) { return (folder / name).string(); }

bool exists(const std::string& path) {  // as numbered groups see it: anything, even a dangling link
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> regularBytes(const std::string& path) {  // through links
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

std::u16string decode936(const std::string& bytes) {
  const IcuText t = qelda::fuzz::icuDecode(bytes);
  return t.units;
}

std::u16string view(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())); }

// A code page text's lines, each followed by CR LF.
std::u16string linesWithCrLf(const std::u16string& text) {
  std::u16string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    out.append(text, from, i - from);
    out += u"\r\n";
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    from = i + 1;
  }
  if (from < text.size()) {
    out.append(text, from, std::u16string::npos);
    out += u"\r\n";
  }
  return out;
}

// The text of a UTF-8 file by the product's rule, read with ICU: after EF BB BF (and a second
// EF BB BF right after it, the stated rule of readUtf8) standard UTF-8, else our modified UTF-8
// (CESU-8, whose surrogate pairs are our two three-byte halves). At every byte the converter
// reads one character; where it reads none, the byte is one U+FFFD and reading goes on at the
// next byte. Modified UTF-8 is also read where ICU refuses a well-formed bit pattern of two or
// three bytes: C0 80 (our writers' U+0000), the overlong forms the older program wrote, and
// lone surrogate halves each hold the unit their bits give.
std::u16string readUtf8Independently(const std::string& bytes) {
  const std::string mark = "\xEF\xBB\xBF";
  const bool marked = bytes.compare(0, 3, mark) == 0;
  std::size_t i = marked ? (bytes.compare(3, 3, mark) == 0 ? 6 : 3) : 0;
  static UConverter* const utf8 = [] {
    UErrorCode e = U_ZERO_ERROR;
    return ucnv_open("UTF-8", &e);
  }();
  static UConverter* const cesu8 = [] {
    UErrorCode e = U_ZERO_ERROR;
    return ucnv_open("CESU-8", &e);
  }();
  UConverter* conv = marked ? utf8 : cesu8;
  check(conv != nullptr, "no UTF-8 converter");
  std::u16string out;
  const auto u = [&](std::size_t k) { return std::uint8_t(bytes[k]); };
  while (i < bytes.size()) {
    ucnv_reset(conv);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    err = U_ZERO_ERROR;
    const char* source = bytes.data() + i;
    const UChar32 c = ucnv_getNextUChar(conv, &source, bytes.data() + bytes.size(), &err);
    if (U_SUCCESS(err)) {
      if (c > 0xFFFF) {
        out += char16_t(0xD7C0 + (c >> 10));
        out += char16_t(0xDC00 | (c & 0x3FF));
      } else {
        out += char16_t(c);
      }
      // The character's own bytes: after a lone surrogate half ICU has looked at the next byte.
      i += c < 0x80 ? 1 : c < 0x800 ? 2 : c <= 0xFFFF ? 3 : marked ? 4 : 6;
      continue;
    }
    const std::size_t left = bytes.size() - i;
    if (!marked && (u(i) & 0xE0) == 0xC0 && left >= 2 && (u(i + 1) & 0xC0) == 0x80) {
      out += char16_t((u(i) & 0x1F) << 6 | (u(i + 1) & 0x3F));
      i += 2;
    } else if (!marked && (u(i) & 0xF0) == 0xE0 && left >= 3 && (u(i + 1) & 0xC0) == 0x80 && (u(i + 2) & 0xC0) == 0x80) {
      out += char16_t((u(i) & 0x0F) << 12 | (u(i + 1) & 0x3F) << 6 | (u(i + 2) & 0x3F));
      i += 3;
    } else {
      out += u'\uFFFD';
      i += 1;
    }
  }
  return out;
}

// `shown` is what the reader gave for the file at `path`: the file's text (an empty text for a
// missing file, a folder or a pipe).
void checkUtf8(const std::string& path, const QString& shown, const std::string& what) {
  const std::optional<std::string> bytes = regularBytes(path);
  if (!bytes) {
    check(shown.isEmpty(), what + ": text from what is no file");
    return;
  }
  check(view(shown) == readUtf8Independently(*bytes), what + ": not the file's text");
}

void makeFile(const fs::path& folder, const std::vector<std::string>& names, std::size_t slot, std::uint8_t kind,
              const std::string& bytes) {
  const std::string path = at(folder, names[slot]);
  if (exists(path) || !fs::is_directory(fs::path(path).parent_path())) return;
  switch (kind % 8) {
    case 4: fs::create_directory(path); break;
    case 5: ::mkfifo(path.c_str(), 0600); break;
    case 6: fs::create_symlink(at(folder, names[(bytes.empty() ? 0 : std::uint8_t(bytes[0])) % names.size()]), path); break;
    case 7: fs::create_symlink(at(folder, "nothing/here"), path); break;
    default: {
      std::string content = bytes;
      if (kind & 0x80 && !bytes.empty())  // a large file: the bytes again and again
        while (content.size() < (std::size_t(bytes.size()) << 6) && content.size() < (std::size_t(4) << 20)) content += bytes;
      std::FILE* f = std::fopen(path.c_str(), "wb");
      check(f != nullptr, "cannot write " + path);
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path folder = projectFolder();
  static const std::vector<std::string> names = slotPaths();
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directory(folder);

  qelda::fuzz::FuzzInput in(data, size);
  const std::uint8_t missing = in.byte();
  const char* const subfolders[] = {"gb2312", "res", "jardir"};
  for (int i = 0; i < 3; ++i)
    if (!(missing & (1 << i))) fs::create_directory(folder / subfolders[i]);
  while (in.left() > 0) {
    const std::size_t slot = in.byte() % names.size();
    const std::uint8_t kind = in.byte();
    makeFile(folder, names, slot, kind, in.chunk());
  }

  const qelda::BookChapters book(QString::fromUtf8(kBook));
  const fs::path gb = folder / "gb2312", res = folder / "res";

  // The book title: the first line of jartitle.txt.
  {
    const std::optional<QString> title = book.title();
    const std::optional<std::string> bytes = regularBytes(at(folder, "jardir/jartitle.txt"));
    check(title.has_value() == bytes.has_value(), "a title from what is no file, or none from a file");
    if (bytes) {
      const std::u16string text = decode936(*bytes);
      check(view(*title) == text.substr(0, text.find_first_of(u"\r\n")), "the title is not the file's first line");
    }
  }

  // The chapter list: one entry per title file up to the first number missing; none when one of
  // them is no file.
  {
    const std::optional<QStringList> entries = book.entries();
    std::optional<std::vector<std::u16string>> expected = std::vector<std::u16string>{};
    for (int a = 1; exists(at(gb, "title" + std::to_string(a) + ".txt")); ++a) {
      const std::optional<std::string> bytes = regularBytes(at(gb, "title" + std::to_string(a) + ".txt"));
      if (!bytes) {
        expected.reset();
        break;
      }
      expected->push_back(linesWithCrLf(decode936(*bytes)));
    }
    check(entries.has_value() == expected.has_value(), "a chapter list where there is none, or none where there is");
    if (entries) {
      check(std::size_t(entries->size()) == expected->size(), "the chapter list has another length");
      for (qsizetype i = 0; i < entries->size(); ++i) {
        check(view((*entries)[i]) == (*expected)[std::size_t(i)], "a chapter entry is not its title file");
        const QString shown = qelda::shownEntry((*entries)[i]);
        check(shown.size() + ((*entries)[i].isEmpty() ? 0 : 2) == (*entries)[i].size(),
              "a shown entry lost more or less than its CR LF");
      }
    }
  }

  // Each chapter's body: its lines with CR LF between them.
  for (int n = 1; n <= 3; ++n) {
    const std::optional<QString> body = book.body(n);
    const std::optional<std::string> bytes = regularBytes(at(gb, std::to_string(n) + ".txt"));
    check(body.has_value() == bytes.has_value(), "a body from what is no file, or none from a file");
    if (!body) continue;
    std::u16string expected = linesWithCrLf(decode936(*bytes));
    if (expected.size() >= 2) expected.resize(expected.size() - 2);
    check(view(*body) == expected, "a chapter's body is not its file");
  }

  // The picture window: chapter labels, both picture lists, a chapter's text and its paragraphs.
  {
    const QString resFolder = QString::fromStdString(res.string());
    const QStringList labels = qelda::workChapterLabels(resFolder);
    int k = 1;
    for (; exists(at(res, "title" + std::to_string(k) + ".txt")); ++k) {
      check(k <= labels.size(), "a chapter label missing");
      checkUtf8(at(res, "title" + std::to_string(k) + ".txt"), labels[k - 1], "a chapter label");
    }
    check(labels.size() == k - 1, "chapter labels beyond the first missing number");

    for (const auto kind : {qelda::PictureKind::Illustration, qelda::PictureKind::Background}) {
      const bool ill = kind == qelda::PictureKind::Illustration;
      const QList<qelda::PictureRow> rows = qelda::listPictures(resFolder, kind);
      int n = 1;
      for (; exists(at(res, (ill ? "" : "select") + std::to_string(n) + ".png")); ++n) {
        check(n <= rows.size(), "a picture row missing");
        const qelda::PictureRow& row = rows[n - 1];
        check(row.name == QString::number(n) + ".png", "a picture row named otherwise");
        const std::string notePath = at(res, (ill ? "pic" : "select") + std::to_string(n) + ".txt");
        // The row shows the note (a final zero left out): an illustration's split at its first "*".
        const QString read = qelda::readUtf8(QString::fromStdString(notePath));
        const QString held = read.endsWith(QChar(0)) ? read.chopped(1) : read;
        const qsizetype star = ill ? held.indexOf('*') : -1;
        check(row.chapter == (star < 0 ? QString() : held.left(star)), "a picture row's chapter is not its note's");
        check(row.description == (star < 0 ? held : held.mid(star + 1)), "a picture row's text is not its note's");
        checkUtf8(notePath, read, "a picture note");
      }
      check(rows.size() == n - 1, "picture rows beyond the first missing number");
    }

    for (int c = 1; c <= 3; ++c) {
      const std::string path = at(res, std::to_string(c) + ".txt");
      const QString text = qelda::readCodePageText(QString::fromStdString(path));
      const std::optional<std::string> bytes = regularBytes(path);
      check(view(text) == (bytes ? decode936(*bytes) : std::u16string()), "a chapter's text is not its file");
      const QList<qint64> starts = qelda::paragraphStarts(text);
      check(!starts.isEmpty() && starts[0] == 0, "paragraphs start elsewhere than at 0");
      for (qsizetype i = 1; i < starts.size(); ++i) {
        check(starts[i] > starts[i - 1] && starts[i] <= text.size(), "paragraph starts out of order");
        const char16_t before = text[starts[i] - 1].unicode();
        check(before == u'\r' || before == u'\n' || before == 0x2029 || before == 0xFDD0 || before == 0xFDD1,
              "a paragraph starting after no paragraph end");
      }
    }
  }

  fs::remove_all(folder, ec);
  return 0;
}
