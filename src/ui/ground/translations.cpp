#include "ui/ground/translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstring>

namespace ui::inline ground {

namespace {

// Qt's French catalogue. Qt 6 asks for the file dialog's kinds of entry ("Folder", "Drive",
// "Shortcut", "Unknown") under the context "QAbstractFileIconProvider", which the catalogue on
// the machine may not have yet; it holds the same words under "QFileDialog", where Qt 5 asked
// for them, and those answer then.
class QtFrench : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    QString text = QTranslator::translate(context, source, disambiguation, n);
    if (text.isEmpty() && context && std::strcmp(context, "QAbstractFileIconProvider") == 0)
      text = QTranslator::translate("QFileDialog", source, disambiguation, n);
    return text;
  }
};

}  // namespace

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
    auto* loaded = new QtFrench(app);
    if (!loaded->load("qtbase_fr", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      delete loaded;
      return;
    }
    french = loaded;
  }
  installed = QCoreApplication::installTranslator(french);
}

}  // namespace ui::inline ground
