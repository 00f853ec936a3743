#pragma once
// The drop window: a small window that stays above the others in the top-left corner of the
// screen. A drop opens the save window (asking mode) or, once a save asked for it, is saved at
// once under the next numbered name (automatic mode).
#include <QWidget>

class QMimeData;

namespace qelda::drag {

class DropWindow : public QWidget {
  Q_OBJECT

 public:
  explicit DropWindow(QWidget* parent = nullptr);

  // The folder and base name of automatic mode; an empty folder means asking mode.
  QString autoFolder() const { return autoFolder_; }
  QString autoName() const { return autoName_; }

  // What a drop does with its text.
  void takeText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  bool canTake(const QMimeData* data) const;
  bool acceptAsCopy(QDropEvent* event) const;
  void fitOuterSize();
  void askToSave(const QString& text);
  void saveAutomatically(const QString& text);

  QString autoFolder_;
  QString autoName_;
  bool busy_ = false;  // a drop is being handled (the save window may be open)
};

}  // namespace qelda::drag
