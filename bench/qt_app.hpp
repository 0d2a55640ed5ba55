#pragma once
// What the window benchmarks share: the one offscreen, themed QApplication, and a private home
// outside the real one.
#include <QApplication>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/ground/theme.hpp"

namespace bench {

inline QApplication& offscreen_app() {
  static int argc = 1;
  static char name[] = "moravel_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never destroyed: Qt's own globals may already be gone when exit handlers run.
  static QApplication* app = new QApplication(argc, argv);
  static bool themed = (ui::ground::theme::apply_theme(*app), true);
  (void)themed;
  return *app;
}

// Makes a fresh folder /tmp/moravel-{name}-XXXXXX and points HOME, the XDG folders and
// MORAVEL_DATA (root/data) inside it, with the file keychain and no desktop link; the root.
inline std::filesystem::path private_home(const std::string& name) {
  std::string tmpl = "/tmp/moravel-" + name + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  const std::filesystem::path root = tmpl;
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "home/.cache").c_str(), 1);
  ::setenv("MORAVEL_DATA", (root / "data").c_str(), 1);
  ::setenv("MORAVEL_NO_LINK", "1", 1);
  ::setenv("MORAVEL_KEYCHAIN", "file", 1);
  return root;
}

}  // namespace bench
