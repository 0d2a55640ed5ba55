#pragma once
// The navigation rail: the app name with the new-note button, the four screen entries, the
// folder tree and hashtags in a scrolling area, then Trash and Settings.
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "ui/shell/logic.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui::app {
class Moravel;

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
  explicit NavRail(Moravel& view, QWidget* parent = nullptr);
  // Redraws labels, counts, selection and the folder and hashtag rows from the view.
  void refresh();

 private:
  void rebuild_rows(const std::vector<RailRow>& rows);

  Moravel& app_;
  RailItem* timeline_;
  RailItem* all_notes_;
  RailItem* tasks_;
  RailItem* photos_;
  RailItem* trash_;
  RailItem* settings_;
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

}  // namespace ui::app
