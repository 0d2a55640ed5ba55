/*
 * Draws the task list and turns clicks on it into calls on the editing state. A change signalled
 * by the session, or the screen being shown, leads to refresh, which rebuilds the flat rows from
 * the mirror's notes, measures the row heights and resets the list body. The body then calls back
 * into the screen for counts, heights, gaps and the filling of row widgets. Rows hold note
 * positions and pointers into the screen's task cache, so they are good for the note list they
 * were built from. Clicks change nothing on the screen directly: the new state comes back through
 * the session's signal.
 */
#include "ui/tasks/screen.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "ui/ai/badge.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/list_body.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/theme.hpp"
#include "ui/notes/editing.hpp"
#include "ui/tasks/logic.hpp"

namespace ui::tasks {
namespace {

using tasks::TaskRow;

constexpr int kGroupGap = 14;
constexpr uint32_t kText = 0xffffff, kMuted = 0x8e8e93, kMarkAll = 0xa0a0a5, kBox = 0xa0a0a5, kAccent = 0x2f6bff,
                   kHover = 0x2e2e30, kTrack = 0x2c2c2e, kChip = 0x3a3a3c;

// Copies base and changes size and weight, so family and other traits follow the widget's font.
// The size is in pixels because the layout around the text is in pixels too.
QFont px_font(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
  QFont f = base;
  f.setPixelSize(px);
  f.setWeight(weight);
  return f;
}

// Height of a row by kind: the taller of its icon and its text line, plus padding. A task whose
// font is 19 px high gets 19 + 10 = 29, and a smaller font cannot go below 17 + 10 = 27. The fonts
// here must match those in ListRow::paintEvent, or text would be clipped.
int row_height(const QFont& base, TaskRow::Kind kind) {
  switch (kind) {
    case TaskRow::Kind::Group: return std::max(15, QFontMetrics(px_font(base, 15, QFont::DemiBold)).height()) + 8;
    case TaskRow::Kind::Task: return std::max(17, QFontMetrics(px_font(base, 14)).height()) + 10;
    case TaskRow::Kind::MarkAll: return std::max(15, QFontMetrics(px_font(base, 13)).height()) + 10;
  }
  return 0;
}

// One drawn row: a group title, a task or a group's mark-all button.
class ListRow : public QWidget {
 public:
  ListRow(const ground::NotesMirror& mirror, notes::EditingState& editing, QWidget* parent)
      : QWidget(parent), mirror_(mirror), editing_(editing) {
    // With WA_Hover Qt repaints the row when the pointer enters or leaves, which is what lets
    // paintEvent pick its colours from underMouse() without any enter or leave handler.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
  }
  // Fills the widget with one row and can be called again for another, of a different kind too.
  // What later painting and clicks need is copied, so neither the row nor the note is referred to
  // afterwards.
  void show_row(const TaskRow& row, const store::Note& note, timeutil::Date today, const timeutil::LocalTime& now) {
    kind_ = row.kind;
    note_id_ = note.id;
    // Cleared first because just one case below sets it, an open task with a due date in its text.
    // Without this, a badge from the previous row would stay.
    badge_.reset();
    switch (kind_) {
      case TaskRow::Kind::Group:
        setObjectName(QString("groupe-%1").arg(row.note));
        text_ = q(mirror_.facts().title_of(mirror_.notes(), row.note));
        break;
      case TaskRow::Kind::Task:
        // Copied out of the cache, whose vector is replaced when the note is parsed again. Group
        // and MarkAll rows leave the old value in place, and nothing reads it for those kinds.
        task_ = *row.task;
        setObjectName(q(fmt_id(note.id, task_.line)));
        text_ = q(task_.text);
        if (!task_.done)
          if (auto due = remember::due_in_text(task_.text, today))
            badge_ = ai::badge_look(*due, today, now, i18n::is_english());
        break;
      case TaskRow::Kind::MarkAll:
        setObjectName(q("tout-" + note.id));
        text_ = q(i18n::tr("Tout marquer fait", "Mark all done"));
        break;
    }
    update();
  }
  const std::optional<ai::BadgeLook>& badge() const { return badge_; }
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hover = underMouse();
    const qreal ratio = devicePixelRatioF();
    if (kind_ == TaskRow::Kind::Group) {
      p.drawPixmap(QPointF(0, (height() - 15) / 2.0),
                   ground::theme::icon("notebook", 15, rgb(hover ? kAccent : kMuted), ratio));
      const QFont f = px_font(font(), 15, QFont::DemiBold);
      p.setFont(f);
      p.setPen(rgb(hover ? kAccent : kText));
      // The title starts after the 15 px icon and an 8 px gap, hence the 23 taken from the width.
      p.drawText(QRect(15 + 8, 0, width() - 23, height()), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetrics(f).elidedText(text_, Qt::ElideRight, width() - 23));
      return;
    }
    if (hover) {
      QPainterPath bg;
      bg.addRoundedRect(QRectF(rect()), 8, 8);
      p.fillPath(bg, rgb(kHover));
    }
    if (kind_ == TaskRow::Kind::MarkAll) {
      p.drawPixmap(QPointF(8, (height() - 15) / 2.0),
                   ground::theme::icon("check-check", 15, rgb(hover ? kText : kMarkAll), ratio));
      p.setFont(px_font(font(), 13));
      p.setPen(rgb(hover ? kText : kMarkAll));
      p.drawText(QRect(8 + 15 + 6, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
      return;
    }
    p.drawPixmap(QPointF(8, (height() - 17) / 2.0),
                 ground::theme::icon(task_.done ? "square-check" : "square", 17, rgb(kBox), ratio));
    const QFont f = px_font(font(), 14);
    const QFontMetrics fm(f);
    // Left margin, icon, gap and right margin come off first, then the badge and its gap. In a 400
    // px row that leaves 359, or 291 with a 60 px badge; a full text then ends at 324 and the
    // badge runs from 332 to 392, which keeps the 8 px margin.
    int room = width() - 8 - 17 - 8 - 8;
    QSizeF bsize;
    if (badge_) {
      bsize = ai::badge_size(font(), *badge_);
      room -= static_cast<int>(bsize.width()) + 8;
    }
    // Elided before drawing because the badge is placed right after the text actually shown, not
    // at the row's right edge.
    const QString shown = fm.elidedText(text_, Qt::ElideRight, std::max(0, room));
    QFont drawn = f;
    drawn.setStrikeOut(task_.done);
    p.setFont(drawn);
    p.setPen(rgb(task_.done ? kMuted : kText));
    const int x = 8 + 17 + 8;
    p.drawText(QRect(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (badge_)
      ai::paint_badge(p, QRectF(QPointF(x + fm.horizontalAdvance(shown) + 8, (height() - bsize.height()) / 2), bsize),
                      font(), *badge_);
  }
  // Pressing another button while the left one is held clears the flag, which cancels the click.
  void mousePressEvent(QMouseEvent* e) override { pressed_ = e->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A click needs a left press on this row and a release still inside it, so dragging off the
    // row before letting go does nothing.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (!click) return;
    // Copies: the handlers reload, which may rebuild or hide this row.
    const std::string id = note_id_;
    const analysis::Task task = task_;
    switch (kind_) {
      case TaskRow::Kind::Group: editing_.open_note(id); break;
      // The task as drawn goes along with its line number, since the number alone could mean
      // another line if the note has been edited meanwhile.
      case TaskRow::Kind::Task: editing_.toggle_task(id, task.line, task); break;
      case TaskRow::Kind::MarkAll: editing_.mark_all_done(id); break;
    }
  }

 private:
  static std::string fmt_id(const std::string& id, std::size_t line) { return "t-" + id + "-" + std::to_string(line); }

  const ground::NotesMirror& mirror_;
  notes::EditingState& editing_;
  TaskRow::Kind kind_ = TaskRow::Kind::Task;
  std::string note_id_;
  analysis::Task task_;
  QString text_;
  std::optional<ai::BadgeLook> badge_;
  bool pressed_ = false;
};

// A filter chip, accent background when selected.
class Chip : public QPushButton {
 public:
  Chip(const QString& id, ground::TaskFilter value, QWidget* parent) : QPushButton(parent), value_(value) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
  }
  // Sets the label on each call, as the language may differ, but the style just when selection
  // changes.
  void set_state(const QString& label, ground::TaskFilter current) {
    setText(label);
    const bool on = current == value_;
    // selected_ starts false, so an unselected chip would match on its first call and never be
    // styled; the empty style sheet check lets that first call through.
    if (on == selected_ && !styleSheet().isEmpty()) return;
    selected_ = on;
    // The selector uses the object name, so the name set in the constructor must be there before
    // the first set_state.
    setStyleSheet(
        QString("QPushButton#%1 { background: %2; color: %3; border: none; border-radius: 8px;"
                " padding: 5px 12px; font-size: 13px; }")
            .arg(objectName(), on ? rgb(kAccent).name() : rgb(kChip).name(), on ? "#ffffff" : rgb(0xc7c7cc).name()));
  }
  bool selected() const { return selected_; }

 private:
  ground::TaskFilter value_;
  bool selected_ = false;
};

// The 6 px progress track and its fill.
class Progress : public QWidget {
 public:
  explicit Progress(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("progression");
    setFixedHeight(6);
  }
  // Repaints when one of the two numbers differs, so a refresh with the same counts costs no
  // redraw.
  void set(uint64_t done, uint64_t total) {
    if (done == done_ && total == total_) return;
    done_ = done;
    total_ = total;
    update();
  }
  // Share of tasks done, with 0 for no tasks to avoid dividing by zero. 3 of 12 gives 0.25, a 100
  // px fill on a 400 px track.
  double fraction() const { return total_ == 0 ? 0 : static_cast<double>(done_) / static_cast<double>(total_); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(track, rgb(kTrack));
    if (total_ == 0) return;
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, width() * fraction(), height()), 3, 3);
    p.fillPath(fill, rgb(kAccent));
  }

