/*
 * Drives the book windows as nested modal loops. The first wizard step and the chapter window
 * alternate for as long as the chapter window is left through Back. Editing starts from the
 * stored-book list instead of the first step.
 */
#include "bookflow.h"

#include "modal.h"
#include "openform.h"

namespace qelda {

BookFlow::BookFlow(QWidget* parent, OpenProjectBuild openBuild) : parent_(parent), openBuild_(std::move(openBuild)) {}

void BookFlow::newBook() {
  NewForm1 first(parent_);
  wizard(first);
}

void BookFlow::editBooks() {
  ChapterStart start;
  {
    OpenForm list(parent_);
    if (showModal(list) != QDialog::Accepted) return;
    start = list.chosen();
  }
  if (chapters(start)) newBook();  // nothing of the project goes back: a fresh first step
}

void BookFlow::wizard(NewForm1& first) {
  for (;;) {
    first.reopen();
    if (showModal(first) != QDialog::Accepted) return;
    first.hide();
    if (!chapters(first.created())) return;
  }
}

bool BookFlow::chapters(const ChapterStart& start) {
  NewForm2 window(start, openBuild_, parent_);
  return showModal(window) == NewForm2::Back;
}

}  // namespace qelda
