#pragma once
// The cut tool's window: the file to cut, the folder for the parts, the characters per part
// and the parts' base name.
#include "common/commandguard.h"

#include <QWidget>

class QLineEdit;

namespace qelda::cut {

class CutWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CutWindow(QWidget* parent = nullptr);

 public slots:
  void browseFile();
  void browseFolder();
  void cut();

 private:
  QLineEdit* fileName_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLineEdit* partSize_ = nullptr;
  QLineEdit* baseName_ = nullptr;
  CommandGuard guard_;  // the cut runs once per click
  QString lastPicked_;  // the open dialog keeps the name picked before
};

}  // namespace qelda::cut
