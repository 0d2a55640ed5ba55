#include "ui/notes/task_section.hpp"

#include <QHBoxLayout>
#include <QLabel>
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
namespace {

// A rounded row that runs `on_click` when clicked anywhere.
class ClickRow : public QFrame {
 public:
  ClickRow(const QString& id, std::function<void()> on_click) : on_click_(std::move(on_click)) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(10);
  }
  QHBoxLayout* row() { return static_cast<QHBoxLayout*>(layout()); }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click_) on_click_();
  }

 private:
  std::function<void()> on_click_;
};

}  // namespace

TaskSection::TaskSection(app::Moravel& view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName("taches-note");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(2);
}

void TaskSection::set(const app::note_tasks::Section& section) {
  if (shown_ == section) return;
  shown_ = section;
  while (auto* item = column_->takeAt(0)) {
    // Taken out at once (a click of one of its buttons may be running), deleted later.
    if (auto* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  auto* count = new QLabel(q(section.count_line));
  count->setObjectName("taches-note-compte");
  count->setTextFormat(Qt::PlainText);
  count->setStyleSheet("color: #8e8e93; font-size: 12px;");
  column_->addWidget(count);

  const std::string id = view_.current.value_or("");
  const timeutil::Date today = timeutil::today_local();
  const timeutil::LocalTime now = timeutil::local_time(timeutil::now_ms());
  for (const auto& t : section.rows) {
    const std::size_t line = t.line;
    auto* row = new ClickRow(q(fmt::format("tache-note-{}", line)), [this, id, line] { view_.toggle_task(id, line); });
    app::hover_fill(row, 6);
    auto* box = new QLabel;
    box->setPixmap(theme::icon(t.done ? "square-check" : "square", 17, rgb(t.done ? 0x30d158 : 0xa0a0a5),
                               devicePixelRatioF()));
    auto* text = new QLabel(q(t.text));
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(t.done ? "color: #8e8e93; font-size: 14px; text-decoration: line-through;"
                               : "color: #ffffff; font-size: 14px;");
    row->row()->addWidget(box);
    row->row()->addWidget(text, 1);
    if (t.due)
      if (QWidget* badge = ai::due_badge(*t.due, today, now)) row->row()->addWidget(badge, 0, Qt::AlignRight);
    column_->addWidget(row);
  }
  if (section.mark_all) {
    auto* all = new ClickRow("tout-cocher-note", [this, id] { view_.mark_all_done(id); });
    all->setAttribute(Qt::WA_Hover);
    all->setAttribute(Qt::WA_StyledBackground);
    all->setStyleSheet("QFrame#tout-cocher-note { border-radius: 6px; }"
                       "QFrame#tout-cocher-note:hover { background: #2e2e30; }"
                       "QFrame#tout-cocher-note QLabel { color: #8e8e93; font-size: 13px; }"
                       "QFrame#tout-cocher-note:hover QLabel { color: #30d158; }");
    auto* icon = new QLabel;
    icon->setPixmap(theme::icon("check-check", 17, rgb(0x8e8e93), devicePixelRatioF()));
    all->row()->addWidget(icon);
    all->row()->addWidget(new QLabel(q(section.mark_all_label)), 1);
    column_->addWidget(all);
  }
  column_->addStretch(1);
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
