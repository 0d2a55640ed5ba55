/*
 * Turns a point inside a widget into mouse events for that widget's top-level window, so that Qt's
 * own routing picks the receiver. press, click and double_click work out one Spot, watch with a
 * FirstReceiver while the events go out, and let check compare the first widget reached with the
 * target; move and release send without that check. The calls share QTest's button state and
 * clock, so a button left down by press is still held in the next move, until a release clears it.
 */
#include "pointer.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace pointer {
namespace {

// Keeps the first widget that a mouse press reaches (later ones are the parents it propagates to).
class FirstReceiver : public QObject {
 public:
  FirstReceiver() { qApp->installEventFilter(this); }
  ~FirstReceiver() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    const auto type = e->type();
    // The press passes through the native window object first; the cast skips it, since it is no
    // QWidget. Both types count because Qt turns a quick second press into a double click.
    if (!got && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick))
      if (auto* w = qobject_cast<QWidget*>(o)) got = w;
    return false;
  }
  // Goes null when the press deletes its receiver, so check never reads a dead widget.
  QPointer<QWidget> got;
};

struct Spot {
  QPointer<QWindow> window;
  QPointF local, global;
};

// A target at (10, 20) in its window with `at` (5, 5) gives local (15, 25); global adds the
// window's place on the screen.
Spot spot_of(QWidget* target, QPoint at) {
  QWidget* top = target->window();
  const QPoint in_top = target->mapTo(top, at);
  return {top->windowHandle(), QPointF(in_top), QPointF(target->mapToGlobal(at))};
}

// One event to the window, stamped later than the one before.
void send(const Spot& s, Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers modifiers, int gap = 1) {
  QTest::lastMouseTimestamp += gap;
  // The button state changes before the event goes out, so a press lists its own button as held
  // and a release no longer does. It changes even when the window is gone, which keeps presses and
  // releases balanced.
  auto& held = QTestPrivate::qtestMouseButtons;
  if (type == QEvent::MouseButtonPress) held.setFlag(button, true);
  if (type == QEvent::MouseButtonRelease) held.setFlag(button, false);
  if (!s.window) return;
  qt_handleMouseEvent(s.window, s.local, s.global, held, type == QEvent::MouseMove ? Qt::NoButton : button, type,
                      modifiers, QTest::lastMouseTimestamp);
}

bool check(QWidget* target, QPoint at, const QWidget* got, const char* what) {
  if (got && within(got, target)) return true;
  ADD_FAILURE() << what << " at (" << at.x() << ", " << at.y() << ") of " << describe(target).toStdString()
                << " reached " << (got ? describe(got).toStdString() : std::string("no widget"))
                << (got ? ", which lies over it" : "");
  return false;
}

// Whether the press can go at all: the widget is shown in a window.
bool reachable(QWidget* target) {
  if (!target) {
    ADD_FAILURE() << "no widget to click";
    return false;
  }
  if (!target->isVisible()) {
    ADD_FAILURE() << describe(target).toStdString() << " is not shown";
    return false;
  }
  return true;
}

}  // namespace

bool within(const QWidget* w, const QWidget* target) {
  for (; w; w = w->parentWidget())
    if (w == target) return true;
  return false;
}

// Gives at most four names, innermost first, such as 'ok < row < list < page'.
QString describe(const QWidget* w) {
  QStringList names;
  for (; w; w = w->parentWidget()) {
    names << (w->objectName().isEmpty() ? QString::fromUtf8(w->metaObject()->className()) : w->objectName());
    if (names.size() == 4) break;
  }
  return "'" + names.join(" < ") + "'";
}

QWidget* topmost(QWidget* target, QPoint at) {
  QWidget* top = target->window();
  if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != top) return popup;
  const QPoint in_top = target->mapTo(top, at);
  // childAt gives null where no child lies, and then the window itself takes the press.
  QWidget* w = top->childAt(in_top);
  return w ? w : top;
}

bool press(QWidget* target, QPoint at, Qt::MouseButton button) {
  if (!reachable(target)) return false;
  // The press may run a handler that deletes the target; the guard turns that into null.
  const QPointer<QWidget> guard(target);
  const Spot s = spot_of(target, at);
  FirstReceiver first;
  send(s, button, QEvent::MouseButtonPress, {});
  return check(guard ? guard.data() : nullptr, at, first.got, "a press");
}

void move(QWidget* target, QPoint at, std::optional<Qt::MouseButtons> held) {
  if (!reachable(target)) return;
  if (held) QTestPrivate::qtestMouseButtons = *held;
  send(spot_of(target, at), Qt::NoButton, QEvent::MouseMove, {});
}

// Unlike press, asks only for a non-null target, so a drag can end over a widget that has been
// hidden.
void release(QWidget* target, QPoint at, Qt::MouseButton button) {
  if (!target) {
    ADD_FAILURE() << "no widget to release the button over";
    return;
  }
  send(spot_of(target, at), button, QEvent::MouseButtonRelease, {});
  // The next press starts a click of its own, never the second half of a double click.
  QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
}

bool click(QWidget* target, std::optional<QPoint> at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  if (!reachable(target)) return false;
  // The centre is in whole pixels: (49, 19) for a widget of 100 × 40.
  const QPoint p = at.value_or(target->rect().center());
  const QPointer<QWidget> guard(target);
  const Spot s = spot_of(target, p);
  bool reached = false;
  {
    FirstReceiver first;
    send(s, button, QEvent::MouseButtonPress, modifiers);
    reached = check(guard ? guard.data() : nullptr, p, first.got, "a click");
  }
  // The release goes where the press went, even when that widget moved or went away meanwhile.
  send(s, button, QEvent::MouseButtonRelease, modifiers);
  QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
  return reached;
}

bool double_click(QWidget* target, std::optional<QPoint> at) {
  if (!reachable(target)) return false;
  const QPoint p = at.value_or(target->rect().center());
  const QPointer<QWidget> guard(target);
  const Spot s = spot_of(target, p);
  FirstReceiver first;
  // The four events are 1 ms apart, well inside the double-click interval, so Qt makes the second
  // press a double click. The first press decides the check.
  send(s, Qt::LeftButton, QEvent::MouseButtonPress, {});
  send(s, Qt::LeftButton, QEvent::MouseButtonRelease, {});
  send(s, Qt::LeftButton, QEvent::MouseButtonPress, {});
  send(s, Qt::LeftButton, QEvent::MouseButtonRelease, {});
  QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
  return check(guard ? guard.data() : nullptr, p, first.got, "a double click");
}

}  // namespace pointer
