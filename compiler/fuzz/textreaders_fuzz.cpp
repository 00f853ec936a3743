// libFuzzer entry: the programs that read a user's txt files whole, run through their real entry
// points on a fuzzed text in a temporary program folder, and what they wrote checked against
// ICU's windows-936 reading of the same bytes (common/fuzz/icu936.h):
//   0 qelda's split compile (two files, into 0temp/res): every chapter is a run of the source's
//     whole lines with their own line ends, the file's last line end left off, then CR LF;
//     they end after the first line that brings the count to the characters asked for; each
//     title file's label is twice ICU's count (a line end counts 2);
//   1 qelda's per-file compile with pieces of k KiB (books/<name><n>/res): the same, a piece
//     ending once twice its count passes k KiB; a file below the cut size is one whole book;
//   2 sorvik's cut: each part is exactly the characters ICU counts for it (a line's end 2, its
//     CR and LF halves each carrying the source's byte when it has one), then CR LF; a text of
//     no more than one part is refused and writes nothing;
//   3 zalmet's merge: the target keeps its bytes and gets each source's lines, each with CR LF,
//     then one more CR LF; the target itself listed as a source gives its text as it was then;
//   4 fenlo's compile: qq.bup is the template, the header with each chapter's length, each
//     chapter's body as ICU's reading makes it (ppcbook/fuzz/expectedbody.h) with its end mark.
// No box may be shown but the question for a file that begins with a byte-order mark.
//
// The input: the reader (above) and a bit for its variant, where the text lies (after a filler
// across the readers' 1 MiB buffers or their second MiB, after a line longer than a buffer, or
// for the split after 4 MiB, where a chapter goes on in a spill file), the filler's pattern, how
// far before the buffer's end the filler stops, the size asked for (chapter, piece or part),
// a second text (two-byte length), then the text.
#include "common/quietdesktop.h"
#include "common/fuzz/fuzzinput.h"
#include "common/fuzz/icu936.h"
#include "common/fuzz/placement.h"
#include "common/listedfile.h"
#include "common/txtlistentry.h"
#include "compiler/compile.h"
#include "ppcbook/exebook.h"
#include "ppcbook/fuzz/expectedbody.h"
#include "tools/cut/cut.h"
#include "tools/merge/merge.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qelda::fuzz::check;
using qelda::fuzz::fail;
using qelda::fuzz::IcuLine;
using qelda::fuzz::IcuText;

// A temporary program folder with small stand-ins for the templates, made once.
fs::path home() {
  static const fs::path dir = [] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/qelda-textreaders-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) fail("no temporary folder");
    ::setenv("QELDA_HOME", tmpl.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(std::getenv("QELDA_HOME")), ec);
    });
    return fs::path(tmpl);
  }();
  return dir;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  check(bool(out), "cannot write a file of the test folder");
}

std::optional<std::string> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char kTemplate[] = "fenlo reader stand-in\r\n";

void makeProgramFolder() {
  const fs::path h = home();
  for (const char* a : {"vizivo1.0.zip", "nvizivo1.0.zip", "vizivo2.0.zip", "nvizivo2.0.zip", "txtvizivo2.0.zip",
                        "lightvizivo2.0.zip"})
    writeBytes(h / "0Vizivo/classes" / a, std::string("zip:") + a);
  for (const char* t : {"manifest1.0.mf", "manifest2.0.mf", "txtmanifest2.0.mf", "vizivo1.0.jad", "vizivo2.0.jad",
                        "txtvizivo2.0.jad"})
    writeBytes(h / "0Vizivo/templete" / t, "Name: ~\r\nMIDlet-1: ~, /i.png, R\r\n");
  writeBytes(h / "fenlo.bup", kTemplate);
}

// A text as the oracle sees it: its bytes, ICU's reading, its lines.
struct Text {
  std::string name;  // a.txt, g.txt
  std::string bytes;
  IcuText decoded;
  std::vector<IcuLine> lines;
  bool mark = false;  // begins with a byte-order mark: the compile asks first

  Text(std::string n, std::string b) : name(std::move(n)), bytes(std::move(b)) {
    qelda::fuzz::icuDecode(bytes.data(), bytes.size(), decoded);
    lines = qelda::fuzz::icuLines(bytes, decoded);
    mark = bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0;
  }
  std::string base() const { return name.substr(0, name.size() - 4); }
  QString entry() const { return qelda::browsedEntry(QString::fromStdString(name), qint64(bytes.size())); }
};

