#include "ui/notes/list.hpp"
#include "ui/ground/qt_text.hpp"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "store/analysis.hpp"
#include "store/i18n.hpp"
#include "remember/remember.hpp"
#include "base/timeutil.hpp"
#include "ui/ai/due_view.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/list_body.hpp"
#include "ui/notes/row.hpp"
#include "ui/notes/logic.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::notes {
namespace {

using namespace look;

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
    p.drawPixmap(QPointF(x, mid - 7.5),
                 ground::theme::icon(icon_, 15, rgb(active_ ? kWhite : kIcon), devicePixelRatioF()));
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

NoteList::NoteList(ground::Session& session, notes::EditingState& editing, ai::AiState& ai, QWidget* parent)
    : QWidget(parent), session_(session), editing_(editing), ai_(ai) {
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
  strip->setStyleSheet(
      QString("QFrame#onglets { background: %1; border-radius: 10px; }").arg(rgb(kTabsBackground).name()));
  auto* tabs = new QHBoxLayout(strip);
  tabs->setContentsMargins(3, 3, 3, 3);
  tabs->setSpacing(3);
  notes_tab_ = new ListTab("onglet-notes", "notebook", strip);
  due_tab_ = new ListTab("onglet-echeances", "calendar-clock", strip);
  tabs->addWidget(notes_tab_, 1);
  tabs->addWidget(due_tab_, 1);
  connect(notes_tab_, &QAbstractButton::clicked, this, [this] { session_.select_notes_tab(); });
  connect(due_tab_, &QAbstractButton::clicked, this, [this] { session_.select_due_tab(); });
  top->addWidget(strip);

  header_ = new QLabel;
  header_->setObjectName("liste-titre");
  header_->setTextFormat(Qt::PlainText);
  header_->setStyleSheet("QLabel#liste-titre { color: #ffffff; font-size: 17px; font-weight: 700; }");
  header_->setMinimumWidth(0);
  header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(header_);

  QFrame* chip = ground::chip();
  chip->setObjectName("recherche-chip");
  chip->setStyleSheet(QString("QFrame#recherche-chip { background: %1; border-radius: 8px; }").arg(rgb(kChip).name()));
  auto* icon = new QLabel;
  icon->setPixmap(ground::theme::icon("search", 14, rgb(kMuted), devicePixelRatioF()));
  chip->layout()->addWidget(icon);
  if (session_.search_input) {
    session_.search_input->setParent(chip);
    session_.search_input->setFrame(false);
    session_.search_input->setStyleSheet(
        "QLineEdit#recherche { background: transparent; border: none; color: #ffffff; padding: 4px 0; }");
    chip->layout()->addWidget(session_.search_input);
  }
  search_ = chip;
  top->addWidget(chip);
  column->addLayout(top);

  // Content: the rows (Notes) or the due view's place (Due).
  pages_ = new QStackedWidget;
  body_ = new ground::ListBody("liste-notes", "lignes", ground::ListBody::Scroll::Pixels, {kSide, 0, 12});
  body_->count = [this] { return visible_.size(); };
  body_->height = [this](std::size_t i) {
    const std::size_t at = visible_[i];
    const auto& facts = session_.mirror.facts();
    const bool third = at < facts.size() ? facts.at(at).third_line
                                         : !session_.mirror.notes()[at].folder.empty() ||
                                               !analysis::tasks(session_.mirror.notes()[at].body).empty();
    return third ? row_h3_ : row_h2_;
  };
  body_->starting = [this] {
    const auto today = timeutil::today_local();
    const bool english = i18n::is_english();
    redraw_all_ = today != rows_today_ || english != rows_english_;
    rows_today_ = today;
    rows_english_ = english;
    session_.clear_row_bounds();
  };
  body_->add_kind<NoteRow>([this](QWidget* content) { return new NoteRow(editing_, content); },
                           [this](NoteRow& row, std::size_t i, bool, const QRect& slot) { fill_row(row, i, slot); });
  empty_ = new QLabel(body_->content());
  empty_->setObjectName("liste-vide");
  empty_->setTextFormat(Qt::PlainText);
  empty_->setStyleSheet("QLabel#liste-vide { color: #8e8e93; font-size: 13px; }");
  body_->set_empty(
      empty_,
      [this](int width) {
        return QRect(kSide + 20, 20, std::max(0, width - 2 * (kSide + 20)), QFontMetrics(empty_->font()).height() + 4);
      },
      20);
  pages_->addWidget(body_);
  pages_->addWidget(make_due_view(session_, ai_));
  column->addWidget(pages_, 1);
}

void NoteList::refresh() {
  using i18n::tr;
  const bool due_tab = session_.list_tab == ground::ListTab::Due;

  header_->setText(q(notes::list_header(session_.filter)));
  update_visible(notes::search_query(session_.search_input ? session_.search_input->text().toStdString() : ""));

  // The badge counts over every live note, whatever the filter and the query; the mirror keeps it.
  due_count_ = session_.mirror.due_count();
  notes_tab_->set_state(q(tr("Notes", "Notes")), !due_tab, 0);
  due_tab_->set_state(q(tr("Échéances", "Due")), due_tab, due_count_);

  header_->setVisible(!due_tab);
  search_->setVisible(!due_tab);
  pages_->setCurrentIndex(due_tab ? 1 : 0);
  empty_->setText(q(tr("Aucune note", "No notes")));
  // The rows are hidden behind the due view on the Due tab: laid out again when it is left.
  if (!due_tab) body_->layout();
}

void NoteList::update_visible(const std::string& query) {
  VisibleKey key{session_.mirror.generation(), session_.filter, query};
  if (visible_key_ == key) return;  // made already, or being made slice by slice
  const bool new_search = !visible_key_ || visible_key_->filter != key.filter || visible_key_->query != key.query;
  if (new_search) {
    passes_.clear();
  } else if (pass_) {
    // The notes changed while a search went through them: what it found so far still holds for
    // the notes whose records did not change.
    for (auto& [id, pass] : pass_->passes) passes_.insert_or_assign(id, pass);
  }
  visible_key_ = std::move(key);
  visible_.clear();
  pass_ = Pass{};
  pass_->before = ids_;
  pass_->before_hash = ids_hash_;
  // A new query or filter over a long list shows its first results at once and finds the rest in
  // slices between events, so typing a word that every note holds never holds the window. After
  // a reload the notes' results are mostly known: the list is made whole, in place.
  filter_notes(new_search ? kSlice : std::chrono::steady_clock::duration::max(), true);
}

void NoteList::filter_notes(std::chrono::steady_clock::duration budget, bool first) {
  const auto& notes = session_.mirror.notes();
  const auto& facts = session_.mirror.facts();
  const std::string& query = visible_key_->query;
  const bool all = session_.filter.kind == ground::ListFilter::Kind::None && query.empty();
  const auto until = budget == std::chrono::steady_clock::duration::max() ? std::chrono::steady_clock::time_point::max()
                                                                          : std::chrono::steady_clock::now() + budget;
  std::size_t i = pass_->next;
  for (; i < notes.size(); ++i) {
    if ((i & 255) == 0 && i != pass_->next && std::chrono::steady_clock::now() >= until) break;
    if (all) {
      visible_.push_back(i);
      continue;
    }
    // A note keeps its result while its record is unchanged: only new or changed notes are
    // tested again after a reload or a save.
    const uint64_t stamp = i < facts.size() ? facts.at(i).stamp : 0;
    bool pass;
    auto it = passes_.find(notes[i].id);
    if (stamp != 0 && it != passes_.end() && it->second.first == stamp) {
      pass = it->second.second;
    } else {
      ++session_.work.list_filters;
      const bool tags_known = stamp != 0 && session_.filter.kind == ground::ListFilter::Kind::Hashtag;
      const bool filtered =
          tags_known ? std::binary_search(facts.at(i).tags.begin(), facts.at(i).tags.end(), session_.filter.text)
                     : notes::passes_filter(session_.filter, notes[i]);
      pass = filtered && notes::matches_search(query, notes[i]);
    }
    pass_->passes.emplace(notes[i].id, std::pair<uint64_t, bool>{stamp, pass});
    if (pass) visible_.push_back(i);
  }
  pass_->next = i;
  const bool done = i >= notes.size();

  // The list goes back to its top when it changed: at the first slice when what it found so far
  // is not how the list began, else once it is whole. The ids are copied only when the list
  // changed; the slices between add rows below.
  bool to_top = false;
  if (first && !done) {
    const auto& before = *pass_->before;
    to_top = before.size() < visible_.size() ||
             !std::equal(visible_.begin(), visible_.end(), before.begin(),
                         [&](std::size_t at, const std::string& id) { return notes[at].id == id; });
    pass_->went_top = to_top;
  }
  if (done) {
    std::vector<std::string_view> shown;
    shown.reserve(visible_.size());
    for (std::size_t at : visible_) shown.push_back(notes[at].id);
    const uint64_t hash = notes::ids_hash(shown);
    to_top = hash != pass_->before_hash && !pass_->went_top;
    if (hash != ids_hash_) {
      ids_hash_ = hash;
      ids_ = std::make_shared<std::vector<std::string>>(shown.begin(), shown.end());
    }
    passes_ = std::move(pass_->passes);
    pass_.reset();
  }
  if (to_top) body_->verticalScrollBar()->setValue(0);
  update_offsets();
  if (!done) {
    QTimer::singleShot(0, this, [this, generation = session_.mirror.generation()] {
      if (!pass_ || !visible_key_) return;
      // The notes moved meanwhile: the next refresh searches them anew.
      if (generation != session_.mirror.generation() || visible_key_->generation != generation) {
        pass_.reset();
        visible_key_.reset();
        return;
      }
      filter_notes(kSlice, false);
      if (session_.list_tab != ground::ListTab::Due) body_->layout();
    });
  }
}

void NoteList::update_offsets() {
  ++session_.work.row_layouts;
  const QFont base = font();
  row_h2_ = NoteRow::height_for(base, false);
  row_h3_ = NoteRow::height_for(base, true);
  body_->invalidate();
}

void NoteList::fill_row(NoteRow& row, std::size_t i, const QRect& slot) {
  const std::size_t at = visible_[i];
  const store::Note& note = session_.mirror.notes()[at];
  const auto& facts = session_.mirror.facts();
  const uint64_t stamp = at < facts.size() ? facts.at(at).stamp : 0;
  const bool selected = session_.current() && *session_.current() == note.id;
  // A row's texts are made only when its note, the selection, the day or the language changed.
  if (redraw_all_ || stamp == 0 || row.stamp() != stamp || row.texts().id != note.id ||
      row.texts().selected != selected) {
    ++session_.work.rows_built;
    std::optional<notes::TaskCount> tasks;
    if (stamp != 0) tasks = notes::TaskCount{facts.at(at).tasks_done, facts.at(at).tasks_total};
    row.show_row(i, notes::row_texts(note, session_.current(), rows_today_, rows_english_, tasks), stamp);
  } else {
    row.show_row(i);
  }
  if (window())
    session_.add_row_bound(QRectF(body_->content()->mapTo(window(), slot.topLeft()), QSizeF(slot.size())),
                           row.texts().selected);
}

std::vector<NoteRow*> NoteList::rows() const { return body_->shown<NoteRow>(); }

}  // namespace ui::notes
