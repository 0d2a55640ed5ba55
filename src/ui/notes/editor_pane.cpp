#include "ui/notes/editor_pane.hpp"
#include "ui/ground/qt_text.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "store/i18n.hpp"
#include "base/timeutil.hpp"
#include "ui/ai/panel.hpp"
#include "ui/ground/session.hpp"
#include "ui/notes/editing.hpp"
#include "ui/notes/screen.hpp"
#include "ui/notes/logic.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"
#include "ui/notes/banner_strip.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/overlay_layer.hpp"
#include "ui/notes/overlays.hpp"
#include "ui/notes/task_section.hpp"
#include "ui/notes/tasks.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace ui::notes {
namespace {

using namespace look;

// A one-line label cut with "…" when its width runs out.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void set_full(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(text);
    updateGeometry();
    elide();
  }
  // Wrapping, the label shows its whole text on as many lines as it needs.
  void set_wrap(bool wrap) {
    if (wrap == wordWrap()) return;
    setWordWrap(wrap);
    updateGeometry();
    elide();
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    elide();
  }

 private:
  void elide() { setText(wordWrap() ? full_ : fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }
  QString full_;
};

// The header row: tells when its width changed, and asks for none of its own (what does not fit
// gives way, see EditorPane::fit_header).
class HeaderRow : public QWidget {
 public:
  std::function<void()> on_resize;
  QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (on_resize) on_resize();
  }
};

// Whether an edit of a body could change its task section: the lines it touched hold a task
// mark's bracket before or after, or it added or removed lines (the rows name their line).
bool tasks_touched(std::string_view before, std::string_view after) {
  const auto t = notes::inlines::touched_lines(before, after);
  if (!t) return false;
  const std::string_view was = before.substr(t->from, t->to_before - t->from);
  const std::string_view now = after.substr(t->from, t->to_after - t->from);
  if (was.find('[') != std::string_view::npos || now.find('[') != std::string_view::npos) return true;
  return std::count(was.begin(), was.end(), '\n') != std::count(now.begin(), now.end(), '\n');
}

// The same for the body editor's own text, from what its mirror knows of the edits since the
// text whose counts of line feeds and brackets were `feeds` and `brackets`: outside the edits
// the touched lines are the same in both texts, so a bracket gone from them changed the count.
bool tasks_touched(TextMirror& mirror, const TextMirror::Changed& changed, std::string_view after, std::size_t feeds,
                   std::size_t brackets) {
  if (mirror.line_feeds() != feeds || mirror.brackets() != brackets) return true;
  const auto t = notes::inlines::touched_lines(changed.before, after, changed.head, changed.tail);
  return after.substr(t.from, t.to_after - t.from).find('[') != std::string_view::npos;
}

QToolButton* icon_button(const QString& id) {
  auto* b = new QToolButton;
  b->setObjectName(id);
  b->setCursor(Qt::PointingHandCursor);
  b->setAutoRaise(true);
  b->setIconSize(QSize(14, 14));
  b->setFixedSize(24, 24);
  b->setStyleSheet(QString("QToolButton#%1 { border: none; background: transparent; border-radius: 6px; }").arg(id));
  ground::hover_fill(b, 6);
  return b;
}

QIcon icon_of(std::string_view name, int size, uint32_t color) {
  return QIcon(ground::theme::icon(name, size, rgb(color), 2.0));
}

// The body area: holds the body editor and the overlay layer over it, records its bounds in
// window coordinates and raises the editing road's one-shot refresh flag when its width changes.
class BodyArea : public QWidget {
 public:
  BodyArea(ground::Session& session, notes::EditingState& editing) : session_(session), editing_(editing) {
    setObjectName("zone-corps");
    setMinimumHeight(120);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QPlainTextEdit* body = editing_.body_input) {
      body->setParent(this);
      layout->addWidget(body);
      // The text wraps at the editor's width, so it never scrolls sideways: a wrapped line's
      // trailing space, which Qt counts in the line's width, would otherwise bring a scroll bar
      // of a few px and hide the lines' first letters once scrolled.
      body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      QScrollBar* bar = body->horizontalScrollBar();
      connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int max) {
        if (max != 0) bar->setRange(0, 0);
      });
    }
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    record();
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    record();
  }

 private:
  void record() {
    const QRectF bounds(QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size()));
    auto& cell = session_.editor_bounds;
    if (cell && *cell == bounds) return;
    if (!cell || cell->width() != bounds.width()) editing_.editor_width_changed();
    cell = bounds;
    session_.notify();
  }
  ground::Session& session_;
  notes::EditingState& editing_;
};

}  // namespace

