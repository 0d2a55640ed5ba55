#include "ui/notes/task_section.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include <fmt/format.h>

#include "base/timeutil.hpp"
#include "ui/ai/badge.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/qt_text.hpp"
#include "ui/shell/theme.hpp"
#include "ui/shell/widgets.hpp"

namespace ui {
namespace {}  // namespace

// A rounded row that runs `on_click` when clicked anywhere.
class TaskClickRow : public QFrame {
 public:
  explicit TaskClickRow(std::function<void()> on_click) : on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(10);
  }
  QHBoxLayout* row() { return static_cast<QHBoxLayout*>(layout()); }
  // Called with true when the pointer enters the row, false when it leaves.
  std::function<void(bool)> on_hover;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click_) on_click_();
  }
  void enterEvent(QEnterEvent* e) override {
    QFrame::enterEvent(e);
    if (on_hover) on_hover(true);
  }
  void leaveEvent(QEvent* e) override {
    QFrame::leaveEvent(e);
    if (on_hover) on_hover(false);
  }

 private:
  std::function<void()> on_click_;
};

namespace {

// Text colours and the strike-through go through the palette and the font, not a style sheet
// per row, so that a long list stays cheap to update.
void style_text(QLabel* label, bool done) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgb(done ? 0x8e8e93 : 0xffffff));
  label->setPalette(pal);
  QFont f = label->font();
  f.setPixelSize(14);
  f.setStrikeOut(done);
  label->setFont(f);
}

}  // namespace

// One task line: its box, its text and, for an open task, its due badge.
class TaskRow : public TaskClickRow {
 public:
  explicit TaskRow(std::function<void(const analysis::Task&)> toggle)
      : TaskClickRow([this] {
          if (shown_) toggle_(analysis::Task{shown_->text, shown_->line, shown_->done});
        }),
        toggle_(std::move(toggle)) {
    setProperty("ligne", true);
    box_ = new QLabel;
    text_ = new QLabel;
    text_->setTextFormat(Qt::PlainText);
    row()->addWidget(box_);
    row()->addWidget(text_, 1);
  }
  void set(const app::note_tasks::Row& r, timeutil::Date today, const timeutil::LocalTime& now) {
    if (shown_ && *shown_ == r) return;
    setObjectName(q(fmt::format("tache-note-{}", r.line)));
    if (!shown_ || shown_->done != r.done) {
      box_->setPixmap(
          theme::icon(r.done ? "square-check" : "square", 17, rgb(r.done ? 0x30d158 : 0xa0a0a5), devicePixelRatioF()));
      style_text(text_, r.done);
    }
    text_->setText(q(r.text));
    if (!shown_ || shown_->due != r.due) {
      delete badge_;
      badge_ = nullptr;
      if (r.due) badge_ = ai::due_badge(*r.due, today, now);
      if (badge_) row()->addWidget(badge_, 0, Qt::AlignRight);
    }
    shown_ = r;
  }

 private:
  std::function<void(const analysis::Task&)> toggle_;
  QLabel* box_ = nullptr;
  QLabel* text_ = nullptr;
  QWidget* badge_ = nullptr;
  std::optional<app::note_tasks::Row> shown_;
};

TaskSection::TaskSection(app::Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("taches-note");
  setStyleSheet(
      "QFrame[ligne=\"true\"] { border-radius: 6px; }"
      "QFrame[ligne=\"true\"]:hover { background: #2e2e30; }"
      "QFrame#tout-cocher-note { border-radius: 6px; }"
      "QFrame#tout-cocher-note:hover { background: #2e2e30; }");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(2);
  count_ = new QLabel;
  count_->setObjectName("taches-note-compte");
  count_->setTextFormat(Qt::PlainText);
  QPalette pal = count_->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgb(0x8e8e93));
  count_->setPalette(pal);
  QFont f = count_->font();
  f.setPixelSize(12);
  count_->setFont(f);
  column_->addWidget(count_);

  auto* all = new TaskClickRow([this] { app_.mark_all_done(note_); });
  all->setObjectName("tout-cocher-note");
  auto* icon = new QLabel;
  icon->setPixmap(theme::icon("check-check", 17, rgb(0x8e8e93), devicePixelRatioF()));
  mark_all_label_ = new QLabel;
  QFont small = mark_all_label_->font();
  small.setPixelSize(13);
  mark_all_label_->setFont(small);
  auto paint_label = [label = mark_all_label_](bool hovered) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgb(hovered ? 0x30d158 : 0x8e8e93));
    label->setPalette(pal);
  };
  paint_label(false);
  all->on_hover = paint_label;
  all->row()->addWidget(icon);
  all->row()->addWidget(mark_all_label_, 1);
  mark_all_ = all;
  column_->addWidget(mark_all_);
  column_->addStretch(1);
}

void TaskSection::set(const app::note_tasks::Section& section) {
  note_ = app_.current.value_or("");
  if (shown_ == section) return;
  count_->setText(q(section.count_line));
  const timeutil::Date today = timeutil::today_local();
  const timeutil::LocalTime now = timeutil::local_time(timeutil::now_ms());
  for (std::size_t i = 0; i < section.rows.size(); ++i) {
    if (i == rows_.size()) {
      // The row as drawn from the editor's text: the tick saves the pending typing first and
      // checks the line against that, not against the last reload.
      rows_.push_back(new TaskRow([this](const analysis::Task& drawn) { app_.toggle_task(note_, drawn.line, drawn); }));
      column_->insertWidget(static_cast<int>(i) + 1, rows_.back());
      // Shown now, not at the next turn of the event loop, so the height asked for right after
      // counts it.
      if (isVisible()) rows_.back()->show();
    }
    rows_[i]->set(section.rows[i], today, now);
  }
  while (rows_.size() > section.rows.size()) {
    // Taken out at once (its own click may be running), deleted later.
    TaskRow* row = rows_.back();
    rows_.pop_back();
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
  }
  mark_all_label_->setText(q(section.mark_all_label));
  mark_all_->setVisible(section.mark_all);
  shown_ = section;
}

QPushButton* editor_header_button(const QString& id, std::string_view icon, const QString& label, bool selected,
                                  QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(id);
  b->setCursor(Qt::PointingHandCursor);
  b->setIconSize(QSize(15, 15));
  set_header_button(b, icon, label, selected);
  return b;
}

void set_header_button(QPushButton* b, std::string_view icon, const QString& label, bool selected) {
  if (b->property("styled").toBool() && b->property("selected").toBool() == selected && b->text() == label) return;
  b->setProperty("styled", true);
  b->setProperty("selected", selected);
  b->setText(label);
  b->setIcon(QIcon(theme::icon(icon, 15, rgb(selected ? 0xffffff : 0xa0a0a5), 2.0)));
  b->setStyleSheet(QString("QPushButton#%1 { background: %2; color: %3; border: none; border-radius: 8px;"
                           " padding: 6px; font-size: 13px; }"
                           "QPushButton#%1:hover { background: #2e2e30; }")
                       .arg(b->objectName(), selected ? "#3a3a3c" : "#252527", selected ? "#ffffff" : "#c7c7cc"));
}

}  // namespace ui