// A run of whole lines: bytes [from, to) of the text and its characters, a line end inside it
// counting 2.
struct Span {
  std::size_t from, to;
  std::int64_t chars;
};

// The pieces of a text as the compile gathers them: a piece ends after a line once `full` says
// so of its count, and at the last line, whose line end it leaves off.
template <typename Full>
std::vector<Span> linePieces(const Text& t, Full full) {
  std::vector<Span> pieces;
  std::size_t from = 0;
  std::int64_t chars = 0;
  for (std::size_t i = 0; i < t.lines.size(); ++i) {
    const IcuLine& l = t.lines[i];
    const bool last = i + 1 == t.lines.size();
    chars += std::int64_t(l.unitTo - l.unitFrom) + (last ? 0 : 2);
    if (last || full(chars)) {
      pieces.push_back({from, last ? l.to : l.endTo, chars});
      from = l.endTo;
      chars = 0;
    }
  }
  return pieces;
}

// "<name> 字节:<twice the count>", as modified UTF-8.
std::string label(const std::string& name, std::int64_t number) {
  return name + " \xE5\xAD\x97\xE8\x8A\x82:" + std::to_string(number);
}

void expectFile(const fs::path& path, const std::string& want, const char* what, std::size_t at) {
  const std::optional<std::string> got = readBytes(path);
  if (!got) fail(std::string(what) + ": missing " + path.string(), at);
  if (*got == want) return;
  std::size_t same = 0;
  while (same < got->size() && same < want.size() && (*got)[same] == want[same]) ++same;
  fail(std::string(what) + ": " + path.filename().string() + " differs from byte " + std::to_string(same) + " of " +
           std::to_string(want.size()) + " (has " + std::to_string(got->size()) + ")",
       at);
}

std::string piece(const Text& t, const Span& s) { return t.bytes.substr(s.from, s.to - s.from) + "\r\n"; }

// The boxes shown: the byte-order mark question for each such text, nothing else.
void expectOnlyMarkQuestions(const qelda::QuietDesktop& desk, std::size_t marked) {
  for (const QString& m : desk.messages)
    if (!m.contains(QStringLiteral("不是ANSI格式编码"))) fail("a box: " + m.toStdString());
  check(std::size_t(desk.messages.size()) == marked, "a byte-order mark question too many or too few");
}

qelda::ListEntry listEntry(const Text& t) {
  return {t.entry(), qelda::ListedFile(QString::fromStdString((home() / "txt").string()), QByteArray::fromStdString(t.name)),
          true};
}

qelda::CompileInput compileInput(const std::vector<const Text*>& texts) {
  qelda::CompileInput in;
  in.txtDir = QString::fromStdString((home() / "txt").string());
  for (const Text* t : texts) in.entries << listEntry(*t);
  in.fileName = QStringLiteral("book");
  in.menuName = QStringLiteral("Menu");
  in.title = QStringLiteral("t");
  in.author = QStringLiteral("a");
  in.remark = QStringLiteral("r");
  return in;
}

// The largest count a text of `size` bytes can have: every byte a lone line end.
std::int64_t mostChars(std::size_t size) { return 2 * std::int64_t(size) + 2; }

void splitCompile(const Text& a, const Text& g, std::int64_t asked, qelda::QuietDesktop& desk) {
  // At least a 64th of the larger text per chapter: a few dozen chapter files, not millions.
  const std::int64_t z = std::max<std::int64_t>(asked, mostChars(std::max(a.bytes.size(), g.bytes.size())) / 64);
  qelda::CompileInput in = compileInput({&a, &g});
  in.split = true;
  in.zishu = QString::number(z);
  qelda::Compiler compiler;
  check(compiler.compileSingleBook(in), "the split compile failed");
  expectOnlyMarkQuestions(desk, std::size_t(a.mark) + std::size_t(g.mark));
  const fs::path res = home() / "0temp/res";
  int n = 1;
  for (const Text* t : {&a, &g}) {
    int k = 0;
    for (const Span& s : linePieces(*t, [z](std::int64_t chars) { return chars >= z; })) {
      ++k;
      expectFile(res / (std::to_string(n) + ".txt"), piece(*t, s), "a chapter", s.from);
      expectFile(res / ("title" + std::to_string(n) + ".txt"), label(t->base() + std::to_string(k), 2 * s.chars),
                 "a chapter's label", s.from);
      ++n;
    }
  }
  check(!fs::exists(res / (std::to_string(n) + ".txt")), "a chapter more than ICU's count gives");
}

