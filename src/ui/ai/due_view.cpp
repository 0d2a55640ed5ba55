/*
 * Lists the due items by group, under a button that starts a search for deadlines in recent notes.
 * DueView::refresh flattens the grouped items into lines_, a run of headers and items, and then
 * resets the list body, whose callbacks read lines_, the two row heights and the stored date and
 * time; those must all be set before the reset. Clicks on a row or its checkbox go to AiState, and
 * the session's changed signal leads back to refresh. While the view is hidden refresh does
 * nothing, and showing it catches up.
 */
#include "ui/ai/due_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/text.hpp"
#include "store/i18n.hpp"
#include "ui/ai/badge.hpp"
#include "ui/ai/logic.hpp"
#include "ui/ai/state.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/list_body.hpp"
#include "ui/ground/theme.hpp"

namespace ui::ai {
namespace {

constexpr uint32_t kText = 0xffffff, kMuted = 0x8e8e93, kBox = 0xa0a0a5, kHover = 0x2e2e30;

// Sizes are in pixels, so font heights add up directly with the pixel margins used in the row
// layouts below.
QFont px_font(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
  QFont f = base;
  f.setPixelSize(px);
  f.setWeight(weight);
  return f;
}

// One line of the list: a group header, or an item.
struct Line {
  bool header = false;
  ai::DueGroup group = ai::DueGroup::NoDate;
  std::size_t count = 0;                  // header: the group's full count
  std::optional<remember::DueItem> item;  // item rows (a copy: rows outlive the redraw)
  std::size_t number = 0;                 // item rows: running number across groups
};

// The 12 px above the text is also the y at which HeaderRow::paintEvent draws, so change both
// together. Text 13 high gives a row of 29.
int header_height(const QFont& base) { return 12 + QFontMetrics(px_font(base, 11, QFont::Bold)).height() + 4; }
// Must match ItemRow::paintEvent, which takes its second line from what the row's height leaves.
// With a title 17 high, a note title of 13 and a badge font of 15, the sum is 6 + 17 + 3 + max(13,
// 19) + 6 = 51, and painting gets 51 - 26 - 6 = 19 back for the second line. The 4 added to the
// badge font is the vertical padding of badge_size.
int item_height(const QFont& base) {
  return 6 + QFontMetrics(px_font(base, 14)).height() + 3 +
         std::max(QFontMetrics(px_font(base, 11)).height(), QFontMetrics(ai::badge_font(base)).height() + 4) + 6;
}

// The checkbox: its click ticks the item and never reaches the row.
class Box : public QWidget {
 public:
  explicit Box(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(17, 17);
  }
  bool done = false;
  std::function<void()> on_click;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, ground::theme::icon(done ? "square-check" : "square", 17, rgb(kBox), devicePixelRatioF()));
  }
  // An ignored press would travel on to the ItemRow underneath and arm its own click. Taking it
  // here also brings the release to the box, even when the mouse has left it, hence the rect test
  // below.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click) on_click();
  }
};

// A two-line row: checkbox and text above, badge and note title below. The checkbox is a child
// widget with its own click; everything else is painted, and a click there opens the note.
class ItemRow : public QWidget {
 public:
  ItemRow(ai::AiState& ai, QWidget* parent) : QWidget(parent), ai_(ai), box_(new Box(this)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    box_->on_click = [this] {
      // Ticking can refresh the list and put another item into this row during the call, so a copy
      // is passed rather than item_ itself.
      const remember::DueItem item = item_;
      ai_.tick_due_item(item);
    };
  }
  void show_item(const remember::DueItem& item, std::size_t number, timeutil::Date today,
                 const timeutil::LocalTime& now) {
    item_ = item;
    setObjectName(QString("echeance-%1").arg(number));
    box_->setObjectName(QString("echeance-case-%1").arg(number));
    box_->done = item.done;
    // Dropped first, so that an item with no due text, or one badge_look can't read, doesn't keep
    // the badge of the item shown before.
    badge_.reset();
    if (item.due) badge_ = ai::badge_look(*item.due, today, now, i18n::is_english());
    box_->update();
    update();
  }
  const remember::DueItem& item() const { return item_; }

