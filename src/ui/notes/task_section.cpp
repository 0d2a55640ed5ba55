/*
 * Draws a note's task list as rows of three kinds and turns clicks on them into edits of the note.
 * A new section is compared with the one shown, stored, and laid out; the list then asks back for
 * the number, kind and height of its rows and fills the widgets it needs from the stored section.
 * Clicks go to the editing state with the note id taken at the last set, and the rows change when
 * a new section arrives. Heights are measured once on temporary widgets built by the same code as
 * the real rows. The header toggle buttons at the end stand apart and keep their state in widget
 * properties.
 */
#include "ui/notes/task_section.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "base/timeutil.hpp"
#include "ui/ai/badge.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"
#include "ui/notes/editing.hpp"

namespace ui::notes {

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
  // The cast holds because the constructor installs a QHBoxLayout; a row given another layout
  // would break it.
  QHBoxLayout* row() { return static_cast<QHBoxLayout*>(layout()); }
  // Called with true when the pointer enters the row, false when it leaves.
  std::function<void(bool)> on_hover;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release must fall inside the row, so a press that is dragged off it before the release
    // does nothing. An empty callback is allowed, which the measuring code uses.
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
  // Starts from the label's own palette and font, so what is not set here stays. Both states set
  // the colour and the strike-through, so a widget that goes from a done task to an open one keeps
  // nothing of the old look.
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
          // The base class gets this function before toggle_ and shown_ are constructed. That
          // holds because it runs on a click, after construction; a row clicked before its first
          // set has no task and does nothing.
          if (shown_) toggle_(analysis::Task{shown_->text, shown_->line, shown_->done});
        }),
        toggle_(std::move(toggle)) {
    // The section's style sheet finds task rows by this property, since their object names change
    // with the line number.
    setProperty("ligne", true);
    box_ = new QLabel;
    text_ = new QLabel;
    text_->setTextFormat(Qt::PlainText);
    row()->addWidget(box_);
    row()->addWidget(text_, 1);
  }
  void set(const note_tasks::Row& r, timeutil::Date today, const timeutil::LocalTime& now) {
    if (shown_ && *shown_ == r) return;
    setObjectName(q(fmt::format("tache-note-{}", r.line)));
    // The icon and the text style depend on the tick alone, so typing in a task's text redraws
    // neither. The first call has no earlier row and draws both.
    if (!shown_ || shown_->done != r.done) {
      box_->setPixmap(ground::theme::icon(r.done ? "square-check" : "square", 17, rgb(r.done ? 0x30d158 : 0xa0a0a5),
                                          devicePixelRatioF()));
      style_text(text_, r.done);
    }
    text_->setText(q(r.text));
    if (!shown_ || shown_->due != r.due) {
      // Deleting the badge also takes it out of the layout. The pointer must be cleared at once: a
      // row with no due date makes no new badge, and the next change would delete the old one a
      // second time.
      delete badge_;
      badge_ = nullptr;
      if (r.due) badge_ = ai::due_badge(*r.due, today, now);
      if (badge_) row()->addWidget(badge_, 0, Qt::AlignRight);
    }
    // Stored last, because the tests above compare the new row with the one drawn before.
    shown_ = r;
  }

 private:
  std::function<void(const analysis::Task&)> toggle_;
  QLabel* box_ = nullptr;
  QLabel* text_ = nullptr;
  QWidget* badge_ = nullptr;
  std::optional<note_tasks::Row> shown_;
};

namespace {

// Shared by the real count row and the measuring code, so the measured height has the font that is
// drawn.
QLabel* count_label(QWidget* parent) {
  auto* count = new QLabel(parent);
  count->setObjectName("taches-note-compte");
  count->setTextFormat(Qt::PlainText);
  QPalette pal = count->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgb(0x8e8e93));
  count->setPalette(pal);
  QFont f = count->font();
  f.setPixelSize(12);
  count->setFont(f);
  return count;
}

