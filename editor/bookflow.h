#pragma once
// The road through the book windows: the wizard's first step, the chapter window, back again,
// and the stored-book list.
#include "chapterforms.h"

class QWidget;

namespace qelda {

class BookFlow {
 public:
  BookFlow(QWidget* parent, OpenProjectBuild openBuild);

  void newBook();    // the menu item "新建电子书向导"
  void editBooks();  // the menu item "编辑"

 private:
  // Runs the first step until it is left; "上一步" shows the same window again.
  void wizard(NewForm1& first);
  // True when the chapter window was left through "上一步".
  bool chapters(const ChapterStart& start);

  QWidget* parent_;
  OpenProjectBuild openBuild_;
};

}  // namespace qelda