 protected:
  // Centres the 17 px box on the title line: a title 19 high puts it at y = 6 + 1 = 7.
  void resizeEvent(QResizeEvent*) override { box_->move(8, 6 + (QFontMetrics(px_font(font(), 14)).height() - 17) / 2); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      QPainterPath bg;
      bg.addRoundedRect(QRectF(rect()), 8, 8);
      p.fillPath(bg, rgb(kHover));
    }
    // Both lines start at 35, after the margin, the checkbox and a gap. In a row 300 wide that
    // leaves room = 300 - 35 - 8 = 257 for the text; an item that comes from a point gives up 18
    // of it to its icon, leaving 239.
    int x = 8 + 17 + 10;
    const int room = width() - x - 8;
    const QFont tf = px_font(font(), 14);
    const QFontMetrics tm(tf);
    int tx = x;
    if (std::holds_alternative<remember::PointSource>(item_.source)) {
      p.drawPixmap(QPointF(x, 6 + (tm.height() - 12) / 2.0),
                   ground::theme::icon("moravel-etincelles", 12, rgb(kMuted), devicePixelRatioF()));
      tx += 12 + 6;
    }
    QFont drawn = tf;
    drawn.setStrikeOut(item_.done);
    p.setFont(drawn);
    p.setPen(rgb(item_.done ? kMuted : kText));
    p.drawText(QRect(tx, 6, room - (tx - x), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(q(item_.text), Qt::ElideRight, room - (tx - x)));
    // The second line takes the height left between the title and the bottom margin, and the badge
    // is centred in it.
    int y = 6 + tm.height() + 3;
    const int line2 = height() - y - 6;
    int lx = x;
    if (badge_) {
      const QSizeF size = ai::badge_size(font(), *badge_);
      ai::paint_badge(p, QRectF(QPointF(lx, y + (line2 - size.height()) / 2), size), font(), *badge_);
      // The note title follows the badge, or starts at x without one. A badge 78.4 wide moves it
      // to 35 + 78 + 8 = 121. In a narrow row the width left can fall below zero, which the max
      // calls below turn into an empty text.
      lx += static_cast<int>(size.width()) + 8;
    }
    const QFont nf = px_font(font(), 11);
    p.setFont(nf);
    p.setPen(rgb(kMuted));
    p.drawText(QRect(lx, y, std::max(0, width() - lx - 8), line2), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nf).elidedText(q(item_.title), Qt::ElideRight, std::max(0, width() - lx - 8)));
  }
  // Remembers whether the latest press on the row was a left one; the release counts as a click
  // only after such a press, and only inside the row.
  void mousePressEvent(QMouseEvent* e) override { pressed_ = e->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click) {
      // Copied because opening the note notifies the session, which may refill this row and change
      // item_ before the call returns.
      const std::string id = item_.note_id;
      ai_.open_due_item(id);
    }
  }

 private:
  ai::AiState& ai_;
  Box* box_;
  remember::DueItem item_;
  std::optional<ai::BadgeLook> badge_;
  bool pressed_ = false;
};