EditorPane::EditorPane(const NotesStates& states, QWidget* parent)
    : QWidget(parent), session_(states.session), editing_(states.editing) {
  using i18n::tr;
  setObjectName("editeur");
  pages_ = new QStackedLayout(this);

  // Empty state: a column centred in the pane, 12 px between its two children.
  auto* empty = new QWidget;
  empty->setObjectName("editeur-vide");
  auto* ev = new QVBoxLayout(empty);
  ev->setSpacing(12);
  ev->addStretch(1);
  empty_text_ = new QLabel;
  empty_text_->setObjectName("vide-texte");
  empty_text_->setTextFormat(Qt::PlainText);
  empty_text_->setStyleSheet("QLabel#vide-texte { color: #8e8e93; }");
  ev->addWidget(empty_text_, 0, Qt::AlignHCenter);
  empty_new_ = ground::pill_button("vide-nouvelle", "", true);
  connect(empty_new_, &QPushButton::clicked, this, [this] { editing_.new_note(); });
  ev->addWidget(empty_new_, 0, Qt::AlignHCenter);
  ev->addStretch(1);
  pages_->addWidget(empty);

  // The open note.
  auto* page = new QWidget;
  page->setObjectName("editeur-note");
  column_ = new QVBoxLayout(page);
  column_->setSpacing(10);

  auto* header = new HeaderRow;
  header->on_resize = [this] { fit_header(); };
  header_ = header;
  header_->setObjectName("entete");
  auto* hl = new QHBoxLayout(header_);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(6);
  const QString grey = "color: #8e8e93; font-size: 12px;";
  folder_icon_ = new QLabel;
  folder_icon_->setPixmap(ground::theme::icon("folder", 13, rgb(kMuted), devicePixelRatioF()));
  folder_ = new ElidedLabel;
  folder_->setObjectName("dossier");
  dot_ = new QLabel("·");
  changed_ = new ElidedLabel;
  changed_->setObjectName("modifiee");
  question_ = new ElidedLabel;
  question_->setObjectName("question");
  for (QLabel* l : {static_cast<QLabel*>(folder_), dot_, changed_}) {
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(grey);
  }
  question_->setTextFormat(Qt::PlainText);
  question_->setStyleSheet("color: #ff453a; font-size: 12px;");
  pin_ = icon_button("epingler");
  trash_ = icon_button("supprimer");
  trash_->setIcon(icon_of("trash", 14, kIcon));
  yes_ = ground::pill_button("supprimer-oui", "", false);
  no_ = ground::pill_button("supprimer-non", "", false);
  connect(pin_, &QToolButton::clicked, this, [this] { editing_.toggle_pin(); });
  connect(trash_, &QToolButton::clicked, this, [this] { editing_.ask_trash(); });
  connect(yes_, &QPushButton::clicked, this, [this] { editing_.move_to_trash(); });
  connect(no_, &QPushButton::clicked, this, [this] { editing_.cancel_trash(); });
  reserve_ = new QWidget;
  reserve_->setObjectName("entete-reserve");
  // The move-to-trash question and its two buttons, in the header row or on a line under it.
  asking_ = new QWidget;
  asking_->setObjectName("question-corbeille");
  question_->setParent(asking_);
  yes_->setParent(asking_);
  no_->setParent(asking_);
  asking_->hide();
  labels_ = new QWidget;
  labels_->setObjectName("entete-textes");
  auto* labels = new QGridLayout(labels_);
  labels->setContentsMargins(0, 0, 0, 0);
  labels->setHorizontalSpacing(6);
  labels->setVerticalSpacing(2);
  labels->addWidget(folder_icon_, 0, 0);
  labels->addWidget(folder_, 0, 1);
  labels->addWidget(dot_, 0, 2);
  labels->addWidget(changed_, 0, 3);
  hl->addWidget(labels_);
  hl->addStretch(1);
  hl->addWidget(pin_);
  hl->addWidget(trash_);
  hl->addWidget(reserve_);
  column_->addWidget(header_);
  place_question(Asking::InRow);

  if (editing_.title_input) {
    editing_.title_input->setParent(page);
    editing_.title_input->setFrame(false);
    editing_.title_input->setFixedHeight(36);
    editing_.title_input->setStyleSheet(
        "QLineEdit#titre { background: transparent; border: none; color: #ffffff;"
        " font-size: 24px; font-weight: 700; }");
    column_->addWidget(editing_.title_input);
  }
  banners_ = new BannerStrip(states, page);
  banners_->add_to(column_);

  // The narrow layout's Note / Tasks toggle.
  toggle_ = new QFrame;
  toggle_->setObjectName("place-bascule");
  toggle_->setAttribute(Qt::WA_StyledBackground);
  toggle_->setStyleSheet("QFrame#place-bascule { background: #1c1c1e; border-radius: 10px; }");
  auto* tl = new QHBoxLayout(toggle_);
  tl->setContentsMargins(3, 3, 3, 3);
  tl->setSpacing(4);
  toggle_note_ = editor_header_button("bascule-note", "notebook", "Note", true);
  toggle_tasks_ = editor_header_button("bascule-taches", "list-checks", "", false);
  connect(toggle_note_, &QPushButton::clicked, this, [this] { editing_.show_note_body(); });
  connect(toggle_tasks_, &QPushButton::clicked, this, [this] { editing_.show_note_tasks(); });
  tl->addWidget(toggle_note_, 1);
  tl->addWidget(toggle_tasks_, 1);
  toggle_->hide();
  column_->addWidget(toggle_);

  body_area_ = new BodyArea(session_, editing_);
  column_->addWidget(body_area_, 1);
  if (auto* editor = dynamic_cast<BodyEditor*>(editing_.body_input.data())) {
    layer_ = editor->viewport()->findChild<InlineLayer*>("place-calques", Qt::FindDirectChildrenOnly);
    if (!layer_) layer_ = new InlineLayer(states, *editor);
  }

  tasks_ = new TaskSection(session_, editing_);
  tasks_->hide();
  column_->addWidget(tasks_);
  if (editing_.body_input)
    connect(editing_.body_input, &QPlainTextEdit::textChanged, this, [this] { tasks_stale_ = true; });
  pages_->addWidget(page);

  // The remembering panel's layer, 18 px from the top and right edges of the pane.
  memory_ = new ai::MemoryLayer(session_, states.ai, page);
}

