#pragma once
// The navigation rail: the app name with the new-note button, the entries of the screens placed at
// the top (the table of screens gives their ids, icons, titles and counts), the folder tree and
// hashtags in a scrolling area, then the entries placed at the bottom.
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "ui/ground/logic.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui::window {
class Moravel;
struct Screen;

// One entry row: icon (16 px), label (14 px) and an optional count (12 px) at the right;
// selected rows have the background #3A3A3C, others #2E2E30 while hovered.
class RailItem : public QWidget {
  Q_OBJECT
 public:
  RailItem(const QString& id, const QString& icon, QWidget* parent = nullptr);
  void set(const QString& label, std::optional<uint64_t> count, bool selected, int indent = 10);
  QString label() const { return label_; }
  std::optional<uint64_t> count() const { return count_; }
  bool selected() const { return selected_; }
  QSize sizeHint() const override;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QString icon_;
  QString label_;
  std::optional<uint64_t> count_;
  bool selected_ = false;
  bool hovered_ = false;
  int indent_ = 10;
};

class NavRail : public QWidget {
  Q_OBJECT
 public:
  explicit NavRail(Moravel& app, QWidget* parent = nullptr);
  // Redraws labels, counts, selection and the folder and hashtag rows from the session.
  void refresh();

 private:
  void rebuild_rows(const std::vector<RailRow>& rows);

  Moravel& app_;
  struct Entry {
    const Screen* screen;
    RailItem* item;
  };
  std::vector<Entry> entries_;  // one a screen of the table, in its order
  QScrollArea* lists_;
  QVBoxLayout* rows_layout_;
  std::vector<RailRow> rows_;
  struct RowsKey {
    uint64_t generation = 0;
    View view = View::Timeline;
    ListFilter filter;
    bool english = false;
    bool operator==(const RowsKey&) const = default;
  };
  std::optional<RowsKey> rows_key_;
};

}  // namespace ui::window
