#include "qt_app.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include "ui/shell/theme.hpp"

QApplication& qt(bool themed) {
  static int argc = 1;
  static char name[] = "moravel_ui_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals may already be gone when exit handlers run.
  static QApplication* app = new QApplication(argc, argv);
  static bool theme_applied = false;
  if (themed && !theme_applied) {
    ui::theme::apply_theme(*app);
    theme_applied = true;
  }
  return *app;
}

std::string png_bytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}