// The "tout-cocher-note" row; its label is the row's only QLabel with text.
TaskClickRow* mark_all_row(std::function<void()> on_click, QWidget* parent) {
  auto* all = new TaskClickRow(std::move(on_click));
  all->setParent(parent);
  all->setObjectName("tout-cocher-note");
  auto* icon = new QLabel;
  icon->setPixmap(ground::theme::icon("check-check", 17, rgb(0x8e8e93), all->devicePixelRatioF()));
  auto* label = new QLabel;
  label->setObjectName("tout-cocher-note-texte");
  QFont small = label->font();
  small.setPixelSize(13);
  label->setFont(small);
  // Holds the label by pointer, which is valid as long as the row that owns both the label and
  // this callback. The row's background on hover comes from the style sheet, the text colour from
  // here.
  auto paint_label = [label](bool hovered) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgb(hovered ? 0x30d158 : 0x8e8e93));
    label->setPalette(pal);
  };
  paint_label(false);
  all->on_hover = paint_label;
  all->row()->addWidget(icon);
  all->row()->addWidget(label, 1);
  return all;
}

}  // namespace

TaskSection::TaskSection(ground::Session& session, notes::EditingState& editing, QWidget* parent)
    : ground::ListBody("place-taches", "taches-note", Scroll::Pixels, Spacing{0, 2, 0}, parent),
      session_(session),
      editing_(editing) {
  content()->setStyleSheet(
      "QFrame[ligne=\"true\"] { border-radius: 6px; }"
      "QFrame[ligne=\"true\"]:hover { background: #2e2e30; }"
      "QFrame#tout-cocher-note { border-radius: 6px; }"
      "QFrame#tout-cocher-note:hover { background: #2e2e30; }");
  viewport()->setAutoFillBackground(false);
  content()->setAutoFillBackground(false);
  count = [this] { return rows(); };
  height = [this](std::size_t i) { return row_height(i); };
  kind = [this](std::size_t i) { return static_cast<std::size_t>(kind_of(i)); };
  // The day and the clock are read together once for a layout, so the badges of its rows are
  // judged against the same moment, even around midnight.
  starting = [this] {
    today_ = timeutil::today_local();
    now_ = timeutil::local_time(timeutil::now_ms());
  };
  // The three kinds are added in the order of the values of Kind: task 0, count 1, mark-all 2.
  // Keep both in step, since kind answers with those numbers.
  add_kind<TaskRow>(
      [this](QWidget* content) {
        // The row as drawn from the editor's text: the tick saves the pending typing first and
        // checks the line against that, not against the last reload.
        auto* row =
            new TaskRow([this](const analysis::Task& drawn) { editing_.toggle_task(note_, drawn.line, drawn); });
        row->setParent(content);
        return row;
      },
      [this](TaskRow& row, std::size_t i, bool, const QRect&) {
        // Row 0 is the count line, so list row 1 shows rows[0].
        row.set(shown_.rows[i - 1], today_, now_);
      });
  add_kind<QLabel>([](QWidget* content) { return count_label(content); },
                   [this](QLabel& label, std::size_t, bool, const QRect&) {
                     const QString text = q(shown_.count_line);
                     if (label.text() != text) label.setText(text);
                   });
  // The click reads note_ when it happens, not when the widget is made, so a reused row acts on
  // the note set last.
  add_kind<TaskClickRow>(
      [this](QWidget* content) { return mark_all_row([this] { editing_.mark_all_done(note_); }, content); },
      [this](TaskClickRow& row, std::size_t, bool, const QRect&) {
        // Looked up by name because the icon is a QLabel too.
        auto* label = row.findChild<QLabel*>("tout-cocher-note-texte");
        const QString text = q(shown_.mark_all_label);
        if (label->text() != text) label->setText(text);
      });
}

std::size_t TaskSection::rows() const { return 1 + shown_.rows.size() + (shown_.mark_all ? 1 : 0); }

// With three tasks and the mark-all row there are five rows: 0 is the count, 1 to 3 are tasks and
// 4 is mark-all. This must agree with rows().
TaskSection::Kind TaskSection::kind_of(std::size_t i) const {
  if (i == 0) return kCount;
  return i <= shown_.rows.size() ? kTask : kMarkAll;
}

