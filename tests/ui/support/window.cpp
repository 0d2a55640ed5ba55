/*
 * Carries out the fixture's verbs: opens the view on the sandbox's store, puts the main window or
 * a single screen on it, and drives it with pointer clicks and settle. The view comes before the
 * window or screen built on it and goes after them. The test writes through `other`, a connection
 * apart from the view's own.
 */
#include "window.hpp"

#include <QImage>
#include <QTest>

#include "support/pointer.hpp"

#include <cstdlib>

WindowTest::WindowTest(Theme theme) : other(std::make_unique<store::Store>(testenv::open_store(sandbox.data()))) {
  qt(theme == Theme::House);
}

// The widgets hold references to the view, so they go first. Resetting an empty pointer does
// nothing, so a second call is harmless.
void WindowTest::TearDown() {
  host.reset();
  window.reset();
  app.reset();
}

void WindowTest::open_view() {
  app = std::make_unique<ui::window::Moravel>(testenv::open_store(sandbox.data()), /*start_sync=*/false);
}

void WindowTest::open_window(int width, int height) {
  if (!app) open_view();
  window = std::make_unique<ui::window::MainWindow>(*app);
  window->resize(width, height);
  window->show();
  settle();
}

QWidget* WindowTest::open_screen(const std::function<QWidget*(ui::window::Moravel&, QWidget*)>& make, int width,
                                 int height) {
  if (!app) open_view();
  host = std::make_unique<QWidget>();
  QWidget* screen = make(*app, host.get());
  host->resize(width, height);
  screen->resize(width, height);
  host->show();
  settle();
  return screen;
}

store::Note WindowTest::add_note(std::string title, std::string body, std::string folder) {
  auto note = store::Note::create(std::move(title), std::move(body), std::move(folder));
  EXPECT_TRUE(other->save_note(note));
  return note;
}

bool WindowTest::shown(const QString& id) const {
  const QWidget* w = find(id);
  return w && w->isVisible();
}

// A failed ASSERT leaves only this function; the calling test goes on. The result of
// pointer::click can be dropped because it has already recorded any failure.
void WindowTest::click(QWidget* widget, std::optional<QPoint> at) {
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
  pointer::click(widget, at);
  settle();
}

void WindowTest::click(const QString& id) {
  QWidget* w = nullptr;
  // Looks the widget up afresh on every check, since a redraw may replace it. An empty size means
  // it has no layout yet, and so no middle to click.
  ASSERT_TRUE(settle([&] {
    w = find(id);
    return w && w->isVisible() && !w->size().isEmpty();
  })) << id.toStdString()
      << (find(id) ? " is not shown" : " does not exist");
  click(w);
}

void WindowTest::redraw() {
  app->notify();
  settle();
}

void WindowTest::resize(int width, int height) {
  for (int i = 0; i < 5 && window->width() != width; ++i) {
    window->resize(width, height);
    settle();
  }
  ASSERT_EQ(window->width(), width);
  settle();
}

std::string WindowTest::toast() const { return app->toast.shown() ? app->toast.shown()->text : ""; }

// The picture is drawn and checked on every run; the variable only decides whether it is saved.
void WindowTest::shot(const char* name) {
  settle();
  const QImage image = top()->grab().toImage();
  ASSERT_FALSE(image.isNull());
  if (const char* dir = std::getenv("MORAVEL_SHOT_DIR")) image.save(QString("%1/%2.png").arg(dir, name));
}
