#pragma once
// fenlo's compile: the ticked txt files and the book's fields become one executable e-book,
// the bytes of the reader template fenlo.bup followed by the book's text block. The book is
// built in the work file qq.bup of the writable folder and then saved where the user picks.
//
// The block is code page 936 text, every line ending in CR LF:
//   title, author, remark, "no" or "pass"+password,
//   one title per chapter, "*", characters per page,
//   one length per chapter (UTF-16 units of its body, in decimal), "*",
//   per chapter its body (its lines, each ending CR LF) and the line "§本章结束",
//   "*".
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class QWidget;

namespace qelda::ppc {

struct BookEntry {
  QString text;        // as the list shows it
  QByteArray rawName;  // the file's own name bytes; empty: the name read back from `text`
  bool ticked = false;
};

// What the compile reads of the window, taken once when it starts.
struct ExeBookInput {
  QString txtDir;  // the folder the ticked files are read from
  QList<BookEntry> entries;
  QString title;   // BookNameText
  QString author;  // ZuozheText
  QString remark;  // BeizhuText
  bool password = false;  // Check1
  QString pass1, pass2;
  QString perPage = QStringLiteral("400");  // wordNumTextBox
};

// The reader's chapter count is a 16-bit signed number.
inline constexpr int kMaxChapters = 32767;

QString templatePath();  // <program folder>/fenlo.bup
QString workFilePath();  // <writable folder>/qq.bup

// The code page 936 bytes of the end mark line, "§本章结束" CR LF.
QByteArray endMarkLine();

class ExeBookCompiler {
 public:
  // `parent` owns the message boxes.
  explicit ExeBookCompiler(QWidget* parent = nullptr) : parent_(parent) {}

  // Builds qq.bup. True when it holds the finished book. Otherwise a message has been shown
  // and qq.bup, like every other file, is as it was before.
  bool compile(const ExeBookInput& in);

  // Chapter lengths of the last finished compile, in chapter order.
  const QList<std::int64_t>& lengths() const { return lengths_; }

 private:
  bool refuse(const QString& text);

  QWidget* parent_;
  QList<std::int64_t> lengths_;
};

// The save dialog for the finished book, then the copy of qq.bup to the chosen file. Nothing
// is shown on cancel or success; a failure is reported.
void saveBookAs(QWidget* parent);

}  // namespace qelda::ppc