void TaskSection::measure_rows() {
  // A task height of 0 stands for "not measured yet"; after the first measure the three heights
  // are kept.
  if (task_h_ != 0) return;
  // Measured on throwaway widgets of each kind with the section's fonts and style.
  const timeutil::Date today = timeutil::today_local();
  const timeutil::LocalTime now = timeutil::local_time(timeutil::now_ms());
  // Lives on the stack although it gets a parent: its destructor runs at the end of this function
  // and removes it from the parent's children, so it is not deleted twice.
  TaskRow probe([](const analysis::Task&) {});
  probe.setParent(content());
  probe.set(note_tasks::Row{0, "Tâche", false, std::nullopt}, today, now);
  task_h_ = probe.sizeHint().height();
  // The probe row has no due date, so a badge for today is measured apart. The 10 added is the
  // row's top and bottom margin of 5 each: a badge 20 high needs a row of 30. Taking the larger
  // value lets rows with and without a badge share one height.
  if (QWidget* badge = ai::due_badge(timeutil::format_date(today), today, now, content())) {
    task_h_ = std::max(task_h_, badge->sizeHint().height() + 10);
    delete badge;
  }
  QLabel* count_probe = count_label(content());
  count_probe->setText("Tâches");
  count_h_ = count_probe->sizeHint().height();
  delete count_probe;
  TaskClickRow* all_probe = mark_all_row({}, content());
  all_probe->findChild<QLabel*>("tout-cocher-note-texte")->setText("Tout");
  mark_all_h_ = all_probe->sizeHint().height();
  delete all_probe;
}

int TaskSection::row_height(std::size_t i) {
  measure_rows();
  switch (kind_of(i)) {
    case kCount: return count_h_;
    case kTask: return task_h_;
    case kMarkAll: return mark_all_h_;
  }
  return task_h_;
}

int TaskSection::content_height() {
  measure_rows();
  const std::size_t tasks = shown_.rows.size();
  // Counts a gap of 2 after each row, the last included. With heights of 15, 30 and 26, three
  // tasks and mark-all give 17 + 96 + 28 = 141.
  return count_h_ + 2 + static_cast<int>(tasks) * (task_h_ + 2) + (shown_.mark_all ? mark_all_h_ + 2 : 0);
}

void TaskSection::set(note_tasks::Section section) {
  // Taken before the comparison below: two notes can have equal sections, and the early return
  // would otherwise leave clicks acting on the previous note. With no current note the id is
  // empty.
  note_ = session_.current().value_or("");
  if (shown_ == section) return;
  // Every row of a kind is as high: only other kinds of rows move the offsets. The layout
  // measures again for a new number of rows itself, but not for as many rows of other kinds.
  const bool same_kinds = shown_.rows.size() == section.rows.size() && shown_.mark_all == section.mark_all;
  shown_ = std::move(section);
  if (!same_kinds) invalidate();
  layout();
}

QPushButton* editor_header_button(const QString& id, std::string_view icon, const QString& label, bool selected,
                                  QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(id);
  b->setCursor(Qt::PointingHandCursor);
  b->setIconSize(QSize(15, 15));
  // Must come after setObjectName, because the style sheet built there selects the button by its
  // name.
  set_header_button(b, icon, label, selected);
  return b;
}

void set_header_button(QPushButton* b, std::string_view icon, const QString& label, bool selected) {
  // A new button has neither property, and an absent one reads as false, so "styled" is what makes
  // the first call draw an unselected button with an empty label. The icon is not compared: a call
  // that changes the icon alone has no effect.
  if (b->property("styled").toBool() && b->property("selected").toBool() == selected && b->text() == label) return;
  b->setProperty("styled", true);
  b->setProperty("selected", selected);
  b->setText(label);
  b->setIcon(QIcon(ground::theme::icon(icon, 15, rgb(selected ? 0xffffff : 0xa0a0a5), 2.0)));
  b->setStyleSheet(QString("QPushButton#%1 { background: %2; color: %3; border: none; border-radius: 8px;"
                           " padding: 6px; font-size: 13px; }"
                           "QPushButton#%1:hover { background: #2e2e30; }")
                       .arg(b->objectName(), selected ? "#3a3a3c" : "#252527", selected ? "#ffffff" : "#c7c7cc"));
}

}  // namespace ui::notes