void EditorPane::let_memory_lie_in(QWidget* holder) { memory_->lie_in(holder); }

void EditorPane::refresh_tasks() {
  // While a long text still comes in and was typed in meanwhile, its whole text is not made for
  // each refresh: the section follows once the text is in.
  if (editing_.body_input && !whole_text_state(*editing_.body_input).made) return;
  const timeutil::Date today = timeutil::today_local();
  const std::string key = fmt::format("{}|{}|{}", *session_.current(), i18n::is_english(), timeutil::format_date(today));
  std::shared_ptr<const std::string> body =
      editing_.body_input ? editing_.body_shared() : std::make_shared<const std::string>();
  // When the body is the editor's own text, its mirror tells what changed since the section was
  // made: that text is not kept, so the mirror edits it in place.
  TextMirror* mirror = editing_.body_input ? TextMirror::of(editing_.body_input->document()) : nullptr;
  if (mirror && mirror->utf8() != body) mirror = nullptr;
  auto seen = [&] {
    tasks_body_ = mirror ? nullptr : body;
    tasks_generation_ = mirror ? mirror->generation() : 0;
    tasks_feeds_ = mirror ? mirror->line_feeds() : 0;
    tasks_brackets_ = mirror ? mirror->brackets() : 0;
  };
  if (tasks_stale_ && key == tasks_key_) {
    std::optional<bool> touched;
    if (tasks_body_)
      touched = tasks_touched(*tasks_body_, *body);
    else if (mirror && tasks_generation_ != 0)
      if (auto changed = mirror->changed_since(tasks_generation_))
        touched = tasks_touched(*mirror, *changed, *body, tasks_feeds_, tasks_brackets_);
    if (touched == false) {
      // An edit that left every task line and the line count as they were: the section stays.
      tasks_stale_ = false;
      seen();
    }
  }
  if (tasks_stale_ || key != tasks_key_) {
    tasks_stale_ = false;
    if (key != tasks_key_ || dues_.size() > 4096) dues_.clear();
    tasks_key_ = key;
    seen();
    auto section = note_tasks::section(*body, today, &dues_);
    has_tasks_ = section.has_value();
    if (section) {
      toggle_label_ = section->toggle_label;
      tasks_->set(std::move(*section));
    }
  }
}