void perFileCompile(const Text& a, std::int64_t asked, unsigned workers, qelda::QuietDesktop& desk) {
  // Pieces of k KiB, at least a 16th of the text: a few books, not thousands.
  const std::int64_t kib = std::int64_t(a.bytes.size() / 1024);
  const std::int64_t k = std::clamp<std::int64_t>(asked, std::max<std::int64_t>(1, kib / 16), std::max<std::int64_t>(1, kib));
  qelda::CompileInput in = compileInput({&a});
  in.cut = true;
  in.cutSize = QString::number(k) + "k";
  qelda::Compiler compiler;
  compiler.setWorkers(workers);
  QStringList books;
  check(compiler.compilePerFile(in, &books), "the per-file compile failed");
  expectOnlyMarkQuestions(desk, 0);
  const fs::path folder = home() / "books";
  std::size_t made = 0;
  if (a.bytes.size() < 1024 || kib < k) {
    expectFile(folder / "a/res/1.txt", a.bytes, "a whole book", 0);
    expectFile(folder / "a/res/title1.txt", label("a", std::int64_t(a.bytes.size())), "a whole book's label", 0);
    made = 1;
  } else {
    for (const Span& s : linePieces(a, [k](std::int64_t chars) { return 2 * chars > 1024 * k; })) {
      const std::string book = "a" + std::to_string(++made);
      expectFile(folder / book / "res/1.txt", piece(a, s), "a piece", s.from);
      expectFile(folder / book / "res/title1.txt", label(book, 2 * s.chars), "a piece's label", s.from);
    }
  }
  check(std::size_t(books.size()) == made, "books other than the pieces");
  check(std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator())) == made,
        "folders in books/ other than the pieces'");
}

void cut(const Text& a, std::int64_t asked, qelda::QuietDesktop& desk) {
  const std::int64_t n = std::max<std::int64_t>({1, asked, mostChars(a.bytes.size()) / 64});
  const fs::path folder = home() / "parts";
  fs::create_directory(folder);
  // Where each part ends in the source: characters in order, a line's end as its CR half (with
  // the CR byte when the source has one) and its LF half (likewise).
  std::vector<std::size_t> ends;
  std::int64_t used = 0;
  std::size_t at = 0;
  const auto take = [&](std::size_t bytes) {
    if (used == n) {
      ends.push_back(at);
      used = 0;
    }
    at += bytes;
    ++used;
  };
  for (const IcuLine& l : a.lines) {
    for (std::size_t u = l.unitFrom; u < l.unitTo; ++u) {
      const bool first = u == l.unitFrom || a.decoded.offsets[u] != a.decoded.offsets[u - 1];
      take(first ? a.decoded.sequenceEnd(u, a.bytes.size()) - std::size_t(a.decoded.offsets[u]) : 0);
    }
    const std::string_view end(a.bytes.data() + l.to, l.endTo - l.to);
    take(end.starts_with('\r') ? 1 : 0);
    take(end.ends_with('\n') ? 1 : 0);
  }
  check(at == a.bytes.size(), "the oracle's characters do not cover the text");
  const qelda::cut::CutResult r = qelda::cut::cutFile({QString::fromStdString((home() / "txt/a.txt").string()),
                                                       QString::fromStdString(folder.string()), QString::number(n),
                                                       QStringLiteral("p")});
  check(desk.messages.isEmpty(), "a box from the cut");
  if (ends.empty()) {
    check(r.outcome == qelda::cut::Outcome::TooShort, "a text of one part not refused");
    check(fs::is_empty(folder), "a refused cut wrote a file");
    return;
  }
  ends.push_back(a.bytes.size());
  check(r.outcome == qelda::cut::Outcome::Done, "the cut failed");
  check(r.parts == int(ends.size()), "the cut made another number of parts");
  std::size_t from = 0;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    expectFile(folder / ("p" + std::to_string(k + 1) + ".txt"), a.bytes.substr(from, ends[k] - from) + "\r\n",
               "a part", from);
    from = ends[k];
  }
  check(std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator())) == ends.size(),
        "files in the parts' folder other than the parts");
}

