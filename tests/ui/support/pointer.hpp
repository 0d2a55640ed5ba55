// The mouse as the window system drives it: every press, move and release goes to the window at a
// point, and Qt hands it to the topmost widget there, as it does under X. A widget that lies over
// the one a test means to click takes the click, and the test fails saying which one it was.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

#include <optional>

class QWidget;

namespace pointer {

// The widget that a press at `at` (in `target`'s coordinates) reaches: the topmost visible widget
// of `target`'s window there that takes mouse events, or the open pop-up's.
QWidget* topmost(QWidget* target, QPoint at);
// Whether `w` is `target` or lies inside it.
bool within(const QWidget* w, const QWidget* target);
// A widget named for a failure message: its id (or class) and those of its parents.
QString describe(const QWidget* w);

// Clicks at `at` in `target` (its centre by default) through its window. Adds a test failure and
// returns false when the press reached a widget other than `target` or one inside it.
bool click(QWidget* target, std::optional<QPoint> at = std::nullopt, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = {});
bool double_click(QWidget* target, std::optional<QPoint> at = std::nullopt);
// A press alone (the start of a drag), checked the same way.
bool press(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton);
// The pointer moved to `at` in `target`'s coordinates, with the buttons pressed so far held: a
// hover, or the middle of a drag (which goes to the widget the drag started on). `held` says
// which buttons are down instead, as when a release went to another program.
void move(QWidget* target, QPoint at, std::optional<Qt::MouseButtons> held = std::nullopt);
// The buttons let go at `at`: to the widget the press went to, wherever the point is.
void release(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton);

}  // namespace pointer
