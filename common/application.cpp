/*
 * Each key and mouse press, release and double-click passes through a PressScope before delivery,
 * and the scope can drop it so no widget sees it. Hide events are reported to PressScope and then
 * delivered as usual. setUpApplication sets the program's name and installs the toolkit's own
 * Chinese catalogue.
 */
#include "application.h"

#include "commandguard.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qelda {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

// The PressScope is built before the event is delivered and destroyed after QApplication::notify
// returns, so everything the event sets off runs while it exists.
bool Application::notify(QObject* receiver, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      const PressScope scope(receiver, event);
      if (scope.dropped()) return true;
      return QApplication::notify(receiver, event);
    }
    case QEvent::Hide:
      PressScope::windowHidden(receiver, event);
      break;
    default:
      break;
  }
  return QApplication::notify(receiver, event);
}

void setUpApplication(QApplication& app, const QString& name) {
  app.setApplicationName(name);
  // The translator is parented to the application so it lives as long as the application does, and
  // it is installed only when the qtbase catalogue for Chinese (China) loads from the toolkit's
  // translations folder.
  auto* translator = new QTranslator(&app);
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(translator);
}

}  // namespace qelda
