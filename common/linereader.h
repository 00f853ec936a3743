#pragma once
// Reads a code page 936 text line by line, streaming: only one buffer and one line in memory.
// A line ends at CR LF, at a lone CR or at a lone LF; the line end is not part of the line.
// A final line end does not start another line, so "a\r\n" is one line and "" none.
// readLinePiece hands a line longer than the buffer over in pieces, so that memory stays
// bounded whatever the line length.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdio>

namespace qelda {

class ListedFile;

// One line as it stands in the file: its bytes and the bytes that ended it (CR LF, CR or LF;
// none for a last line without a line end). Both point into the reader's buffer and stay valid
// until the reader is used again.
struct LineSpan {
  QByteArrayView text;
  QByteArrayView end;
  // The line goes on in the next span (only from readLinePiece): `end` is then empty.
  bool more = false;
};

class LineReader {
 public:
  LineReader() = default;
  explicit LineReader(const QString& path) { open(path); }
  explicit LineReader(const ListedFile& file) { open(file); }
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens the file read-only. False when it cannot be opened (see error()).
  bool open(const QString& path);
  // Opens a listed file by its own name bytes.
  bool open(const ListedFile& file);
  // As open(), but a regular file is read only up to the size it had when opened: what is
  // appended to it meanwhile (the file being one of the caller's own outputs) is not read.
  bool openAsOpened(const QString& path);
  bool openAsOpened(const ListedFile& file);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // Reads the next line into `line`. False at the end of the file or on a read error.
  bool readLine(QString& line);
  // Reads the next line's bytes, undecoded.
  bool readLineBytes(QByteArray& line);
  // Reads the next line as it stands, line end included (see LineSpan).
  bool readLineSpan(LineSpan& line);
  // Reads the next piece of a line: the whole line when it fits the buffer, else pieces of
  // about the buffer's size, each ending between two characters, the last with `more` false
  // and the line's end. Pieces joined give the line's bytes; counting the characters of each
  // piece gives the line's count. The buffer never grows.
  bool readLinePiece(LineSpan& piece);

  // True when no more line follows (after the last line has been read).
  bool atEnd();

  // Empty while nothing went wrong.
  QString error() const { return error_; }

 private:
  bool fill();
  bool openFile(const ListedFile& file, bool asOpened);

  std::FILE* file_ = nullptr;
  QByteArray buf_;
  qsizetype pos_ = 0;
  qsizetype len_ = 0;
  bool eof_ = false;
  qint64 left_ = -1;  // bytes still to read when bounded, else -1
  QString error_;
  QString path_;
};

}  // namespace qelda