void EditorPane::refresh() {
  using i18n::tr;
  // The words follow the language, which the settings may change while the window is open.
  empty_text_->setText(q(tr("Choisis une note ou crée-en une (Ctrl+N)", "Pick a note or create one (Ctrl+N)")));
  empty_new_->setText(q(tr("Nouvelle note", "New note")));
  static_cast<ElidedLabel*>(question_)->set_full(q(tr("Mettre à la corbeille?", "Move to trash?")));
  yes_->setText(q(tr("Oui", "Yes")));
  no_->setText(q(tr("Annuler", "Cancel")));
  const store::Note* note = session_.current_note();
  pages_->setCurrentIndex(note ? 1 : 0);
  if (!note) {
    memory_->refresh();
    return;
  }

  const auto m = editor_margins(session_.narrow);
  column_->setContentsMargins(m.sides, m.top, m.sides, m.bottom);
  // A title wider than its field shows its start while the person is not in it: QLineEdit keeps
  // the caret, and so the view, at the end where the title was put in.
  if (QLineEdit* title = editing_.title_input;
      title && !title->hasFocus() && title->cursorPosition() != 0 &&
      title->fontMetrics().horizontalAdvance(title->text()) > title->contentsRect().width() - 4)
    title->setCursorPosition(0);
  const bool english = i18n::is_english();
  const bool confirm = editing_.confirm_trash;
  static_cast<ElidedLabel*>(folder_)->set_full(q(notes::folder_label(note->folder, english)));
  static_cast<ElidedLabel*>(changed_)->set_full(
      q(notes::change_label(note->modified, timeutil::today_local(), english)));
  asking_->setVisible(confirm);
  trash_->setVisible(!confirm);
  if (pinned_shown_ != static_cast<int>(note->pinned)) {
    pinned_shown_ = note->pinned;
    pin_->setIcon(note->pinned ? icon_of("pin-off", 14, kOrange) : icon_of("pin", 14, kIcon));
  }
  memory_->refresh();
  reserve_->setFixedWidth(look::header_reserve(memory_->button_shown(), session_.narrow));
  fit_header();

  // Banners, the task section and the overlays, all drawn from the session and the states.
  banners_->set_margin(m.sides);
  banners_->refresh();
  refresh_tasks();
  const bool narrow = session_.narrow;
  const bool replaces = note_tasks::replaces_body(narrow, has_tasks_, editing_.show_tasks);
  toggle_->setVisible(narrow && has_tasks_);
  if (has_tasks_) {
    set_header_button(toggle_note_, "notebook", "Note", !editing_.show_tasks);
    set_header_button(toggle_tasks_, "list-checks", q(toggle_label_), editing_.show_tasks);
  }
  body_area_->setVisible(!replaces);
  tasks_->setVisible(has_tasks_ && (!narrow || replaces));
  if (replaces) {
    tasks_->setMinimumHeight(0);
    tasks_->setMaximumHeight(QWIDGETSIZE_MAX);
    column_->setStretchFactor(tasks_, 1);
  } else if (has_tasks_) {
    // Under the body the section is as tall as its rows, up to the cap, and scrolls beyond it.
    column_->setStretchFactor(tasks_, 0);
    const int rows = tasks_->content_height() + 2 * tasks_->frameWidth();
    tasks_->setFixedHeight(std::min(note_tasks::kWideMaxHeight, rows));
  }
  if (layer_) layer_->rebuild();

  if (editing_.take_editor_refresh()) {
    QPointer<QWidget> guard(this);
    QTimer::singleShot(0, this, [this, guard] {
      if (guard) editing_.normalize_image_refs();
    });
  }
}

