#include "ui/shell/translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace ui::app {

void apply_qt_language(bool english) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // One catalogue for the life of the application, owned by it, installed at most once.
  static QPointer<QTranslator> french;
  static bool installed = false;
  if (english) {
    if (french && installed) QCoreApplication::removeTranslator(french);
    installed = false;
    return;
  }
  if (installed && french) return;
  if (!french) {
    auto* loaded = new QTranslator(app);
    if (!loaded->load("qtbase_fr", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      delete loaded;
      return;
    }
    french = loaded;
  }
  installed = QCoreApplication::installTranslator(french);
}

}  // namespace ui::app
