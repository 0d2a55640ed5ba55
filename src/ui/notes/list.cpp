#include "ui/notes/list.hpp"
#include "ui/shell/qt_text.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "store/analysis.hpp"
#include "store/i18n.hpp"
#include "remember/remember.hpp"
#include "base/timeutil.hpp"
#include "ui/ai/due_view.hpp"
#include "ui/shell/app.hpp"
#include "ui/notes/row.hpp"
#include "ui/notes/logic.hpp"
#include "ui/shell/theme.hpp"
#include "ui/shell/widgets.hpp"

namespace ui::app {

void Moravel::select_notes_tab() {
  list_tab = ListTab::Notes;
  notify();
}

void Moravel::select_due_tab() {
  save_current();
  list_tab = ListTab::Due;
  notify();
}

}  // namespace ui::app

namespace ui {
namespace {

using namespace app::notes_ui;


constexpr int kOverdraw = 600;
constexpr int kSide = 14;

}  // namespace

// One tab of the strip: icon, label and, above zero, a red badge with the count.
class ListTab : public QAbstractButton {
 public:
  ListTab(const QString& id, std::string_view icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void set_state(const QString& label, bool active, std::size_t count) {
    if (label == text() && active == active_ && count == count_) return;
    setText(label);
    active_ = active;
    count_ = count;
    updateGeometry();
    update();
  }
  bool active() const { return active_; }
  std::size_t count() const { return count_; }
  QSize sizeHint() const override {
    return {content_width(), 6 + std::max(15, QFontMetrics(label_font()).height()) + 6};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, rgb(underMouse() ? kHover : active_ ? kActive : kPaneBackground));
    const int w = content_width();
    int x = (width() - w) / 2;
    const int mid = height() / 2;
    p.drawPixmap(QPointF(x, mid - 7.5), theme::icon(icon_, 15, rgb(active_ ? kWhite : kIcon), devicePixelRatioF()));
    x += 15 + 6;
    const QFontMetrics lm(label_font());
    p.setFont(label_font());
    p.setPen(rgb(active_ ? kWhite : kSecondary));
    p.drawText(QRect(x, 0, lm.horizontalAdvance(text()) + 1, height()), Qt::AlignVCenter, text());
    x += lm.horizontalAdvance(text()) + 6;
    if (count_ > 0) {
      const QString n = QString::number(count_);
      const QFontMetrics bm(badge_font());
      const int bw = std::max(bm.height(), bm.horizontalAdvance(n) + 10), bh = bm.height();
      QPainterPath pill;
      pill.addRoundedRect(QRectF(x, mid - bh / 2.0, bw, bh), bh / 2.0, bh / 2.0);
      p.fillPath(pill, rgb(kRed));
      p.setFont(badge_font());
      p.setPen(rgb(kWhite));
      p.drawText(QRectF(x, mid - bh / 2.0, bw, bh), Qt::AlignCenter, n);
    }
  }

 private:
  QFont label_font() const {
    QFont f = font();
    f.setPixelSize(13);
    return f;
  }
  QFont badge_font() const {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    return f;
  }
  int content_width() const {
    int w = 15 + 6 + QFontMetrics(label_font()).horizontalAdvance(text());
    if (count_ > 0) {
      const QFontMetrics bm(badge_font());
      w += 6 + std::max(bm.height(), bm.horizontalAdvance(QString::number(count_)) + 10);
    }
    return w;
  }