class HeaderRow : public QWidget {
 public:
  using QWidget::QWidget;
  void set(ai::DueGroup group, std::size_t count) {
    const bool english = i18n::is_english();
    title_ = q(text::to_upper(ai::due_group_title(group, english)));
    count_ = QString::number(count);
    setObjectName(QString("echeance-groupe-%1").arg(static_cast<int>(group)));
    setAccessibleName(title_ + " " + count_);
    update();
  }
  QString title() const { return title_; }
  QString count() const { return count_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFont f = px_font(font(), 11, QFont::Bold);
    const QFontMetrics fm(f);
    p.setFont(f);
    p.setPen(rgb(kMuted));
    p.drawText(QRect(8, 12, width() - 16, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(px_font(font(), 11));
    // The count starts 6 px after the measured title: a title 90 wide puts it at 104. This needs
    // fm to be the bold font the title was drawn in.
    p.drawText(QRect(8 + fm.horizontalAdvance(title_) + 6, 12, 60, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               count_);
  }

 private:
  QString title_, count_;
};

// The find-deadlines button: its label is cut with "…" to the width the row gives it, which never
// follows the label.
class FindButton : public QPushButton {
 public:
  FindButton() { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); }
  // The full label is kept apart from the button's text, so a wider button can show again what a
  // narrow one had cut.
  void set_label(const QString& label) {
    label_ = label;
    fit();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QPushButton::resizeEvent(e);
    fit();
  }

 private:
  void fit() {
    // Applies the style sheet's 12 px font before measuring; otherwise the first cut could be made
    // with the metrics of another font.
    ensurePolished();
    // 10 px of padding at each side, then the icon and its 6 px gap.
    const int room = std::max(0, width() - 2 * 10 - iconSize().width() - 6);
    const QString shown = fontMetrics().elidedText(label_, Qt::ElideRight, room);
    if (text() != shown) setText(shown);
  }

  QString label_;
};

// Holds references to the session and the assistant, so both must outlive the view. The row
// callbacks index lines_, which refresh alone fills.
class DueView : public QWidget {
 public:
  DueView(ground::Session& session, ai::AiState& ai, QWidget* parent) : QWidget(parent), session_(session), ai_(ai) {
    setObjectName("vue-echeances");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    find_row_ = new QWidget;
    auto* fr = new QHBoxLayout(find_row_);
    fr->setContentsMargins(14, 0, 14, 6);
    find_ = new FindButton;
    find_->setObjectName("analyser-tout");
    find_->setIcon(QIcon(ground::theme::icon("moravel-etincelles", 13, QColor(255, 255, 255), 2.0)));
    find_->setIconSize(QSize(13, 13));
    find_->setStyleSheet(
        "QPushButton#analyser-tout { background: #333336; color: #ffffff; border: none;"
        " border-radius: 8px; padding: 5px 10px; font-size: 12px; text-align: left; }"
        " QPushButton#analyser-tout:hover { background: #2e2e30; }");
    // The job "*" stands for the search over many notes, so a second click does nothing until
    // finish_find_deadlines has removed it.
    connect(find_, &QPushButton::clicked, this, [this] {
      if (!ai_.jobs.contains("*")) ai_.find_deadlines();
    });
    fr->addWidget(find_, 1);
    column->addWidget(find_row_);

    constexpr int side = 14;
    body_ = new ground::ListBody("echeances", "", ground::ListBody::Scroll::Pixels, {side, 2, 12});
    body_->count = [this] { return lines_.size(); };
    body_->height = [this](std::size_t i) { return lines_[i].header ? header_h_ : item_h_; };
    // 0 is the HeaderRow kind added first below, 1 the ItemRow kind added second. Keep that order:
    // a header line has no item, and the ItemRow filler dereferences it.
    body_->kind = [this](std::size_t i) -> std::size_t { return lines_[i].header ? 0 : 1; };
    body_->add_kind<HeaderRow>(
        [](QWidget* content) { return new HeaderRow(content); },
        [this](HeaderRow& row, std::size_t i, bool, const QRect&) { row.set(lines_[i].group, lines_[i].count); });
    body_->add_kind<ItemRow>([this](QWidget* content) { return new ItemRow(ai_, content); },
                             [this](ItemRow& row, std::size_t i, bool, const QRect&) {
                               row.show_item(*lines_[i].item, lines_[i].number, today_, now_);
                             });
    empty_ = new QLabel(body_->content());
    empty_->setObjectName("echeances-vide");
    empty_->setTextFormat(Qt::PlainText);
    empty_->setWordWrap(true);
    // The style sheet's padding, not contents margins, which a style sheet resets.
    empty_->setStyleSheet("QLabel#echeances-vide { color: #8e8e93; font-size: 13px; padding: 16px; }");
    // Inside the list's side spacing, like the rows: its own 16 px spacing adds to it.
    body_->set_empty(empty_, [this](int width) {
      // For a width of 300 the label is 272 wide at x = 14, and its text begins at 30 with the
      // padding.
      const int inner = std::max(0, width - 2 * side);
      return QRect(side, 0, inner, empty_->heightForWidth(inner));
    });
    column->addWidget(body_, 1);
    connect(&session_, &ground::Session::changed, this, [this](Changes what) {
      if (what.any(kListChanges)) refresh();
    });
  }

  void refresh() {
    // Changes that arrive while hidden are dropped here; showEvent makes up for them, as the
    // widget already counts as visible by then.
    if (!isVisible()) return;
    using i18n::tr;
    const auto key = ai_.key();
    find_row_->setVisible(key.has_value());
    const bool running = ai_.jobs.contains("*");
    find_->set_label(
        q(running ? tr("Claude lit tes notes…", "Claude is reading your notes…")
                  : tr("Chercher les échéances dans mes notes récentes", "Find deadlines in my recent notes")));
    find_->setCursor(running ? Qt::ArrowCursor : Qt::PointingHandCursor);

    // Kept as members because rows are filled later: their badges are then judged by the same date
    // and time as the grouping.
    today_ = timeutil::today_local();
    now_ = timeutil::local_time(timeutil::now_ms());
    const auto groups = ai::group_due_items(session_.mirror.due_items(), today_, now_);
    lines_.clear();
    std::size_t number = 0;
    // The position in groups is the DueGroup value, so groups appear in the order of that enum.
    // Groups of 2, 0 and 7 items, with a cap of 5 on the last, give 9 lines: a header, items 0 and
    // 1, a header showing 7, then items 2 to 6. The empty group gets no header, and items beyond
    // the cap take no number.
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].empty()) continue;
      const auto group = static_cast<ai::DueGroup>(g);
      lines_.push_back({true, group, groups[g].size(), std::nullopt, 0});
      const std::size_t cap = ai::due_group_cap(group);
      for (std::size_t i = 0; i < groups[g].size() && i < cap; ++i)
        lines_.push_back({false, group, 0, *groups[g][i], number++});
    }
    empty_->setText(
        q(tr("Rien d'échu. Les tâches - [ ] avec une date (« demain », « vendredi 17 h », « 15 déc ») "
             "apparaissent ici.",
             "Nothing due. Tasks - [ ] with a date (“tomorrow”, “friday 5pm”, “Dec 15”) show up here.")));
    // Measured at each refresh, so the rows follow a change of the widget's font.
    header_h_ = header_height(font());
    item_h_ = item_height(font());
    body_->reset();
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    refresh();
  }

 private:
  ground::Session& session_;
  ai::AiState& ai_;
  QWidget* find_row_ = nullptr;
  FindButton* find_ = nullptr;
  ground::ListBody* body_ = nullptr;
  QLabel* empty_ = nullptr;
  std::vector<Line> lines_;
  int header_h_ = 0, item_h_ = 0;
  timeutil::Date today_{};
  timeutil::LocalTime now_{};
};

}  // namespace

QWidget* make_due_view(ground::Session& session, ai::AiState& ai, QWidget* parent) {
  return new DueView(session, ai, parent);
}

}  // namespace ui::ai