 private:
  uint64_t done_ = 0, total_ = 0;
};

// Owns the rows, the cache behind them and the widgets. The constructor builds an empty frame and
// wires the callbacks; texts, margins and rows first arrive with refresh.
class TasksScreen : public QWidget {
 public:
  TasksScreen(ground::Session& session, notes::EditingState& editing, QWidget* parent)
      : QWidget(parent), session_(session), editing_(editing) {
    setObjectName("taches");
    column_ = new QVBoxLayout(this);
    column_->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    title_ = new QLabel;
    title_->setObjectName("taches-titre");
    title_->setStyleSheet("QLabel#taches-titre { color: #ffffff; font-size: 22px; font-weight: 700; }");
    header->addWidget(title_);
    // The order matters: the connections below and refresh both address the chips by index.
    chips_ = {new Chip("f-afaire", ground::TaskFilter::Pending, this),
              new Chip("f-faites", ground::TaskFilter::Done, this),
              new Chip("f-toutes", ground::TaskFilter::All, this)};
    for (Chip* c : chips_) header->addWidget(c);
    connect(chips_[0], &QPushButton::clicked, this, [this] { session_.set_task_filter(ground::TaskFilter::Pending); });
    connect(chips_[1], &QPushButton::clicked, this, [this] { session_.set_task_filter(ground::TaskFilter::Done); });
    connect(chips_[2], &QPushButton::clicked, this, [this] { session_.set_task_filter(ground::TaskFilter::All); });
    header->addStretch(1);
    column_->addLayout(header);

    progress_ = new Progress;
    column_->addWidget(progress_);

    auto* input_box = new QFrame;
    input_box->setObjectName("nouvelle-tache-boite");
    input_box->setStyleSheet("QFrame#nouvelle-tache-boite { background: #2c2c2e; border-radius: 8px; }");
    auto* il = new QHBoxLayout(input_box);
    il->setContentsMargins(10, 4, 10, 4);
    il->setSpacing(8);
    auto* plus = new QLabel;
    plus->setPixmap(ground::theme::icon("plus", 15, rgb(kMuted), devicePixelRatioF()));
    il->addWidget(plus);
    // The input belongs to the session and may be absent, in which case the box holds just the
    // plus icon. setParent makes the box its Qt owner, so it is deleted with the screen unless it
    // is given another parent first.
    if (session_.task_input) {
      session_.task_input->setParent(input_box);
      session_.task_input->setStyleSheet(
          "QLineEdit#nouvelle-tache { background: transparent; border: none; color: #ffffff; padding: 4px 0; }");
      il->addWidget(session_.task_input, 1);
    }
    column_->addWidget(input_box);

    // Groups 14 px apart, 20 px below the last one.
    body_ = new ground::ListBody("toutes-taches", "taches-lignes", ground::ListBody::Scroll::Pixels, {0, 0, 20});
    // The callbacks read rows_ and heights_ at the time they are called, so both must be up to
    // date before the body is reset.
    body_->count = [this] { return rows_.size(); };
    // Indexing by kind relies on the enum running from 0 to 2 in the order Group, Task, MarkAll.
    body_->height = [this](std::size_t i) { return heights_[static_cast<int>(rows_[i].kind)]; };
    // The first group gets no gap, so the list starts at the top edge.
    body_->gap = [this](std::size_t i) { return i > 0 && rows_[i].kind == TaskRow::Kind::Group ? kGroupGap : 0; };
    // The clock is read once here rather than in each row, so badges filled from these values
    // agree on what today is.
    body_->starting = [this] {
      today_ = timeutil::today_local();
      now_ = timeutil::local_time(timeutil::now_ms());
    };
    // rows_[i].note is a position in the mirror's note list, so it is valid while that list is the
    // one refresh last read.
    body_->add_kind<ListRow>([this](QWidget* content) { return new ListRow(session_.mirror, editing_, content); },
                             [this](ListRow& row, std::size_t i, bool, const QRect&) {
                               row.show_row(rows_[i], session_.mirror.notes()[rows_[i].note], today_, now_);
                             });
    empty_ = new QLabel(body_->content());
    empty_->setObjectName("taches-vide");
    empty_->setTextFormat(Qt::PlainText);
    empty_->setStyleSheet("QLabel#taches-vide { color: #8e8e93; font-size: 14px; }");
    body_->set_empty(empty_,
                     [this](int width) { return QRect(0, 0, width, QFontMetrics(empty_->font()).height() + 8); });
    column_->addWidget(body_, 1);

    connect(&session_, &ground::Session::changed, this, [this](Changes what) {
      if (what.any(kListChanges)) refresh();
    });
  }

