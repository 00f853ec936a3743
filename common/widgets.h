#pragma once
// Small helpers for building windows: widgets keep the original control names as their
// object names, and each label is the buddy of the box it names, so that tests and
// accessibility clients find a box by the caption a user sees.
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRect>
#include <QScreen>
#include <QString>

#include <initializer_list>

namespace qelda {

template <typename W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The multi-line text box of every window. Tab and Shift+Tab move the focus to the next and the
// previous control, as in every other box, so that a keyboard user leaves the box and reaches the
// window's buttons; the text never holds a typed tab. Pasting from an empty clipboard (nothing
// copied since the desktop started) crashes the toolkit's own box on X11; here it inserts nothing
// instead.
class TextBox : public QPlainTextEdit {
 public:
  explicit TextBox(QWidget* parent = nullptr) : QPlainTextEdit(parent) { setTabChangesFocus(true); }
  explicit TextBox(const QString& text, QWidget* parent = nullptr) : QPlainTextEdit(text, parent) {
    setTabChangesFocus(true);
  }

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    return source && source->hasText() && QPlainTextEdit::canInsertFromMimeData(source);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (source && source->hasText()) QPlainTextEdit::insertFromMimeData(source);
  }
};

inline QLabel* labelFor(const char* name, const QString& text, QWidget* buddy) {
  auto* label = named(new QLabel(text), name);
  label->setBuddy(buddy);
  return label;
}

// A place given in twips, as the windows were drawn: 15 twips make a pixel at 96 dpi.
inline QRect twips(int left, int top, int width, int height) {
  return QRect(left / 15, top / 15, width / 15, height / 15);
}

// A place in twips with every figure first multiplied by `scale`.
inline QRect scaledTwips(double scale, int left, int top, int width, int height) {
  return twips(int(left * scale), int(top * scale), int(width * scale), int(height * scale));
}

// A small window icon: one character in white on a rounded square of the given colour.
inline QIcon glyphIcon(const QString& glyph, const QColor& background) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(background);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPixelSize(20);
  p.setFont(font);
  p.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
  return QIcon(pixmap);
}

// The frame, name, title, icon and 12-pixel text of a tool's main window.
inline void setUpToolWindow(QWidget* window, const QString& title, const QString& glyph, const QColor& colour) {
  window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->setObjectName(QStringLiteral("Form1"));
  window->setWindowTitle(title);
  window->setWindowIcon(glyphIcon(glyph, colour));
  QFont font = window->font();
  font.setPixelSize(12);
  window->setFont(font);
}

}  // namespace qelda

namespace qelda {

// Keeps a window centred on its screen each time it is shown.
class CentreOnShow : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (QScreen* s = w->screen()) {
        QRect g = w->frameGeometry();
        g.moveCenter(s->availableGeometry().center());
        w->move(g.topLeft());
      }
    }
    return false;
  }
};

// A dialog with a fixed border, no minimise or maximise box, centred on the screen, its size
// fixed to what its layout needs. Call once the layout is filled.
inline void fixDialog(QWidget* dialog, const char* name, const QString& title) {
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setWindowTitle(title);
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  if (dialog->layout()) dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
  dialog->installEventFilter(new CentreOnShow(dialog));
}

// A label on a white band, as the windows' headings.
// A row of buttons pushed to the right, in the order given.
inline QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

inline QLabel* bandLabel(const char* name, const QString& text) {
  auto* label = named(new QLabel(text), name);
  label->setWordWrap(true);
  label->setAutoFillBackground(true);
  label->setStyleSheet(QStringLiteral("QLabel { background: white; padding: 8px; }"));
  return label;
}

}  // namespace qelda
