#pragma once
// The first step of the new-book wizard: the book's name and fields; Next makes the project.
#include "bookproject.h"
#include "common/commandguard.h"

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
  bool isBusy() const { return guard_.running(); }
  // Shown again after "上一步": Next works again.
  void reopen() { guard_.reopen(); }

 public slots:
  void next();             // NextCommand
  void reject() override;  // cancelcommand and the close box; refused while a book is removed

 protected:
  bool event(QEvent* event) override;

 private:
  NewBook input() const;
  void refuse(const QString& text);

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
  CommandGuard guard_;  // Next runs once; the window is done once it made the book
};

}  // namespace qelda
