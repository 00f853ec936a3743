// libFuzzer entry: the line reader and the code page counts against ICU's windows-936 decoder
// on the same bytes.
//
// The input: a control byte for the way of reading, where the bytes lie (alone, or after a
// filler that puts them across the end of the reader's 1 MiB buffer or its second MiB, or at
// the end of a line longer than the buffer), the filler's pattern, a byte range (at most
// 64 KiB) and a number of characters for countChars/skipChars, a script for the mixed reading;
// the rest is the text. The file read is the filler followed by the text.
//
// Checked against ICU's reading of the whole file: the lines (CR LF, a lone CR or a lone LF
// ends one; a last line end starts no line), each line's bytes and end as they stand in the
// file, its decoded text, its character count; the pieces of readLinePiece (never larger than
// the buffer, each ending where a character starts, their counts adding up to the line's);
// atEnd after each line; a file read as opened ignores what is appended meanwhile; the counts
// and offsets of countChars and skipChars over any range.
#include "common/codepage.h"
#include "common/fuzz/fuzzinput.h"
#include "common/fuzz/icu936.h"
#include "common/fuzz/placement.h"
#include "common/linereader.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using qelda::fuzz::check;
using qelda::fuzz::IcuText;
using qelda::fuzz::kReaderBuffer;
using Line = qelda::fuzz::IcuLine;

std::string filePath() {
  const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/qelda-linereader-fuzz-" + std::to_string(::getpid()) + ".txt";
}

void writeFile(const std::string& path, const std::string& bytes, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  check(f != nullptr, "cannot write the input file");
  check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "cannot write the input file");
  std::fclose(f);
}