  // Brings everything on the screen in line with the session. The rows, heights and empty text are
  // set before the final reset, because the body's callbacks read them.
  void refresh() {
    // A hidden screen skips the work and keeps its old rows; showEvent catches up.
    if (!isVisible()) return;
    using i18n::tr;
    const bool narrow = session_.narrow;
    column_->setContentsMargins(narrow ? 14 : 32, narrow ? 14 : 22, narrow ? 14 : 32, 0);
    title_->setText(q(tr("Tâches", "Tasks")));
    title_->setVisible(!narrow);
    chips_[0]->set_state(q(tr("À faire", "To do")), session_.task_filter);
    chips_[1]->set_state(q(tr("Faites", "Done")), session_.task_filter);
    chips_[2]->set_state(q(tr("Toutes", "All")), session_.task_filter);
    // These totals come from the session's counter, not from the rows, so the filter has no part
    // in the bar.
    progress_->set(session_.counter.tasks_done, session_.counter.tasks_total);
    // Parsing a changed note here invalidates the old rows' task pointers; the assignment replaces
    // those rows before anything can draw them.
    rows_ = tasks::task_rows(session_.mirror.notes(), session_.task_filter, cache_);
    empty_->setText(q(tasks::tasks_empty_text(session_.task_filter, i18n::is_english())));
    // Measured on each refresh, so a changed widget font is picked up.
    for (auto kind : {TaskRow::Kind::Group, TaskRow::Kind::Task, TaskRow::Kind::MarkAll})
      heights_[static_cast<int>(kind)] = row_height(font(), kind);
    body_->reset();
  }

 protected:
  // Qt already reports the widget as visible when it sends this event, so refresh gets past its
  // own check.
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    refresh();
  }

 private:
  ground::Session& session_;
  notes::EditingState& editing_;
  QVBoxLayout* column_ = nullptr;
  QLabel* title_ = nullptr;
  std::array<Chip*, 3> chips_{};
  Progress* progress_ = nullptr;
  ground::ListBody* body_ = nullptr;
  QLabel* empty_ = nullptr;
  // Declared before rows_, so it is destroyed after the rows that point into it.
  tasks::TaskCache cache_;
  std::vector<TaskRow> rows_;
  std::array<int, 3> heights_{};  // by TaskRow::Kind
  timeutil::Date today_{};
  timeutil::LocalTime now_{};
};

}  // namespace

// The parent owns the returned widget; with a null parent the caller does. The session and editing
// state are kept by reference and must outlive it.
QWidget* make_tasks_screen(ground::Session& session, notes::EditingState& editing, QWidget* parent) {
  return new TasksScreen(session, editing, parent);
}

}  // namespace ui::tasks
