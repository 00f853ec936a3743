#pragma once
// Reads a code page 936 text line by line, streaming: only one buffer and one line in memory.
// A line ends at CR LF, at a lone CR or at a lone LF; the line end is not part of the line.
// A final line end does not start another line, so "a\r\n" is one line and "" none.
#include <QByteArray>
#include <QString>

#include <cstdio>

namespace qelda {

class ListedFile;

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
  void close();
  bool isOpen() const { return file_ != nullptr; }

  // Reads the next line into `line`. False at the end of the file or on a read error.
  bool readLine(QString& line);
  // Reads the next line's bytes, undecoded.
  bool readLineBytes(QByteArray& line);

  // True when no more line follows (after the last line has been read).
  bool atEnd();

  // Empty while nothing went wrong.
  QString error() const { return error_; }

 private:
  bool fill();

  std::FILE* file_ = nullptr;
  QByteArray buf_;
  qsizetype pos_ = 0;
  qsizetype len_ = 0;
  bool eof_ = false;
  QString error_;
  QString path_;
};

}  // namespace qelda
