// The window of the interface tests: a private sandbox, the test's own connection to its store,
// the window's session on that store and the one window, with the verbs the tests are written in.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "store/store.hpp"
#include "support/qt_app.hpp"
#include "testenv.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"

class WindowTest : public ::testing::Test {
 protected:
  enum class Theme { House, Plain };
  // Makes the application (with the house theme or Qt's own look) and opens `other`.
  explicit WindowTest(Theme theme = Theme::House);

 public:  // the verbs, for the lambdas of case tables too
  // Closes the window (or the screen's host), then the view; a test may call it to start again
  // in the same sandbox.
  void TearDown() override;

  // The view on the sandbox's store, its sync node off.
  void open_view();
  // The one window on the view (opened first unless it is), width × height, shown and settled.
  void open_window(int width = 1320, int height = 840);
  // In place of the window, one screen alone in a widget of its own (`host`), both width ×
  // height, shown and settled: `make` builds the screen on the view (opened first unless it is)
  // as a child of `host`. Returns the screen.
  QWidget* open_screen(const std::function<QWidget*(ui::window::Moravel&, QWidget*)>& make, int width, int height);

  // A note written through `other`; the view sees it at its next reload.
  store::Note add_note(std::string title, std::string body, std::string folder = "");

  // What the verbs below look in and grab: the screen's host when there is one, else the window.
  QWidget* top() const { return host ? host.get() : window.get(); }

  // The widget of that id (objectName) in top(); null when there is none.
  template <class T = QWidget>
  T* find(const QString& id) const {
    return top()->findChild<T*>(id);
  }
  template <class T = QWidget>
  T* find(const char* id) const {
    return find<T>(QString::fromUtf8(id));
  }
  template <class T = QWidget>
  T* find(const std::string& id) const {
    return find<T>(QString::fromStdString(id));
  }
  // Whether the widget of that id exists and is visible.
  bool shown(const QString& id) const;
  // Clicks the middle of a widget (or `at` inside it) through the window, once it is shown, then
  // settles; fails when another widget lying there takes the click. The id's widget is waited
  // for: rows are built on the redraw after a change.
  void click(QWidget* widget, std::optional<QPoint> at = std::nullopt);
  void click(const QString& id);
  // Asks every screen to redraw, then settles.
  void redraw();
  // Resizes the window until it has that width (the wide layout's minimum width may hold the
  // first resize above a narrow width), settling after each.
  void resize(int width, int height);
  // The toast's text; empty when there is none.
  std::string toast() const;
  // top() as drawn, saved as NAME.png in MORAVEL_SHOT_DIR when that is set.
  void shot(const char* name);

  testenv::Sandbox sandbox;
  std::unique_ptr<store::Store> other;  // the test's own connection to the sandbox's store
  std::unique_ptr<ui::window::Moravel> app;
  std::unique_ptr<ui::window::MainWindow> window;
  std::unique_ptr<QWidget> host;  // holds the screen of open_screen
};
