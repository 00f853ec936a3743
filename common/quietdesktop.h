#pragma once
// A desktop for work run without a person (the fuzz targets, the benchmarks): every box answers
// at once with its first button (OK or Yes) and is recorded; pickers are cancelled, nothing is
// opened or started.
#include "common/desktop.h"

#include <QStringList>

namespace qelda {

class QuietDesktop final : public Desktop {
 public:
  QStringList messages;  // the texts of the boxes shown

  Answer message(QWidget*, const QString& text, const QString&, Buttons buttons, Icon, Default) override {
    messages << text;
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
  }
  QString pickFolder(QWidget*, const QString&, const QString&) override { return {}; }
  QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QStringList openFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  bool openPath(const QString&) override { return true; }
  bool startProgram(const QString&, const QStringList&, const QString&) override { return true; }
};

}  // namespace qelda
