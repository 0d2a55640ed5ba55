/*
 * Draws the trash as a header over a scrolling list of reusable row widgets. Clicks go to
 * TrashState, and the session's change signal brings the screen back to refresh, which reads the
 * mirror and the open questions and fills the rows by position. Each question sits with its
 * buttons in an AskingLine, which the row or header places beside its texts or on a line below,
 * depending on the width. Previews are cached between refreshes, and a row already showing the
 * right note is left alone.
 */
#include "ui/trash/screen.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"
#include "ui/trash/state.hpp"

namespace ui::trash {

namespace {

constexpr uint32_t kRed = 0xff453a;
constexpr uint32_t kMuted = 0x8e8e93;

void set_text(QLabel* l, const QString& t) {
  if (l->text() != t) l->setText(t);
}

void set_label(QPushButton* b, const QString& t) {
  if (b->text() != t) b->setText(t);
}

// The screen's look, set once on its list and header and read by every row through the "role"
// and "pill" properties, so a thousand rows need no style sheet of their own.
QString screen_style() {
  const QString pill = "border: none; border-radius: 8px; padding: 5px 12px; font-size: 13px;";
  // The arg call at the end replaces each %1, so the three text pills share one shape and differ
  // only in colours.
  return QString(
             "QPushButton[pill=\"accent\"] { background: #2f6bff; color: #ffffff; %1 }"
             "QPushButton[pill=\"plain\"] { background: #3a3a3c; color: #ffffff; %1 }"
             "QPushButton[pill=\"danger\"] { background: #3a3a3c; color: #ff453a; %1 }"
             "QPushButton[pill=\"icone\"] { background: transparent; border: none; border-radius: 8px;"
             " padding: 7px; }"
             "QPushButton[pill=\"icone\"]:hover { background: #2e2e30; }"
             "QLabel[role=\"titre\"] { color: #ffffff; font-size: 15px; font-weight: 600; }"
             "QLabel[role=\"apercu\"] { color: #8e8e93; font-size: 13px; }"
             "QLabel[role=\"date\"] { color: #8e8e93; font-size: 11px; }"
             "QLabel[role=\"question\"] { color: #ff453a; font-size: 13px; }"
             "QLabel[role=\"entete\"] { color: #ffffff; font-size: 24px; font-weight: 700; }"
             "QLabel[role=\"compte\"] { color: #8e8e93; font-size: 13px; }")
      .arg(pill);
}

// The list's scroll area. Its size hint is fixed: the default one asks the content for its own,
// which measures every row (word-wrapped previews included) each time the window lays itself out.
class TrashList : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override { return {480, 320}; }
};

QLabel* role_label(const char* role) {
  auto* l = new QLabel;
  // Plain text keeps markup typed in a note's body from being rendered by the preview label. The
  // role is set before the label is first polished, so the style sheet's selector matches it from
  // the start.
  l->setTextFormat(Qt::PlainText);
  l->setProperty("role", role);
  return l;
}

QPushButton* pill(const QString& id, const char* kind) {
  auto* b = new QPushButton;
  b->setObjectName(id);
  b->setProperty("pill", kind);
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
  // The icon kind has its own hover background in the style sheet, so it does not get the dimming.
  // The string_view makes this a comparison of text, not of pointers.
  if (std::string_view(kind) != "icone") ground::hover_dim(b);
  return b;
}

}  // namespace