// What the merge appends for a text: its lines, each with CR LF, then CR LF.
std::string merged(const Text& t) {
  std::string out;
  out.reserve(t.bytes.size() + 2 * t.lines.size() + 2);
  for (const IcuLine& l : t.lines) out.append(t.bytes, l.from, l.to - l.from).append("\r\n");
  return out + "\r\n";
}

void merge(const Text& a, const Text& g, bool targetListed, qelda::QuietDesktop& desk) {
  // The target begins as the second text; listed, it is merged as it was when its turn came.
  const fs::path target = home() / "txt/m.txt";
  writeBytes(target, g.bytes);
  const QString txt = QString::fromStdString((home() / "txt").string());
  const qelda::merge::MergeResult r = qelda::merge::mergeFiles(
      {qelda::ListedFile(txt, "a.txt"), qelda::ListedFile(txt, targetListed ? "m.txt" : "g.txt")},
      QString::fromStdString(target.string()));
  check(desk.messages.isEmpty(), "a box from the merge");
  check(r.ok && r.merged == 2, "the merge failed");
  std::string want = g.bytes + merged(a);
  want += merged(targetListed ? Text("m.txt", want) : g);
  expectFile(target, want, "the merged file", 0);
}

void fenlo(const Text& a, const Text& g, qelda::QuietDesktop& desk) {
  qelda::ppc::ExeBookInput in;
  in.txtDir = QString::fromStdString((home() / "txt").string());
  for (const Text* t : {&a, &g}) in.entries << qelda::ppc::BookEntry{t->entry(), QByteArray::fromStdString(t->name), true};
  in.title = QStringLiteral("t");
  in.author = QStringLiteral("a");
  in.remark = QStringLiteral("r");
  qelda::ppc::ExeBookCompiler compiler;
  check(compiler.compile(in), "fenlo's compile failed");
  check(desk.messages.isEmpty(), "a box from fenlo's compile");
  std::string bodies, lengths, body;
  std::int64_t length = 0;
  QList<std::int64_t> counted;
  for (const Text* t : {&a, &g}) {
    qelda::fuzz::expectedBody(t->bytes.data(), t->bytes.size(), body, length);
    bodies += body + "\xA1\xEC\xB1\xBE\xD5\xC2\xBD\xE1\xCA\xF8\r\n";  // "§本章结束"
    lengths += std::to_string(length) + "\r\n";
    counted << length;
  }
  check(compiler.lengths() == counted, "fenlo counts other chapter lengths");
  expectFile(home() / "qq.bup",
             std::string(kTemplate) + "t\r\na\r\nr\r\nno\r\na\r\ng\r\n*\r\n400\r\n" + lengths + "*\r\n" + bodies + "*\r\n",
             "the executable book", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qelda::QuietDesktop desk;
  static const bool ready = [] {
    makeProgramFolder();
    qelda::setDesktop(&desk);
    return true;
  }();
  (void)ready;
  desk.messages.clear();
  const fs::path h = home();
  std::error_code ec;
  for (const char* old : {"0temp", "books", "parts", "txt", "qq.bup"}) fs::remove_all(h / old, ec);

  qelda::fuzz::FuzzInput in(data, size);
  const std::uint8_t mode = in.byte();
  const std::uint8_t place = in.byte();
  const std::uint8_t pattern = in.byte();
  const std::size_t back = std::size_t(in.number(2)) % 4096;
  const std::int64_t asked = std::int64_t(in.number(2));
  const std::string second = in.chunk();
  const std::string text = in.rest();

  const unsigned reader = mode % 5;
  std::string bytes;
  if (reader == 0 && place % 8 == 7)  // a chapter longer than the compile holds in memory
    bytes = qelda::fuzz::filler(pattern, (std::size_t(4) << 20) - back) + text;
  else
    bytes = qelda::fuzz::placedFile(place, pattern, back, text);
  const Text a("a.txt", std::move(bytes));
  const Text g("g.txt", second);
  writeBytes(h / "txt/a.txt", a.bytes);
  writeBytes(h / "txt/g.txt", g.bytes);

  const bool variant = (mode / 5) % 2 == 1;
  switch (reader) {
    case 0: splitCompile(a, g, asked, desk); break;
    case 1: perFileCompile(a, asked % 4096, variant ? 2 : 1, desk); break;
    case 2: cut(a, asked, desk); break;
    case 3: merge(a, g, variant, desk); break;
    default: fenlo(a, g, desk); break;
  }
  return 0;
}
