#pragma once
// Cutting a txt file into numbered parts of a fixed number of characters (UTF-16 units of the
// decoded text, line ends counted as CR LF). Part k is <folder>/<base name><k>.txt and holds
// its characters followed by CR LF in code page 936; a part is appended to an existing file.
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace qelda::cut {

// Cuts text handed over piece by piece into parts of n units, in one pass: a part is handed
// to the sink as soon as it is known that more text follows it. A part never ends between
// the two halves of a surrogate pair (it is then one unit shorter, or longer when it would
// otherwise be empty).
class PartCutter {
 public:
  using Sink = std::function<bool(QStringView part)>;
  PartCutter(qint64 n, Sink sink) : n_(n), sink_(std::move(sink)) {}

  // Takes more text; false as soon as the sink fails.
  bool add(QStringView text);
  // Hands over the rest as the last part, unless no part was cut at all (the whole text was
  // at most n units): then nothing is handed over. False when the sink fails.
  bool finish();
  int parts() const { return parts_; }

 private:
  bool handOver(QStringView part);

  qint64 n_;
  Sink sink_;
  QString pending_;  // text not handed over yet
  int parts_ = 0;
};

// The characters per part typed by the user: a whole number from 1 up, or nothing.
std::optional<qint64> parsePartSize(const QString& text);

// <folder>/<base><k>.txt, with exactly one '/' after the folder.
QString partPath(const QString& folder, const QString& base, int k);

struct CutRequest {
  QString source;    // the file to cut
  QString folder;    // where the parts go
  QString partSize;  // characters per part, as typed
  QString baseName;  // the part files' name before the number
};

enum class Outcome { Done, NoSource, NoFolder, BadPartSize, BadBaseName, Unreadable, TooShort, Unwritable };

struct CutResult {
  Outcome outcome = Outcome::Done;
  QString file;   // the file that could not be read or written
  QString error;  // the system's reason
  int parts = 0;  // part files written
};

// Checks the request, then cuts. Every refusal comes before anything is written. A source that
// is itself one of the part files is read to its end before that part is appended to it.
CutResult cutFile(const CutRequest& request);

// The message for the user; empty after a successful cut.
QString message(const CutResult& result);

}  // namespace qelda::cut