  std::string icon_;
  bool active_ = false;
  std::size_t count_ = 0;
};

NoteList::NoteList(app::Moravel& view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName("liste");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString("QWidget#liste { background: %1; }").arg(rgb(kPaneBackground).name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Top area: tabs, then (Notes tab) the filter's name and the search box.
  auto* top = new QVBoxLayout;
  top->setContentsMargins(kSide, 14, kSide, 10);
  top->setSpacing(10);
  auto* strip = new QFrame;
  strip->setObjectName("onglets");
  strip->setAttribute(Qt::WA_StyledBackground);
  strip->setStyleSheet(QString("QFrame#onglets { background: %1; border-radius: 10px; }").arg(rgb(kTabsBackground).name()));
  auto* tabs = new QHBoxLayout(strip);
  tabs->setContentsMargins(3, 3, 3, 3);
  tabs->setSpacing(3);
  notes_tab_ = new ListTab("onglet-notes", "notebook", strip);
  due_tab_ = new ListTab("onglet-echeances", "calendar-clock", strip);
  tabs->addWidget(notes_tab_, 1);
  tabs->addWidget(due_tab_, 1);
  connect(notes_tab_, &QAbstractButton::clicked, this, [this] { view_.select_notes_tab(); });
  connect(due_tab_, &QAbstractButton::clicked, this, [this] { view_.select_due_tab(); });
  top->addWidget(strip);

  header_ = new QLabel;
  header_->setObjectName("liste-titre");
  header_->setTextFormat(Qt::PlainText);
  header_->setStyleSheet("QLabel#liste-titre { color: #ffffff; font-size: 17px; font-weight: 700; }");
  header_->setMinimumWidth(0);
  header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(header_);

  QFrame* chip = app::chip();
  chip->setObjectName("recherche-chip");
  chip->setStyleSheet(QString("QFrame#recherche-chip { background: %1; border-radius: 8px; }").arg(rgb(kChip).name()));
  auto* icon = new QLabel;
  icon->setPixmap(theme::icon("search", 14, rgb(kMuted), devicePixelRatioF()));
  chip->layout()->addWidget(icon);
  if (view_.search_input) {
    view_.search_input->setParent(chip);
    view_.search_input->setFrame(false);
    view_.search_input->setStyleSheet(
        "QLineEdit#recherche { background: transparent; border: none; color: #ffffff; padding: 4px 0; }");
    chip->layout()->addWidget(view_.search_input);
  }
  search_ = chip;
  top->addWidget(chip);
  column->addLayout(top);

  // Content: the rows (Notes) or the due view's place (Due).
  pages_ = new QStackedWidget;
  scroll_ = new QScrollArea;
  scroll_->setObjectName("liste-notes");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  scroll_->setStyleSheet("QScrollArea#liste-notes, QScrollArea#liste-notes > QWidget > QWidget { background: transparent; }");
  content_ = new QWidget;
  content_->setObjectName("lignes");
  scroll_->setWidget(content_);
  scroll_->viewport()->installEventFilter(this);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
    view_.note_list.scroll_top = v;
    layout_rows();
  });
  empty_ = new QLabel(content_);
  empty_->setObjectName("liste-vide");
  empty_->setTextFormat(Qt::PlainText);
  empty_->setStyleSheet("QLabel#liste-vide { color: #8e8e93; font-size: 13px; }");
  empty_->hide();
  pages_->addWidget(scroll_);
  pages_->addWidget(make_due_view(view_));
  column->addWidget(pages_, 1);
}

bool NoteList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) layout_rows();
  return QWidget::eventFilter(watched, event);
}

void NoteList::refresh() {
  using i18n::tr;
  const bool due_tab = view_.list_tab == app::ListTab::Due;

  header_->setText(q(app::list_header(view_.filter)));
  const std::string query = app::search_query(view_.search_input ? view_.search_input->text().toStdString() : "");
  auto ids = app::note_ids(app::collect_visible_notes(view_.notes, view_.filter, query));
  const uint64_t hash = app::ids_hash(ids);
  if (hash != view_.list_hash) {
    view_.list_hash = hash;
    view_.note_list.items = ids.size();
    view_.note_list.scroll_top = 0;
    view_.list_ids = std::make_shared<std::vector<std::string>>(std::move(ids));
    scroll_->verticalScrollBar()->setValue(0);
  }

  // The badge counts over every live note, whatever the filter and the query.
  const auto today = timeutil::today_local();
  due_count_ = app::due_count(view_.due_items_, today);
  notes_tab_->set_state(q(tr("Notes", "Notes")), !due_tab, 0);
  due_tab_->set_state(q(tr("Échéances", "Due")), due_tab, due_count_);

  header_->setVisible(!due_tab);
  search_->setVisible(!due_tab);
  pages_->setCurrentIndex(due_tab ? 1 : 0);
  empty_->setText(q(tr("Aucune note", "No notes")));
  // The rows are hidden behind the due view on the Due tab: laid out again when it is left.
  if (!due_tab) layout_rows();
}

