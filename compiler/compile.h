#pragma once
// The compile: turns the ticked txt files and the book fields of the main window into the
// contents of a book location (the working folder, or one books/<book> folder per file).
#include "common/bookdefaults.h"
#include "common/listedfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qelda {

class SpillFile;
struct ReaderArchive;

struct ListEntry {
  QString text;      // as the list shows it
  ListedFile file;   // the file it stands for, opened by its own name bytes
  bool ticked = false;
};

// What the compile reads of the main window, taken once when the compile starts.
struct CompileInput {
  QString txtDir;
  QList<ListEntry> entries;
  QString fileName;   // TextFileName
  QString menuName;   // PhoneMenuText
  QString title;      // BookNameText
  QString author;     // ZuozheText
  QString remark;     // BeizhuText
  bool password = false;
  QString pass1, pass2;
  bool pictures = false;  // PicCheck
  bool midp2 = true;      // Option2 (else Option1)
  bool flash = false;     // FlashCheck
  bool jsr75 = false;     // JSR75Check
  bool split = false;     // zscheck
  QString zishu = QStringLiteral("10000");
  bool cut = false;       // CheckCut (per-file mode)
  QString cutSize = QStringLiteral("50k");  // KCombox
};

// Which reader archive and templates a per-file book gets (chooseTemplates in common/).
TemplateChoice choosePerFileTemplates(bool midp2, bool flash);

// The whole number a text begins with; 0 when it begins with none.
qint64 leadingNumber(const QString& text);

// True when the file begins with a UTF-8 or UTF-16 byte-order mark. Opens read-only;
// `readable` is set false (and the answer is false) when the file cannot be read, with the
// system's reason in `error`.
bool hasByteOrderMark(const ListedFile& file, bool* readable, QString* error = nullptr);

// A ticked list entry read back. The names come from the entry, as the list shows them (lower
// case after browsing); the file is the one the entry stands for.
struct TickedFile {
  QString fileName;
  QString baseName;
  ListedFile file;
  qint64 listedSize = 0;
};
TickedFile resolveEntry(const CompileInput& in, const ListEntry& entry);

// The label of a chapter's title file.
QString wholeTextLabel(const QString& baseName, qint64 listedSize);
QString partLabel(const QString& name, qint64 characters);

class Compiler {
 public:
  // `parent` owns the message boxes; `pump` runs between lines (may be empty).
  explicit Compiler(QWidget* parent = nullptr);

  // One book in the working folder. True when it is ready for the build window.
  bool compileSingleBook(const CompileInput& in);

  // One book per ticked file (or cut piece) under books/. True when the build window
  // should open; `books` receives the book names in the order they were made.
  // The books are made on `workers()` threads and taken in list order.
  bool compilePerFile(const CompileInput& in, QStringList* books);

  unsigned workers() const { return workers_; }
  void setWorkers(unsigned n) { workers_ = n; }  // 1: one book after another

 private:
  bool refuse(const QString& text);
  bool checkPasswords(const CompileInput& in);
  // Refuses a value with a control character (it would break a manifest or descriptor line);
  // the password too when one is set.
  bool checkFields(const CompileInput& in, const QList<QPair<QString, QString>>& fields);
  bool checkTemplateFile(const QString& path);
  bool checkTemplates(const TemplateChoice& t, bool midp2, QString* manifest);
  bool writePassword(const CompileInput& in, const QString& res);
  bool writeText(const QString& text, const QString& path);
  bool writeBookTexts(const QString& title, const CompileInput& in, const QString& res);
  bool copyTemplate(const QString& from, const QString& to);
  bool copyTemplates(const TemplateChoice& t, bool midp2, const QString& tdir, const QString& jadName);
  bool writeManifest(const QString& templatePath, const QString& name, const QString& target);
  // A run of whole lines of a text, as its chapter file holds it.
  struct Piece {
    // The source's own bytes of the lines, then the CR LF every chapter ends with; of a long
    // piece, the bytes after those already in `spill`.
    QByteArray file;
    std::shared_ptr<SpillFile> spill;
    qint64 chars = 0;  // characters of the lines, a CR LF counted between them (any line end counts 2)
    qint64 size = 0;   // bytes of the whole piece, the closing CR LF included
  };
  using PieceFull = std::function<bool(qint64 chars)>;
  // May take the piece's bytes, leaving it another (empty) buffer to fill.
  using TakePiece = std::function<bool(Piece& piece)>;
  // The chapter file the piece being gathered becomes: failures of its spill file name it.
  using PieceTarget = std::function<QString()>;
  bool gatherPieces(const ListedFile& file, const QString& spillFolder, const PieceFull& full,
                    const TakePiece& take, const PieceTarget& target = {});
  // A text of a book as the limits see it: a file (the bytes of its chapters, `size`).
  struct SizedText {
    ListedFile file;
    qint64 size = 0;
  };
  // Refuses a book beyond the archive's limits: the reader archive `reader`, the resource files
  // `fixedNames` and the chapters of `texts`, each whole, or split at `splitAt` characters
  // (counted without keeping the text, and only where their sizes cannot rule the limit out).
  bool checkBookLimits(const ReaderArchive& reader, const QList<QByteArray>& fixedNames,
                       const QList<SizedText>& texts, std::optional<qint64> splitAt, const QString& book);
  bool splitIntoParts(const ListedFile& file, const QString& baseName, qint64 z, const QString& res,
                      qint64& n);
  bool makePerFileBook(const QString& book, const QString& baseName, const CompileInput& in,
                       const std::function<bool(const QString& res)>& writeChapters,
                       QStringList* books);

  QWidget* parent_;
  unsigned workers_;
};

}  // namespace qelda