// A question and its buttons: on one line, or, where the room is narrower than that line, the
// question wrapped above the buttons.
class AskingLine : public QWidget {
 public:
  // The line becomes the Qt parent of the question and buttons it is given, so they are shown,
  // hidden and destroyed with it. The caller may keep its pointers to set texts and connect
  // clicks.
  AskingLine(QLabel* question, std::initializer_list<QPushButton*> buttons) : question_(question), buttons_(buttons) {
    question_->setParent(this);
    for (QPushButton* b : buttons_) b->setParent(this);
    arrange(false);
  }
  // The width of the one line.
  int line_width() const {
    // Polishing applies the style sheet's font first; measured before that, the text could get the
    // width of the default font. The sum is the text plus 2, then a gap and a width for each
    // button: a 120 px text with buttons of 60 and 70 px gives 122 + 68 + 78 = 268.
    question_->ensurePolished();
    int w = question_->fontMetrics().horizontalAdvance(question_->text()) + 2;
    for (QPushButton* b : buttons_) {
      b->ensurePolished();
      w += kGap + b->sizeHint().width();
    }
    return w;
  }
  // Lays the line out for that much room.
  void fit(int room) {
    // The layout is rebuilt only when the form changes, so calling this on each resize is cheap. A
    // room of exactly line_width() gives the single line.
    if (const bool stacked = room < line_width(); stacked != stacked_) arrange(stacked);
  }

 private:
  static constexpr int kGap = 8;
  void arrange(bool stacked) {
    stacked_ = stacked;
    // A widget holds one layout at a time, so the old one must go before the new grid is
    // installed. Deleting a layout leaves its widgets alive, and they are added again below.
    delete layout();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kGap);
    grid->setVerticalSpacing(kGap);
    question_->setWordWrap(stacked);
    const int n = static_cast<int>(buttons_.size());
    if (stacked) {
      // The question spans one column more than there are buttons. With two buttons, these take
      // columns 0 and 1, and the empty column 2 takes the stretch, which keeps the buttons at the
      // left.
      grid->addWidget(question_, 0, 0, 1, n + 1);
      for (int i = 0; i < n; ++i) grid->addWidget(buttons_[static_cast<std::size_t>(i)], 1, i);
      grid->setColumnStretch(n, 1);
    } else {
      grid->addWidget(question_, 0, 0);
      for (int i = 0; i < n; ++i) grid->addWidget(buttons_[static_cast<std::size_t>(i)], 0, i + 1);
    }
  }

  QLabel* question_;
  std::vector<QPushButton*> buttons_;
  bool stacked_ = false;
};

namespace {

// The width a one-line label asks for: its whole text.
int text_width(QLabel* l) {
  l->ensurePolished();
  return l->fontMetrics().horizontalAdvance(l->text()) + 2;
}

}  // namespace

// Builds the row's widgets once, without a note; show_row fills them and can do so again for
// another note. Texts are in grid column 0, the two action buttons in 1 and 2, and the question in
// 3 until place_question moves it.
TrashRowWidget::TrashRowWidget(trash::TrashState& trash, QWidget* parent) : QWidget(parent), trash_(trash) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(14, 14, 14, 14);
  grid_->setHorizontalSpacing(14);
  grid_->setVerticalSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  // The title and the date line are cut with "…" where the row is narrower than they are.
  auto eliding = [](const char* role) {
    auto* l = new ground::ElidingLabel;
    l->setProperty("role", role);
    return l;
  };
  title_ = eliding("titre");
  preview_ = role_label("apercu");
  preview_->setWordWrap(true);
  deleted_ = eliding("date");
  for (auto* l : {title_, preview_, deleted_}) {
    // The Ignored policy keeps a long title or preview from setting the row's width; the labels
    // take what the grid leaves them.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(l);
  }
  grid_->addLayout(texts, 0, 0);
  grid_->setColumnStretch(0, 1);
  question_ = role_label("question");
  restore_ = pill("restaurer", "accent");
  purge_ = pill("purger", "icone");
  // One icon for every row: drawing the SVG a thousand times would slow a long list's first draw.
  static const QIcon trash_icon(ground::theme::icon("trash-2", 16, rgb(kRed), 2.0));
  purge_->setIcon(trash_icon);
  purge_->setIconSize({16, 16});
  yes_ = pill("purger-oui", "danger");
  no_ = pill("purger-non", "plain");
  grid_->addWidget(restore_, 0, 1);
  grid_->addWidget(purge_, 0, 2);
  asking_ = new trash::AskingLine(question_, {yes_, no_});
  grid_->addWidget(asking_, 0, 3);
  // The handlers read row_.id at the time of the click, not at connection, because the same widget
  // may show a different note after a refresh.
  connect(restore_, &QPushButton::clicked, this, [this] { trash_.restore_from_trash(row_.id); });
  connect(purge_, &QPushButton::clicked, this, [this] { trash_.ask_purge(row_.id); });
  connect(yes_, &QPushButton::clicked, this, [this] { trash_.purge_from_trash(row_.id); });
  connect(no_, &QPushButton::clicked, this, [this] { trash_.cancel_purge(); });
}

void TrashRowWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(path, rgb(0x2c2c2e));
}

// Tells whether show_row would have nothing to change, without building the texts. The note's
// modified time stands for its title, preview and date, so a changed note is drawn again only if
// that time has moved.
bool TrashRowWidget::shows(const std::string& id, int64_t modified, bool confirming, bool english) const {
  return row_.id == id && modified_ == modified && row_.confirming == confirming && english_ == english;
}

void TrashRowWidget::show_row(std::size_t index, const trash::TrashRow& row, int64_t modified, bool english) {
  modified_ = modified;
  english_ = english;
  // Object names follow the row's position, not its note. As refresh gives each widget the same
  // index every time, they are set once and stay.
  if (index_ != index) {
    index_ = index;
    const QString n = QString::number(index);
    setObjectName("ligne-corbeille-" + n);
    restore_->setObjectName("restaurer-" + n);
    purge_->setObjectName("purger-" + n);
    yes_->setObjectName("purger-oui-" + n);
    no_->setObjectName("purger-non-" + n);
  }
  // The cast holds because the constructor creates title_ and deleted_ as ElidingLabel. preview_
  // is a plain QLabel and takes setText instead.
  if (row.title != row_.title) static_cast<ground::ElidingLabel*>(title_)->set_text(q(row.title));
  if (row.preview != row_.preview) {
    preview_->setText(q(row.preview));
    preview_->setVisible(!row.preview.empty());
  }
  if (row.deleted != row_.deleted) static_cast<ground::ElidingLabel*>(deleted_)->set_text(q(row.deleted));
  // The question takes the place of the two action buttons, so a row offers either the actions or
  // the answers.
  asking_->setVisible(row.confirming);
  restore_->setVisible(!row.confirming);
  purge_->setVisible(!row.confirming);
  set_text(question_, i18n::tr("Supprimer pour toujours?", "Delete forever?"));
  set_label(yes_, i18n::tr("Supprimer", "Delete"));
  set_label(no_, i18n::tr("Annuler", "Cancel"));
  set_label(restore_, i18n::tr("Restaurer", "Restore"));
  purge_->setToolTip(i18n::tr("Supprimer pour toujours", "Delete forever"));
  // Stored only now, as the comparisons above need the previous row, but before place_question,
  // which reads row_.confirming.
  row_ = row;
  place_question();
}

void TrashRowWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place_question();
}

void TrashRowWidget::place_question() {
  if (!row_.confirming) return;
  // Beside the texts while they keep their title and date line (up to 160 px of them).
  const int room = width() - 28;
  const int texts = std::min(160, std::max(text_width(title_), text_width(deleted_)));
  // In a 400 px row, room is 372. With texts capped at 160 and a 230 px question line, 160 + 14 +
  // 230 = 404 does not fit, so the question goes below, still on one line since 230 fits in 372.
  // With a room of 200 it would also wrap above its buttons.
  const bool under = room < texts + 14 + asking_->line_width();
  asking_->fit(under ? room : asking_->line_width());
  if (under == asking_under_) return;
  asking_under_ = under;
  // Taking the widget out of the grid leaves it a child of the row, so it can be added again at
  // its new cell: column 3 of the first line, or the whole second line.
  grid_->removeWidget(asking_);
  if (under)
    grid_->addWidget(asking_, 1, 0, 1, 4);
  else
    grid_->addWidget(asking_, 0, 3);
}