void NoteList::layout_rows() {
  const auto& ids = *view_.list_ids;
  const QFont base = font();
  const int width = scroll_->viewport()->width();
  const int row_w = std::max(0, width - 2 * kSide);
  const int h2 = NoteRow::height_for(base, false), h3 = NoteRow::height_for(base, true);

  // Offsets of every row; a row's height only depends on whether it has a third line.
  std::map<std::string, const store::Note*> by_id;
  for (const auto& n : view_.notes) by_id.emplace(n.id, &n);
  std::vector<int> top(ids.size() + 1, 0);
  std::vector<const store::Note*> found(ids.size(), nullptr);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto it = by_id.find(ids[i]);
    int h = 0;
    if (it != by_id.end()) {
      const store::Note& n = *it->second;
      found[i] = &n;
      auto& cached = third_line_[n.id];
      if (cached.first != n.modified || cached.first == 0) {
        cached = {n.modified, !n.folder.empty() || !analysis::tasks(n.body).empty()};
      }
      h = cached.second ? h3 : h2;
    }
    top[i + 1] = top[i] + h;
  }
  const int total = top.back() + (ids.empty() ? 0 : 12);  // room below the last row

  if (ids.empty()) {
    const QFontMetrics fm(empty_->font());
    empty_->setGeometry(kSide + 20, 20, std::max(0, width - 2 * (kSide + 20)), fm.height() + 4);
    empty_->show();
    content_->resize(width, 20 + fm.height() + 24);
  } else {
    empty_->hide();
    content_->resize(width, total);
  }

  // Build or reuse rows for the part in view, plus the overdraw.
  const int y0 = scroll_->verticalScrollBar()->value() - kOverdraw;
  const int y1 = scroll_->verticalScrollBar()->value() + scroll_->viewport()->height() + kOverdraw;
  std::map<std::size_t, NoteRow*> keep;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (top[i + 1] < y0 || top[i] > y1 || !found[i]) continue;
    NoteRow* row = nullptr;
    if (auto it = rows_.find(i); it != rows_.end()) {
      row = it->second;
      rows_.erase(it);
    }
    keep[i] = row;
  }
  for (auto& [i, row] : rows_) {
    row->hide();
    spare_.push_back(row);
  }
  rows_.clear();
  const auto today = timeutil::today_local();
  const bool english = i18n::is_english();
  view_.row_bounds->clear();
  for (auto& [i, row] : keep) {
    if (!row) {
      if (!spare_.empty()) {
        row = spare_.back();
        spare_.pop_back();
      } else {
        row = new NoteRow(view_, content_);
      }
    }
    row->show_row(i, app::row_texts(*found[i], view_.current, today, english));
    row->setGeometry(kSide, top[i], row_w, top[i + 1] - top[i]);
    row->show();
    rows_[i] = row;
    if (window())
      view_.row_bounds->emplace_back(QRectF(row->mapTo(window(), QPoint(0, 0)), QSizeF(row->size())),
                                     row->texts().selected);
  }
}

std::vector<NoteRow*> NoteList::rows() const {
  std::vector<NoteRow*> out;
  for (const auto& [i, row] : rows_) out.push_back(row);
  return out;
}

}  // namespace ui
