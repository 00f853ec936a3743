#pragma once
// What a new book starts from: the reader archive and templates of its phone version, and the
// default author and remark of the book fields.
#include <QString>

namespace qelda {

struct TemplateChoice {
  QString archive;     // in 0Vizivo/classes
  QString manifest;    // in 0Vizivo/templete
  QString descriptor;  // in 0Vizivo/templete
};

// Which reader archive and templates a book gets.
TemplateChoice chooseTemplates(bool midp2, bool flash, bool jsr75);

// The default author and remark of a new book.
QString defaultAuthor();
QString defaultRemark();

}  // namespace qelda
