#pragma once
// Every drop into drag's windows is a copy, whatever the source proposes: the program the text
// came from keeps it (a text box proposes a move, and a moved text would be gone from there, and
// from here too once the save window is cancelled). A source that allows no copy is refused.
class QWidget;

namespace qelda::drag {

// Makes every drop into `window` and the controls it holds a copy.
void dropAsCopyInto(QWidget* window);

}  // namespace qelda::drag
