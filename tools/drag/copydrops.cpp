#include "copydrops.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

namespace qelda::drag {
namespace {

// Hands the control the same drag offering a copy only, so that whatever it does with the
// action proposed to it (a text box takes it as it comes) makes a copy, and gives its answer
// back to the window system as a copy.
class CopyDrops : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const Qt::DropActions possible = drop->possibleActions();
    if (!possible.testFlag(Qt::CopyAction)) {
      drop->ignore();
      return true;
    }
    if (possible == Qt::CopyAction) return false;
    const QPoint at = drop->position().toPoint();
    bool accepted = false;
    if (type == QEvent::DragEnter) {
      QDragEnterEvent copy(at, Qt::CopyAction, drop->mimeData(), drop->buttons(), drop->modifiers());
      QCoreApplication::sendEvent(watched, &copy);
      accepted = copy.isAccepted();
    } else if (type == QEvent::DragMove) {
      QDragMoveEvent copy(at, Qt::CopyAction, drop->mimeData(), drop->buttons(), drop->modifiers());
      QCoreApplication::sendEvent(watched, &copy);
      accepted = copy.isAccepted();
    } else {
      QDropEvent copy(drop->position(), Qt::CopyAction, drop->mimeData(), drop->buttons(), drop->modifiers());
      QCoreApplication::sendEvent(watched, &copy);
      accepted = copy.isAccepted();
    }
    drop->setDropAction(Qt::CopyAction);
    drop->setAccepted(accepted);
    return true;
  }
};

}  // namespace

void dropAsCopyInto(QWidget* window) {
  auto* filter = new CopyDrops(window);
  window->installEventFilter(filter);
  for (QWidget* control : window->findChildren<QWidget*>()) control->installEventFilter(filter);
}

}  // namespace qelda::drag
