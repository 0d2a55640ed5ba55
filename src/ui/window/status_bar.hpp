#pragma once
// The thin bar along the bottom: words written (rolling count and "+N" badge), tasks done, the
// toast and the sync status line. The toast and the sync line are cut with "…" to the room the
// bar has: the bar never asks its window for width. A cut toast stays while the pointer is over
// it, and a click on it shows its whole text above the bar ("toast-entier"), over everything,
// until a click on that text or Escape. While a sibling widget (the photo viewer, the scribble
// editor) lies over the bar, the toast alone is drawn above it.
#include <QPointer>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace ui::inline ground {
class ElidingLabel;
}

namespace ui::window {
class Moravel;

class StatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit StatusBar(Moravel& app, QWidget* parent = nullptr);
  ~StatusBar() override;
  // Redraws every part from the session.
  void refresh();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Shares the room left by the counts between the toast and the sync line.
  void fit();
  // Watches the parent's children, so that a widget laid over the bar is seen at once.
  void watch(QObject* sibling);
  // Lifts the toast over a sibling that covers the bar (the rest of the bar stays under it and
  // lets the mouse through), or puts the bar back under it; the toast's whole text stays on top.
  void restack();
  // Shows the toast's whole text above the bar while the session asks for it, else hides it.
  void place_whole();

  Moravel& app_;
  QHBoxLayout* words_group_;
  QHBoxLayout* tasks_group_;
  QLabel* words_;
  QLabel* words_label_;
  QLabel* badge_;
  QLabel* tasks_;
  QLabel* tasks_label_;
  QFrame* toast_;
  ElidingLabel* toast_text_;
  QWidget* sync_;
  ElidingLabel* sync_text_;
  QPointer<QScrollArea> whole_;  // the toast's whole text, a sibling of the bar
  QLabel* whole_text_;
  QWidget* watched_parent_ = nullptr;
};

}  // namespace ui::window