// countChars and skipChars over file[from, from + size) against ICU on those bytes alone.
void checkCounts(const std::string& file, std::size_t from, std::size_t size, qint64 chars) {
  const char* data = file.data() + from;
  const IcuText text = qelda::fuzz::icuDecode(data, size);
  check(std::size_t(qelda::cp936::countChars(data, qsizetype(size))) == text.size(), "countChars differs", from);
  qint64 taken = -1;
  const qsizetype offset = qelda::cp936::skipChars(data, qsizetype(size), chars, &taken);
  std::size_t expectedOffset = 0;
  qint64 expectedTaken = 0;
  if (chars > 0 && std::size_t(chars) < text.size()) {
    expectedOffset = std::size_t(text.offsets[std::size_t(chars)]);
    expectedTaken = chars;
  } else if (chars > 0) {
    expectedOffset = size;
    expectedTaken = qint64(text.size());
  }
  check(std::size_t(offset) == expectedOffset, "skipChars stops elsewhere", std::size_t(chars));
  check(taken == expectedTaken, "skipChars takes another count", std::size_t(chars));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qelda::fuzz::FuzzInput in(data, size);
  const std::uint8_t mode = in.byte();
  const std::uint8_t place = in.byte();
  const std::uint8_t pattern = in.byte();
  const std::size_t back = std::size_t(in.number(2)) % 4096;
  const std::uint64_t rangeFrom = in.number(3), rangeSize = in.number(3);
  const qint64 chars = qint64(in.number(3)) - 2;
  const std::string script = in.bytes(8);
  const std::string text = in.rest();

  // Where the text lies: alone, or after a filler ending `back` bytes before the end of the
  // buffer's first or second MiB, or after a line that is longer than the buffer.
  const std::string file = qelda::fuzz::placedFile(place, pattern, back, text);

  static IcuText decoded;
  qelda::fuzz::icuDecode(file.data(), file.size(), decoded);
  const std::vector<Line> lines = qelda::fuzz::icuLines(file, decoded);

  // Counts: over the chosen range, and over every line.
  const std::size_t from = std::size_t(rangeFrom % (file.size() + 1));
  checkCounts(file, from, std::size_t(rangeSize % (std::min<std::size_t>(file.size() - from, 1 << 16) + 1)), chars);
  for (const Line& l : lines)
    check(std::size_t(qelda::cp936::countChars(file.data() + l.from, qsizetype(l.to - l.from))) == l.unitTo - l.unitFrom,
          "a line's count differs", l.from);

  const std::string path = filePath();
  writeFile(path, file, "wb");
  const bool asOpened = (mode / 5) % 2 == 1;
  qelda::LineReader reader;
  check(asOpened ? reader.openAsOpened(QString::fromStdString(path)) : reader.open(QString::fromStdString(path)),
        "cannot open the file");
  if (asOpened) writeFile(path, "appended\r\nwhile read", "ab");  // not to be read

  const std::vector<char> starts = qelda::fuzz::characterStarts(decoded, file.size());

  std::size_t n = 0;  // lines read
  auto expectBytes = [&](QByteArrayView got) {
    check(n < lines.size(), "a line more than ICU reads", n);
    const Line& l = lines[n];
    check(got == QByteArrayView(file.data() + l.from, qsizetype(l.to - l.from)), "a line's bytes differ", n);
  };
  auto expectLine = [&](QByteArrayView got, QByteArrayView end) {
    expectBytes(got);
    const Line& l = lines[n];
    check(end == QByteArrayView(file.data() + l.to, qsizetype(l.endTo - l.to)), "a line's end differs", n);
  };
  auto expectText = [&](const QString& got) {
    check(n < lines.size(), "a line more than ICU reads", n);
    const Line& l = lines[n];
    const std::u16string_view want(decoded.units.data() + l.unitFrom, l.unitTo - l.unitFrom);
    check(std::u16string_view(reinterpret_cast<const char16_t*>(got.utf16()), std::size_t(got.size())) == want,
          "a line's text differs", n);
  };

  switch (mode % 5) {
    case 0: {
      QString line;
      for (; reader.readLine(line); ++n) expectText(line);
      break;
    }
    case 1: {
      QByteArray line;
      for (; reader.readLineBytes(line); ++n) expectBytes(line);
      break;
    }
    case 2: {
      qelda::LineSpan span;
      for (; reader.readLineSpan(span); ++n) {
        check(!span.more, "a whole line marked as going on", n);
        expectLine(span.text, span.end);
      }
      break;
    }
    case 3: {
      qelda::LineSpan piece;
      std::string joined;
      std::size_t at = 0;  // the file's byte where the next piece starts
      qsizetype count = 0;
      while (reader.readLinePiece(piece)) {
        check(std::size_t(piece.text.size()) <= kReaderBuffer, "a piece larger than the buffer", at);
        check(piece.text.isEmpty() || piece.text.data() != nullptr, "a piece without bytes", at);
        joined.append(piece.text.data(), std::size_t(piece.text.size()));
        count += qelda::cp936::countChars(piece.text);
        at += std::size_t(piece.text.size());
        if (piece.more) {
          check(piece.end.isEmpty(), "a piece that goes on has a line end", at);
          check(std::size_t(piece.text.size()) + 2 >= kReaderBuffer, "a short piece that goes on", at);
          check(starts[at], "a piece ends inside a character", at);
          continue;
        }
        check(n < lines.size(), "a line more than ICU reads", n);
        expectLine(QByteArrayView(joined.data(), qsizetype(joined.size())), piece.end);
        check(std::size_t(count) == lines[n].unitTo - lines[n].unitFrom, "the pieces' counts differ", n);
        at += std::size_t(piece.end.size());
        joined.clear();
        count = 0;
        ++n;
      }
      check(joined.empty(), "a line's last piece never came", at);
      break;
    }
    default: {
      // Whole-line reads of every kind, one after another as the script says, and atEnd.
      for (std::size_t step = 0;; ++step) {
        const unsigned op = script.empty() ? 0 : std::uint8_t(script[step % script.size()]);
        if (op % 4 == 3) {  // atEnd, then a line as a span
          check(reader.atEnd() == (n == lines.size()), "atEnd is wrong", n);
          if (n == lines.size()) break;
        }
        bool got = false;
        if (op % 4 == 0) {
          QString line;
          if ((got = reader.readLine(line))) expectText(line);
        } else if (op % 4 == 1) {
          QByteArray line;
          if ((got = reader.readLineBytes(line))) expectBytes(line);
        } else {
          qelda::LineSpan span;
          if ((got = reader.readLineSpan(span))) expectLine(span.text, span.end);
        }
        if (!got) break;
        ++n;
      }
      break;
    }
  }
  check(n == lines.size(), "fewer lines than ICU reads", n);
  check(reader.atEnd(), "not at the end after the last line", n);
  check(reader.error().isEmpty(), "a read error on a plain file", n);
  reader.close();
  ::unlink(path.c_str());
  return 0;
}