// Builds the header, the list and the empty message without any text or rows; those come with the
// first refresh, when the screen is shown.
TrashScreen::TrashScreen(ground::Session& session, trash::TrashState& trash, QWidget* parent)
    : QWidget(parent), session_(session), trash_(trash) {
  setObjectName("corbeille");
  setStyleSheet(screen_style());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = header_ = new QGridLayout;
  header->setContentsMargins(28, 22, 28, 14);
  header->setHorizontalSpacing(12);
  header->setVerticalSpacing(10);
  title_ = role_label("entete");
  count_ = role_label("compte");
  count_->setObjectName("corbeille-compte");
  question_ = role_label("question");
  question_->setObjectName("vider-question");
  empty_ = pill("vider", "plain");
  yes_ = pill("vider-oui", "danger");
  no_ = pill("vider-non", "plain");
  header->addWidget(title_, 0, 0);
  header->addWidget(count_, 0, 1);
  header->setColumnStretch(2, 1);
  asking_ = new trash::AskingLine(question_, {yes_, no_});
  asking_->hide();
  header->addWidget(asking_, 0, 3);
  header->addWidget(empty_, 0, 4);
  column->addLayout(header);
  connect(empty_, &QPushButton::clicked, this, [this] { trash_.ask_empty_trash(); });
  connect(yes_, &QPushButton::clicked, this, [this] { trash_.empty_trash(); });
  connect(no_, &QPushButton::clicked, this, [this] { trash_.cancel_empty_trash(); });

  list_ = new TrashList;
  list_->setObjectName("corbeille");
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setStyleSheet("QScrollArea { background: transparent; }");
  auto* inner = new QWidget;
  inner->setObjectName("corbeille-contenu");
  inner->setStyleSheet("QWidget#corbeille-contenu { background: transparent; }");
  rows_layout_ = new QVBoxLayout(inner);
  rows_layout_->setContentsMargins(28, 0, 28, 24);
  rows_layout_->setSpacing(8);

  empty_state_ = new QWidget;
  empty_state_->setObjectName("corbeille-vide");
  auto* empty = new QVBoxLayout(empty_state_);
  empty->setContentsMargins(0, 60, 0, 0);
  empty->setSpacing(10);
  auto* icon = new QLabel;
  icon->setPixmap(ground::theme::icon("trash", 40, rgb(kMuted), devicePixelRatioF()));
  icon->setAlignment(Qt::AlignHCenter);
  empty_text_ = role_label("compte");
  empty_text_->setAlignment(Qt::AlignHCenter);
  empty->addWidget(icon);
  empty->addWidget(empty_text_);
  // The empty message and the stretch stay last in the layout: refresh inserts row i at position
  // i, ahead of both. The stretch keeps a short list at the top.
  rows_layout_->addWidget(empty_state_);
  rows_layout_->addStretch(1);
  list_->setWidget(inner);
  list_->viewport()->setAutoFillBackground(false);
  column->addWidget(list_, 1);

  connect(&session_, &ground::Session::changed, this, [this](Changes what) {
    // A hidden screen skips the work, and showEvent refreshes it when it comes back.
    if (what.any(Change::Screen | Change::Notes) && isVisible()) refresh();
  });
}

void TrashScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void TrashScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_question();
}

void TrashScreen::place_question() {
  // isVisibleTo asks whether the question would show along with the screen, so it gives the right
  // answer even while the screen itself is hidden.
  if (!asking_->isVisibleTo(this)) return;
  const int room = width() - 56;
  // 56 is the header's two side margins of 28, and each 12 is its column spacing. With a title of
  // 110, a count of 80 and a question line of 380, the sum is 594: a 700 px screen leaves 644 and
  // keeps them side by side, a 600 px one leaves 544 and puts the question below.
  const bool under = room < text_width(title_) + 12 + text_width(count_) + 12 + asking_->line_width();
  asking_->fit(under ? room : asking_->line_width());
  if (under == asking_under_) return;
  asking_under_ = under;
  header_->removeWidget(asking_);
  if (under)
    header_->addWidget(asking_, 1, 0, 1, 5);
  else
    header_->addWidget(asking_, 0, 3);
}

