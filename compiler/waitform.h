#pragma once
// The build window of a book project: packs the project's folder into its JAR and JAD.
#include "buildwindow.h"

namespace qelda {

class WaitForm : public BuildWindow {
  Q_OBJECT

 public:
  // The book's name and the chapter window's entries.
  WaitForm(const QString& name, const QStringList& entries, PictureSize sizeOf, QWidget* parent = nullptr);

  QString bookName() const { return name_; }

 protected:
  void runBuild() override;

 private:
  QString name_;
  QStringList entries_;
};

}  // namespace qelda
