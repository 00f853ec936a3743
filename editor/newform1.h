#pragma once
// The first step of the new-book wizard: the book's name and fields; Next makes the project.
#include "bookproject.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qelda {

// What the chapter window starts from.
struct ChapterStart {
  QString name;
  QString title;
  QStringList entries;
};

class NewForm1 : public QDialog {
  Q_OBJECT

 public:
  explicit NewForm1(QWidget* parent = nullptr);

  // The project made by the last successful Next.
  ChapterStart created() const { return created_; }
  bool isBusy() const { return busy_; }

 public slots:
  void next();             // NextCommand
  void reject() override;  // cancelcommand and the close box; refused while a book is removed

 protected:
  bool event(QEvent* event) override;

 private:
  NewBook input() const;
  bool refuse(const QString& text, bool icon = false);

  QLineEdit* name_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLineEdit* author_ = nullptr;
  QLineEdit* remark_ = nullptr;
  QCheckBox* password_ = nullptr;
  QLineEdit* pass1_ = nullptr;
  QLineEdit* pass2_ = nullptr;
  QRadioButton* midp1_ = nullptr;
  QRadioButton* midp2_ = nullptr;
  ChapterStart created_;
  bool busy_ = false;
};

}  // namespace qelda
