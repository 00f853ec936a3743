#pragma once
// The save window: shows the dropped text and asks for the folder and the file name.
#include "common/commandguard.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace qelda::drag {

// Asks whether a text with characters the code page cannot hold is to be saved anyway (its
// yes writes them replaced: No is the default button and Escape answers No); true when there
// are none or the user said yes.
bool confirmUnmappable(QWidget* parent, const QString& text);

// Tells that the file was saved.
void showSaved(QWidget* parent);

class SaveForm : public QDialog {
  Q_OBJECT

 public:
  explicit SaveForm(const QString& text, QWidget* parent = nullptr);

  // The text as the box holds it now, line breaks as LF.
  QString text() const;
  QString folder() const;
  QString fileName() const;
  bool autoSaveTicked() const;

 public slots:
  void browse();
  // Saves the text; on success the window closes as accepted, otherwise it stays open.
  void save();

 private:
  QLineEdit* folder_ = nullptr;
  QLineEdit* fileName_ = nullptr;
  QCheckBox* autoSave_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  CommandGuard guard_;  // one save, and none once the window accepted
};

}  // namespace qelda::drag