// Brings the header and rows in line with the mirror and the open questions. Widgets belong to
// positions, not notes: when the first of three notes is restored, widgets 0 and 1 are filled with
// the other two notes, whose previews come from the cache, and widget 2 is hidden.
void TrashScreen::refresh() {
  const bool en = i18n::is_english();
  // The mirror's copy of the trash: another connection's commits reach it at once, this window's
  // own writes at the reload after them.
  const std::vector<store::Note>& notes = session_.mirror.trash();
  const trash::TrashState& state = trash_;
  const std::size_t count = notes.size();

  set_text(title_, i18n::tr("Corbeille", "Trash"));
  set_text(count_, q(trash::trash_count_line(count)));
  // With an empty trash neither the question nor the button is shown, even if the question is
  // still open in the state.
  const bool asking = count > 0 && state.confirm_empty_trash();
  asking_->setVisible(asking);
  empty_->setVisible(count > 0 && !state.confirm_empty_trash());
  if (asking) set_text(question_, q(trash::empty_trash_question(count, en)));
  set_label(yes_, i18n::tr("Vider", "Empty"));
  set_label(no_, i18n::tr("Annuler", "Cancel"));
  // Must follow the texts set above, since it measures the title, the count, the question and its
  // two buttons.
  place_question();
  set_label(empty_, i18n::tr("Vider la corbeille", "Empty trash"));

  // Collects only the previews of notes now in the trash and replaces previews_ at the end, so
  // entries for notes that left or were modified drop out.
  std::map<std::pair<std::string, int64_t>, std::string> previews;
  for (std::size_t i = 0; i < count; ++i) {
    const store::Note& note = notes[i];
    const auto key = std::pair{note.id, note.modified};
    const bool confirming = state.trash_confirm() == note.id;
    // The pool grows by one widget when the list passes its end, so rows_[i] below exists. The
    // widget is made without a parent, and the layout gives it one on insertion.
    if (i == rows_.size()) {
      rows_.push_back(new TrashRowWidget(trash_));
      rows_layout_->insertWidget(static_cast<int>(i), rows_.back());
    }
    TrashRowWidget* widget = rows_[i];
    widget->setVisible(true);
    auto cached = previews_.find(key);
    // The same note drawn the same way as last time: nothing to build again.
    if (cached != previews_.end() && widget->shows(note.id, note.modified, confirming, en)) {
      previews.emplace(key, std::move(cached->second));
      continue;
    }
    // Filled here rather than through trash_row, which would mask and cut the body again even when
    // the preview is cached. Moving the cached string out is fine because previews_ is replaced
    // after the loop.
    trash::TrashRow row;
    row.id = note.id;
    row.title = remember::masked_title(note);
    row.preview = cached != previews_.end() ? std::move(cached->second) : trash::trash_preview(note);
    row.deleted = trash::trash_deleted_line(note.modified, en);
    row.confirming = confirming;
    previews.emplace(key, row.preview);
    widget->show_row(i, row, note.modified, en);
  }
  previews_ = std::move(previews);
  // Rows beyond the list are kept hidden for the next time the trash grows.
  for (std::size_t i = count; i < rows_.size(); ++i) rows_[i]->setVisible(false);
  empty_state_->setVisible(count == 0);
  if (count == 0) set_text(empty_text_, i18n::tr("La corbeille est vide.", "The trash is empty."));
}

// A given parent owns the returned screen; with a null one, the caller must place or delete it.
// The session and trash state are held by reference and must outlive it.
QWidget* make_trash_screen(ground::Session& session, trash::TrashState& trash, QWidget* parent) {
  return new TrashScreen(session, trash, parent);
}

}  // namespace ui::trash