void EditorPane::fit_header() {
  // The buttons on the right keep their room; the folder and the last change show, cut with "…"
  // as needed, only where a few letters of them still fit beside the buttons.
  constexpr int kGap = 6, kLeast = 30;
  const bool confirm = editing_.confirm_trash;
  const int width = header_->width();
  // A widget of fixed width takes that width in the row, another its size hint.
  auto wide = [](const QWidget* w) {
    return w->minimumWidth() == w->maximumWidth() ? w->minimumWidth() : std::max(0, w->sizeHint().width());
  };
  int right = wide(pin_) + kGap + wide(reserve_) + kGap;
  if (!confirm) right += wide(trash_) + kGap;
  const int left = wide(folder_icon_) + wide(dot_) + 2 * kLeast + 4 * kGap;
  const bool room = width >= right + left;
  labels_->setVisible(!confirm && room);
  // Where the folder and the last change do not fit whole on one line beside the buttons, the
  // change goes under the folder (a folder still too long is cut there).
  const int one_line =
      wide(folder_icon_) + folder_->sizeHint().width() + wide(dot_) + changed_->sizeHint().width() + 4 * kGap;
  const bool two = width < right + one_line;
  if (two != two_lines_) {
    two_lines_ = two;
    auto* grid = static_cast<QGridLayout*>(labels_->layout());
    grid->removeWidget(changed_);
    grid->addWidget(changed_, two ? 1 : 0, two ? 1 : 3);
    dot_->setVisible(!two);
  }
  if (!confirm) return;
  // Asking: the question stays in the row where its buttons and a few letters of it fit beside the
  // pin and the room kept for the remembering panel's button; else it takes a line of its own
  // under the row, its buttons side by side where they fit, one above the other where not.
  const int buttons = wide(yes_) + kGap + wide(no_);
  if (width >= right + kLeast + kGap + buttons)
    place_question(Asking::InRow);
  else
    place_question(width >= buttons ? Asking::Under : Asking::Stacked);
}

void EditorPane::place_question(Asking where) {
  constexpr int kGap = 6;
  // Under the row, the line starts below the remembering panel's button, which reaches down
  // over the row's right end.
  int top = 0;
  if (where != Asking::InRow && memory_->button_shown()) {
    const int under_row = column_->contentsMargins().top() + pin_->height() + column_->spacing();
    top = std::max(0, memory_->button_reach() + kGap - under_row);
  }
  if (where == asking_where_ && top == asking_top_) return;
  const bool moved = (where == Asking::InRow) != (asking_where_ == Asking::InRow);
  asking_where_ = where;
  asking_top_ = top;
  delete asking_->layout();
  auto* grid = new QGridLayout(asking_);
  grid->setContentsMargins(0, top, 0, 0);
  grid->setHorizontalSpacing(kGap);
  grid->setVerticalSpacing(kGap);
  auto* label = static_cast<ElidedLabel*>(question_);
  label->set_wrap(where != Asking::InRow);
  switch (where) {
    case Asking::InRow:
      grid->addWidget(question_, 0, 0);
      grid->addWidget(yes_, 0, 1);
      grid->addWidget(no_, 0, 2);
      break;
    case Asking::Under:
      grid->addWidget(question_, 0, 0, 1, 3);
      grid->addWidget(yes_, 1, 0);
      grid->addWidget(no_, 1, 1);
      grid->setColumnStretch(2, 1);
      break;
    case Asking::Stacked:
      grid->addWidget(question_, 0, 0);
      grid->addWidget(yes_, 1, 0);
      grid->addWidget(no_, 2, 0);
      break;
  }
  if (moved) {
    auto* row = static_cast<QHBoxLayout*>(header_->layout());
    if (where == Asking::InRow) {
      column_->removeWidget(asking_);
      row->insertWidget(row->indexOf(pin_) + 1, asking_);
    } else {
      row->removeWidget(asking_);
      column_->insertWidget(column_->indexOf(header_) + 1, asking_);
    }
    asking_->setVisible(editing_.confirm_trash);
  }
}

}  // namespace ui::notes
