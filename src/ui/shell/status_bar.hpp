#pragma once
// The thin bar along the bottom: words written (rolling count and "+N" badge), tasks done, the
// toast and the sync status line.
#include <QWidget>

class QLabel;
class QFrame;

namespace ui::app {
class Moravel;

class StatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit StatusBar(Moravel& view, QWidget* parent = nullptr);
  // Redraws every part from the view.
  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Moravel& view_;
  QLabel* words_;
  QLabel* words_label_;
  QLabel* badge_;
  QLabel* tasks_;
  QLabel* tasks_label_;
  QFrame* toast_;
  QLabel* toast_text_;
  QWidget* sync_;
  QLabel* sync_text_;
};

}  // namespace ui::app
