#pragma once
// The one offscreen, themed QApplication of a window benchmark.
#include <QApplication>

#include <cstdlib>

#include "ui/shell/theme.hpp"

namespace bench {

inline QApplication& offscreen_app() {
  static int argc = 1;
  static char name[] = "moravel_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never destroyed: Qt's own globals may already be gone when exit handlers run.
  static QApplication* app = new QApplication(argc, argv);
  static bool themed = (ui::theme::apply_theme(*app), true);
  (void)themed;
  return *app;
}

}  // namespace bench
