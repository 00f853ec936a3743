#pragma once
// Small helpers for building windows: widgets keep the original control names as their
// object names, and each label is the buddy of the box it names, so that tests and
// accessibility clients find a box by the caption a user sees.
#include <QLabel>
#include <QString>

namespace qelda {

template <typename W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

inline QLabel* labelFor(const char* name, const QString& text, QWidget* buddy) {
  auto* label = named(new QLabel(text), name);
  label->setBuddy(buddy);
  return label;
}

}  // namespace qelda
