#include "dropwindow.h"

#include "copydrops.h"
#include "dragsave.h"
#include "saveform.h"

#include "common/desktop.h"
#include "common/widgets.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace qelda::drag {
namespace {

// The whole window, frame and title bar included.
constexpr QSize kOuterSize(174, 77);

}  // namespace

DropWindow::DropWindow(QWidget* parent) : QWidget(parent) {
  // A fixed frame with a close box only, above every window that is not kept on top itself.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("一拖即存"));
  setWindowIcon(glyphIcon(QStringLiteral("拖"), QColor(0x6a, 0x1b, 0x9a)));
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);
  setAcceptDrops(true);
  setFixedSize(kOuterSize);
  move(0, 0);
  dropAsCopyInto(this);
}

void DropWindow::fitOuterSize() {
  // The frame is known only once the window manager has put it on: the inside shrinks so that
  // the whole window keeps its size.
  const QSize frame = frameGeometry().size() - size();
  const QSize inside = kOuterSize - frame;
  if (inside.isValid() && inside != size()) setFixedSize(inside);
}

void DropWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fitOuterSize();
  QTimer::singleShot(0, this, &DropWindow::fitOuterSize);
}

void DropWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  fitOuterSize();
}

void DropWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics metrics(font());
  const int indent = metrics.horizontalAdvance(QStringLiteral("   "));
  // An empty line first, then the two lines of instructions.
  p.drawText(indent, metrics.lineSpacing() + metrics.ascent(), QStringLiteral("将要存储的文字"));
  p.drawText(indent, 2 * metrics.lineSpacing() + metrics.ascent(), QStringLiteral("用鼠标拖到此窗口就可以保存"));
}

bool DropWindow::canTake(const QMimeData* data) const {
  // Nothing is taken while the save window is open, nor a drag that carries no text of its
  // own: files dragged from a file manager carry their addresses, to which the desktop adds
  // the same addresses as plain text.
  if (busy_ || !data) return false;
  const QList<QUrl> urls = data->urls();
  if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) return false;
  const QStringList formats = data->formats();
  const bool plainText = std::any_of(formats.begin(), formats.end(),
                                     [](const QString& f) { return f.startsWith(QLatin1String("text/plain")); });
  return plainText && !data->text().isEmpty();
}

// The drag offers a copy only (dropAsCopyInto): a source that allows no copy never gets here.
bool DropWindow::acceptAsCopy(QDropEvent* event) const {
  if (!canTake(event->mimeData())) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

void DropWindow::dragEnterEvent(QDragEnterEvent* event) { acceptAsCopy(event); }

void DropWindow::dragMoveEvent(QDragMoveEvent* event) { acceptAsCopy(event); }

void DropWindow::dropEvent(QDropEvent* event) {
  if (!acceptAsCopy(event)) return;
  const QString text = event->mimeData()->text();
  // The drag's source waits until the drop returns: the text is handled once it has.
  busy_ = true;
  QTimer::singleShot(0, this, [this, text] {
    takeText(text);
  });
}

void DropWindow::takeText(const QString& text) {
  busy_ = true;
  activateWindow();
  if (autoFolder_.isEmpty())
    askToSave(text);
  else
    saveAutomatically(text);
  busy_ = false;
}

void DropWindow::askToSave(const QString& text) {
  // A new save window for every drop, so its boxes start from their defaults.
  QPointer<SaveForm> form = new SaveForm(text, this);
  const bool accepted = form->exec() == QDialog::Accepted;
  if (!form) return;
  // Automatic mode starts only with a save that went through.
  if (accepted && form->autoSaveTicked()) {
    autoFolder_ = form->folder();
    autoName_ = form->fileName();
  }
  delete form;
}

void DropWindow::saveAutomatically(const QString& text) {
  if (!confirmUnmappable(this, text)) return;
  const SaveResult result = saveNumbered(autoFolder_, autoName_, text);
  if (!result) {
    // Back to asking: the next drop opens the save window again.
    autoFolder_.clear();
    autoName_.clear();
    warn(this, failureMessage(result));
    return;
  }
  showSaved(this);
}

}  // namespace qelda::drag
