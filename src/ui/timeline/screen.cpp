/*
 * Draws the Timeline screen: a scrolled list of month headers and note cards, with a month index
 * beside it when wide, or a slider and bubble when narrow. A session change, a show or a resize
 * ends in refresh, which has the TimelineState bring its rows up to date, lays out the list and
 * then derives the index or the slider from the same rows. Mouse input goes the other way, as
 * calls on that shared state (open, scroll_to, the scrub calls), which also holds the scroll
 * anchor and the drag fraction. Row heights are computed by static functions before a row is
 * drawn, so they have to add up the same fonts, gaps and widths as the paint code.
 */
#include "ui/timeline/screen.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <unordered_map>

#include "store/i18n.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/list_body.hpp"
#include "ui/ground/session.hpp"
#include "ui/timeline/logic.hpp"
#include "ui/timeline/state.hpp"
#include "ui/timeline/thumbnail.hpp"

namespace ui::timeline {
namespace {

using timeline::TimelineRow;

constexpr uint32_t kGrey = 0x8e8e93, kLight = 0xc7c7cc, kAccent = 0x2f6bff, kOrange = 0xf08a6c, kHoverFill = 0x2e2e30,
                   kWhite = 0xffffff, kPreview = 0xa0a0a5, kGreen = 0x30d158, kCard = 0x2c2c2e, kCardHover = 0x3a3a3c,
                   kRule = 0x333335;
constexpr int kThumbW = timeline::kCardThumbW, kThumbH = timeline::kCardThumbH;

// Measuring and painting both take their fonts from here with the same size and weight; a size
// changed in one place only would make the computed heights disagree with what is drawn.
QFont px_font(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
  QFont f = base;
  f.setPixelSize(px);
  f.setWeight(weight);
  return f;
}

// The note card: texts cached per note and modified time, pictures from the shared cache.
class Card : public QWidget {
 public:
  Card(ground::Session& session, timeline::TimelineState& timeline, QWidget* parent)
      : QWidget(parent), session_(session), timeline_(timeline) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // A picture's small copy was made on a worker: the placeholders give way to it.
    connect(&session_.pictures(), &ground::PictureCopies::ready, this, [this](const std::string& id) {
      // Only a card that still shows a placeholder cares, and a month row keeps its card hidden,
      // so both cases leave before the lookup. The signal reaches each card, hence the search for
      // the id among this note's first 4 pictures.
      if (!waiting_ || isHidden()) return;
      const auto& images = session_.mirror.images_by_note();
      auto it = images.find(id_);
      if (it == images.end()) return;
      for (std::size_t i = 0; i < it->second.size() && i < 4; ++i)
        if (it->second[i].id == id) {
          make_pictures();
          update();
          return;
        }
    });
  }
  void show_card(std::size_t index, const store::Note& note, const timeline::CardTexts& texts) {
    const auto& images = session_.mirror.images_by_note();
    auto it = images.find(note.id);
    // The pictures' ids and modified times: a drawn-over picture changes its thumbnail.
    std::size_t picture_count = 0;
    // Despite its name this is a digest, not a count: each picture multiplies the sum so far by
    // 1000003 and adds its id hash, its modified time and 1. Order therefore matters, no pictures
    // gives 0, and unsigned overflow simply wraps. One picture with hash 500 and modified 20 gives
    // 521.
    if (it != images.end())
      for (std::size_t i = 0; i < it->second.size() && i < 4; ++i)
        picture_count = picture_count * 1000003 + std::hash<std::string>{}(it->second[i].id) +
                        static_cast<std::size_t>(it->second[i].modified) + 1;
    // A tick redraws every second: a card showing the same note as before is not repainted.
    if (index == index_ && id_ == note.id && modified_ == note.modified && texts_ == &texts &&
        picture_count == picture_count_ && !pictures_stale_)
      return;
    index_ = index;
    modified_ = note.modified;
    picture_count_ = picture_count;
    pictures_stale_ = false;
    setObjectName(QString("carte-%1").arg(index));
    id_ = note.id;
    texts_ = &texts;
    // id_ must already hold the new note here, because make_pictures looks the images up by id_
    // and not by a parameter.
    make_pictures();
    update();
  }
  // Forces the next show_card to draw again (language or picture changes).
  void invalidate() { pictures_stale_ = true; }
  const std::string& note_id() const { return id_; }
  const timeline::CardTexts& texts() const { return *texts_; }
  std::size_t pictures() const { return pictures_.size(); }

  // The card's height at a width, for these texts and this number of pictures.
  static int height_for(const QFont& base, const timeline::CardTexts& t, std::size_t pictures, int width) {
    // paintEvent calls place_card again with the card's real width and picture count. The row
    // gives the card the width used here, so both calls must arrive at the same placement or the
    // parts would not fit the height.
    const timeline::CardPlacement at = timeline::place_card(width, pictures);
    int h = texts_height(base, t, at.text_width);
    // Pictures beside the texts only matter if they are taller; below, they add to the height.
    // With texts of 100 px and pictures of 64 px, that is max(100, 64) + 28 = 128 beside, and 100
    // + 10 + 64 + 28 = 202 below. The 28 is the 14 px padding at top and bottom.
    if (at.pictures > 0) h = at.pictures_below ? h + kPicturesGap + at.thumb_h : std::max(h, at.thumb_h);
    return h + 28;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!texts_) return;
    const auto& t = *texts_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(bg, rgb(underMouse() ? kCardHover : kCard));
    const timeline::CardPlacement at = timeline::place_card(width(), pictures_.size());
    const int left_w = at.text_width;
    int y = 14;
    const QFont title_f = px_font(font(), 15, QFont::DemiBold), time_f = px_font(font(), 12);
    const QFontMetrics tm(title_f), sm(time_f);
    const int line_h = std::max(tm.height(), sm.height());
    const QString time = q(t.time);
    const int time_w = sm.horizontalAdvance(time);
    p.setFont(title_f);
    p.setPen(rgb(kWhite));
    // The title gives way so that the time stays whole: it is cut to the column less the time's
    // width and an 8 px gap. The time is then placed after the title as cut, so it follows a short
    // title closely and is not aligned to the right.
    const QString title = tm.elidedText(q(t.title), Qt::ElideRight, std::max(0, left_w - 8 - time_w));
    p.drawText(QRect(14, y, left_w, line_h), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(time_f);
    p.setPen(rgb(kGrey));
    p.drawText(QRect(14 + tm.horizontalAdvance(title) + 8, y, time_w + 2, line_h), Qt::AlignLeft | Qt::AlignVCenter,
               time);
    y += line_h;
    const QFont pf = px_font(font(), 13);
    const QFontMetrics pm(pf);
    p.setFont(pf);
    p.setPen(rgb(kPreview));
    for (const auto& line : t.lines) {
      y += 4;
      p.drawText(QRect(14, y, left_w, pm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 pm.elidedText(q(line), Qt::ElideRight, left_w));
      y += pm.height();
    }
    y += 4 + 4;
    const QFont ff = px_font(font(), 11);
    const QFontMetrics fm(ff);
    p.setFont(ff);
    int x = 14;
    for (const auto& [text, colour] : tag_items(t)) {
      const int w = fm.horizontalAdvance(text);
      // Same wrapping rule as tag_lines, shifted by the 14 px padding. If the two differ, the
      // card's height no longer matches the number of item rows drawn.
      if (x > 14 && x + w > 14 + left_w) {
        x = 14;
        y += fm.height() + 4;
      }
      p.setPen(rgb(colour));
      p.drawText(QRect(x, y, w + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
      x += w + 8;
    }
    // Beside the texts at the top, or on a row under them.
    int tx = at.pictures_x;
    // The row of pictures starts where texts_height says the texts end, not at the y reached
    // above, because y still points at the top of the last item row.
    const int ty = at.pictures_below ? 14 + texts_height(font(), t, left_w) + kPicturesGap : 14;
    for (std::size_t i = 0; i < at.pictures; ++i) {
      QPainterPath clip;
      clip.addRoundedRect(QRectF(tx, ty, at.thumb_w, at.thumb_h), 8, 8);
      // The clip is undone by restore after each picture; without the pair, the next picture would
      // be drawn through this one's rounded box.
      p.save();
      p.setClipPath(clip);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawPixmap(QRect(tx, ty, at.thumb_w, at.thumb_h), pictures_[i]);
      p.restore();
      tx += at.thumb_w + timeline::kCardThumbGap;
    }
  }
  void mousePressEvent(QMouseEvent* e) override { pressed_ = e->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A click needs a left press on this card and a left release still inside it, so dragging off
    // the card before letting go cancels it.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click) {
      // The local copy keeps the id valid during open, whatever that call causes to happen to this
      // card and its id_.
      const std::string id = id_;
      timeline_.open(id);
    }
  }

 private:
  static constexpr int kPicturesGap = 10;  // between the texts and a row of pictures under them
  // The height of the title line, the preview lines and the rows of items at that width.
  static int texts_height(const QFont& base, const timeline::CardTexts& t, int left_w) {
    // The title line is as tall as the taller of the title and time fonts, as in paintEvent's
    // line_h.
    int h =
        std::max(QFontMetrics(px_font(base, 15, QFont::DemiBold)).height(), QFontMetrics(px_font(base, 12)).height());
    h += static_cast<int>(t.lines.size()) * (4 + QFontMetrics(px_font(base, 13)).height());
    // Each item row counts its height plus a 4 px gap, and the final - 4 takes back the gap after
    // the last row. With an 11 px font 13 px high and two rows: 2 × 17 - 4 = 30, that is 13 + 4 +
    // 13.
    return h + 4 + 4 + tag_lines(base, t, left_w) * (QFontMetrics(px_font(base, 11)).height() + 4) - 4;
  }
  // The one source of the items for both measuring and painting. The word count is added
  // unconditionally, so the list is never empty and there is at least one item row.
  static std::vector<std::pair<QString, uint32_t>> tag_items(const timeline::CardTexts& t) {
    std::vector<std::pair<QString, uint32_t>> items;
    for (const auto& tag : t.tags) items.emplace_back(q("#" + tag), kOrange);
    if (!t.folder.empty()) items.emplace_back(q(t.folder), kGrey);
    if (auto tasks = timeline::card_task_text(t); !tasks.empty()) items.emplace_back(q(tasks), kGreen);
    items.emplace_back(q(timeline::card_words_text(t, i18n::is_english())), kGrey);
    return items;
  }
  static int tag_lines(const QFont& base, const timeline::CardTexts& t, int left_w) {
    const QFontMetrics fm(px_font(base, 11));
    int lines = 1, x = 0;
    for (const auto& [text, colour] : tag_items(t)) {
      const int w = fm.horizontalAdvance(text);
      // An item wraps only if something already stands on its row, so one wider than the column
      // gets a row of its own without an empty row before it. In a 200 px column, items of 90, 90
      // and 60 px start at 0 and 98; the third would start at 196 and end at 256, so it wraps: two
      // rows.
      if (x > 0 && x + w > left_w) {
        ++lines;
        x = 0;
      }
      x += w + 8;
    }
    return lines;
  }

  // The thumbnails of the note's first pictures, placeholders for those still being made.
  void make_pictures() {
    // Cleared first because card_thumbnails, which is given the flag's address, is not called at
    // all for a note without images; a flag left over from the previous note would remain set.
    waiting_ = false;
    const auto& images = session_.mirror.images_by_note();
    auto it = images.find(id_);
    pictures_ = it == images.end() ? std::vector<QPixmap>{}
                                   : timeline::card_thumbnails(session_.pictures(), it->second, {kThumbW, kThumbH},
                                                               devicePixelRatioF(), &waiting_);
  }

  ground::Session& session_;
  timeline::TimelineState& timeline_;
  std::string id_;
  // Points into the list's cards_ cache and is not owned. An unordered_map keeps its elements in
  // place when it rehashes, and ~TimelineList deletes the widgets before the cache goes, so the
  // pointer outlives neither.
  const timeline::CardTexts* texts_ = nullptr;
  std::vector<QPixmap> pictures_;
  bool waiting_ = false;  // a thumbnail shows its placeholder until its copy is made
  // SIZE_MAX matches no real row, so the first show_card always draws. picture_count_ holds the
  // digest made in show_card.
  std::size_t index_ = SIZE_MAX, picture_count_ = 0;
  int64_t modified_ = 0;
  bool pictures_stale_ = false;
  bool pressed_ = false;
};

// One row of the list: a month header, or a note's day label and card.
class Row : public QWidget {
 public:
  Row(ground::Session& session, timeline::TimelineState& timeline, QWidget* parent)
      : QWidget(parent), card_(new Card(session, timeline, this)) {}

  void show_row(std::size_t index, const TimelineRow& row, const store::Note* note, const timeline::CardTexts* texts,
                bool narrow, int side) {
    // The label is worked out on each call, since day labels are relative to today: at midnight
    // "Aujourd'hui" turns into "Hier" with the row itself unchanged, and the label comparison
    // below notices it.
    const QString label = row.kind == TimelineRow::Kind::Month ? q(timeline::month_label(row.year, row.month))
                          : row.day                            ? q(timeline::day_label(*row.day))
                                                               : QString();
    const bool same = index == index_ && row == row_ && narrow == narrow_ && side == side_ && label == label_;
    row_ = row;
    if (same) {
      // An unchanged row can still hold a changed note, for example one with a new picture, so the
      // card makes its own, finer check.
      if (note) card_->show_card(index, *note, *texts);
      return;
    }
    index_ = index;
    month_ = row.kind == TimelineRow::Kind::Month;
    narrow_ = narrow;
    side_ = side;
    setObjectName(QString("ligne-%1").arg(index));
    label_ = label;
    if (month_) {
      card_->hide();
    } else {
      // The row is being given new content or a new layout, so the card must not take its shortcut
      // for an unchanged note.
      card_->invalidate();
      card_->show_card(index, *note, *texts);
      card_->show();
    }
    // Needed even if the row's size stays the same, as no resize event comes then, while the side
    // margin or the presence of a day label may have changed.
    place_card();
    update();
  }
  Card* card() const { return card_; }

  // The height of a row at a list width.
  static int height_for(const QFont& base, std::size_t index, const TimelineRow& row, const timeline::CardTexts* texts,
                        std::size_t pictures, bool narrow, int side, int width) {
    // Only the first row carries the list's top margin, 16 px narrow or 24 px wide. The same
    // expression stands in paintEvent and place_card, and all three must agree.
    const int top = index == 0 ? (narrow ? 16 : 24) : 0;
    if (row.kind == TimelineRow::Kind::Month)
      return top + (index == 0 ? 0 : 26) + QFontMetrics(px_font(base, 22, QFont::Bold)).height() + 14;
    if (!texts) return 0;
    const int inner = std::max(0, width - 2 * side);
    const int label_h = QFontMetrics(px_font(base, 13)).height();
    if (narrow) return top + (row.day ? label_h + 6 : 0) + Card::height_for(base, *texts, pictures, inner) + 10;
    // The wide layout sets aside 120 px for the day, 18 px of gap, the 2 px rule and 18 px more,
    // 158 in all. A 700 px list with 36 px sides leaves 628 inside and 470 for the card, the same
    // width that place_card sets.
    const int card_w = std::max(0, inner - 120 - 18 - 2 - 18);
    // The day label stands beside the card here, so the taller of the two decides; in the narrow
    // layout it stands above the card and its height is added. The 10 px after the card separates
    // it from the next row.
    return top + std::max(row.day ? 10 + label_h : 0, Card::height_for(base, *texts, pictures, card_w) + 10);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place_card(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int top = index_ == 0 ? (narrow_ ? 16 : 24) : 0;
    if (month_) {
      const QFont f = px_font(font(), 22, QFont::Bold);
      p.setFont(f);
      p.setPen(rgb(kWhite));
      const int y = top + (index_ == 0 ? 0 : 26);
      p.drawText(QRect(side_, y, width() - 2 * side_, QFontMetrics(f).height()), Qt::AlignLeft | Qt::AlignVCenter,
                 label_);
      return;
    }
    const QFont f = px_font(font(), 13);
    const int lh = QFontMetrics(f).height();
    p.setFont(f);
    p.setPen(rgb(kGrey));
    if (narrow_) {
      if (!label_.isEmpty()) p.drawText(QRect(side_, top, width() - 2 * side_, lh), Qt::AlignLeft, label_);
      return;
    }
    if (!label_.isEmpty()) p.drawText(QRect(side_, top + 10, 120, 2 * lh), Qt::AlignLeft | Qt::TextWordWrap, label_);
    // The rule runs to the row's bottom edge, past the card and through the 10 px left under it,
    // so that it is not broken between notes.
    p.fillRect(QRect(side_ + 120 + 18, top, 2, height() - top), rgb(kRule));
  }

 private:
  void place_card() {
    if (month_) return;
    const int top = index_ == 0 ? (narrow_ ? 16 : 24) : 0;
    const int inner = std::max(0, width() - 2 * side_);
    if (narrow_) {
      const int y = top + (label_.isEmpty() ? 0 : QFontMetrics(px_font(font(), 13)).height() + 6);
      // Takes back exactly what height_for added around the card (top, label with its 6 px, 10 px
      // below), which leaves the card the height that Card::height_for asked for.
      card_->setGeometry(side_, y, inner, std::max(0, height() - y - 10));
    } else {
      const int x = side_ + 120 + 18 + 2 + 18;
      card_->setGeometry(x, top, std::max(0, inner - (x - side_)), std::max(0, height() - top - 10));
    }
  }

  Card* card_;
  TimelineRow row_;
  std::size_t index_ = SIZE_MAX;
  bool month_ = false, narrow_ = false;
  int side_ = 36;
  QString label_;
};

// The virtual list ("liste-temps"): rows from the first visible one down to the overdraw past the
// bottom, scrolled by the Timeline state's first row and offset.
class TimelineList {
 public:
  TimelineList(ground::Session& session, timeline::TimelineState& timeline)
      : session_(session),
        timeline_(timeline),
        body_(new ground::ListBody("liste-temps", "liste-temps-lignes", ground::ListBody::Scroll::Anchored, {})) {
    // With an ignored width hint and the stretch given in the screen's layout, the list takes
    // whatever width the fixed-width index or slider leaves.
    body_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    body_->count = [this] { return timeline_.rows()->size(); };
    body_->height = [this](std::size_t i) { return row_height(i); };
    // Reset as each layout starts, so the id index is rebuilt at most once per layout however many
    // rows name a missing note.
    body_->starting = [this] { reindexed_ = false; };
    body_->anchor = [this] {
      return std::pair{static_cast<std::size_t>(std::max(0, timeline_.scroll_top())), timeline_.row_offset()};
    };
    body_->set_anchor = [this](std::size_t top, int offset) { timeline_.place(static_cast<int>(top), offset); };
    body_->scroll_by = [this](int dy) { timeline_.scroll_by(dy); };
    body_->add_kind<Row>([this](QWidget* content) { return new Row(session_, timeline_, content); },
                         [this](Row& row, std::size_t i, bool, const QRect&) {
                           const auto& r = (*timeline_.rows())[i];
                           const store::Note* note = r.kind == TimelineRow::Kind::Note ? note_of(r.id) : nullptr;
                           const bool narrow = session_.narrow;
                           row.show_row(i, r, note, note ? &texts_of(*note) : nullptr, narrow, narrow ? 14 : 36);
                         });
  }
  // The body goes first: nothing it holds calls this list afterwards.
  ~TimelineList() { delete body_; }
  TimelineList(const TimelineList&) = delete;
  TimelineList& operator=(const TimelineList&) = delete;

  ground::ListBody* widget() const { return body_; }
  void layout_rows() { body_->layout(); }
  std::vector<Row*> rows() const { return body_->shown<Row>(); }

 private:
  // The note list's positions by id, rebuilt only when a lookup finds the list changed.
  void index_notes() {
    by_id_.clear();
    const auto& notes = session_.mirror.notes();
    by_id_.reserve(notes.size());
    // Should an id occur twice, emplace keeps the first position.
    for (std::size_t i = 0; i < notes.size(); ++i) by_id_.emplace(notes[i].id, i);
  }
  const store::Note* note_of(const std::string& id) {
    auto hit = [&]() -> const store::Note* {
      const auto& notes = session_.mirror.notes();
      auto it = by_id_.find(id);
      // The stored position is only a hint and is checked against the live list. If a note moved
      // from position 5 to 0, notes[5] has another id or does not exist, the hit fails and the
      // index is rebuilt.
      if (it != by_id_.end() && it->second < notes.size() && notes[it->second].id == id) return &notes[it->second];
      return nullptr;
    };
    if (const store::Note* n = hit()) return n;
    if (reindexed_) return nullptr;  // rebuilt during this layout already: the note is gone
    index_notes();
    reindexed_ = true;
    return hit();
  }
  const timeline::CardTexts& texts_of(const store::Note& note) {
    auto& entry = cards_[note.id];
    const bool english = i18n::is_english();
    // The texts depend on the note, the language and the masked passwords, so a change in any of
    // the recorded values makes them again. filled covers a new entry, whose default values could
    // equal those of a note modified at 0. The texts are overwritten in place, so the address that
    // cards hold stays the same.
    if (entry.modified != note.modified || entry.english != english || !entry.filled ||
        entry.secrets_yes != note.secrets.yes.size()) {
      entry.texts = timeline::card_texts(note, english);
      entry.modified = note.modified;
      entry.english = english;
      entry.secrets_yes = note.secrets.yes.size();
      entry.filled = true;
    }
    return entry.texts;
  }
  std::size_t pictures_of(const std::string& id) const {
    const auto& images = session_.mirror.images_by_note();
    auto it = images.find(id);
    // The same limit of 4 as in the cards, so that the height is reckoned for no more pictures
    // than that.
    return it == images.end() ? 0 : std::min<std::size_t>(4, it->second.size());
  }
  int row_height(std::size_t i) {
    const auto& r = (*timeline_.rows())[i];
    const bool narrow = session_.narrow;
    const store::Note* note = r.kind == TimelineRow::Kind::Note ? note_of(r.id) : nullptr;
    // A row whose note has left the mirror takes no height.
    if (r.kind == TimelineRow::Kind::Note && !note) return 0;
    return Row::height_for(body_->font(), i, r, note ? &texts_of(*note) : nullptr, note ? pictures_of(note->id) : 0,
                           narrow, narrow ? 14 : 36, body_->viewport()->width());
  }

  struct CardEntry {
    int64_t modified = 0;
    bool english = false;
    bool filled = false;
    std::size_t secrets_yes = 0;
    timeline::CardTexts texts;
  };
  ground::Session& session_;
  timeline::TimelineState& timeline_;
  ground::ListBody* body_;  // placed in the screen, deleted with this list
  std::unordered_map<std::string, std::size_t> by_id_;
  bool reindexed_ = false;
  std::unordered_map<std::string, CardEntry> cards_;
};

// One month line of the index: the short name and a bar of 4 px a note.
class MonthLine : public QWidget {
 public:
  MonthLine(timeline::TimelineState& timeline, const timeline::TimelineMonth& m, QWidget* parent)
      : QWidget(parent),
        timeline_(timeline),
        index_(m.index),
        name_(q(timeline::month_short(m.month, i18n::is_english()))),
        bar_(timeline::month_bar_width(m.count)) {
    setObjectName(QString("mois-%1").arg(m.index));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(QFontMetrics(px_font(font(), 13)).height() + 6);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      QPainterPath bg;
      bg.addRoundedRect(QRectF(rect()), 6, 6);
      p.fillPath(bg, rgb(kHoverFill));
    }
    p.setFont(px_font(font(), 13));
    p.setPen(rgb(kLight));
    // The name gets what the bar leaves: 8 px at each edge and 8 px between them. A line is 130 -
    // 12 = 118 px wide without a scroll bar, so the longest bar, 48 px, leaves 118 - 24 - 48 = 46
    // px.
    p.drawText(QRect(8, 0, width() - 16 - 8 - bar_, height()), Qt::AlignLeft | Qt::AlignVCenter, name_);
    if (bar_ > 0) {
      QPainterPath bar;
      bar.addRoundedRect(QRectF(width() - 8 - bar_, height() / 2.0 - 2, bar_, 4), 2, 2);
      p.fillPath(bar, rgb(kAccent));
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) timeline_.scroll_to(index_);
  }

 private:
  timeline::TimelineState& timeline_;
  std::size_t index_;
  QString name_;
  int bar_;
};

// The narrow layout's slider: ticks, year dots and the thumb; a left press starts a drag.
class Slider : public QWidget {
 public:
  Slider(timeline::TimelineState& timeline, QWidget* parent) : QWidget(parent), timeline_(timeline) {
    setObjectName("glissiere");
    setCursor(Qt::SizeVerCursor);
  }
  void set_state(std::vector<timeline::TimelineMonth> marks, double position, std::optional<std::size_t> current) {
    marks_ = std::move(marks);
    position_ = position;
    current_ = current;
    // Wider during a drag to make room for the longer ticks, which end 3 px from the right edge.
    // By the limits given with tick_width they reach 38 + 3 = 41 px of 44 while dragging, and 20 +
    // 3 = 23 px of 26 at rest.
    setFixedWidth(timeline_.scrub() ? 44 : 26);
    record();
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { record(); }
  void moveEvent(QMoveEvent*) override { record(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dragging = timeline_.scrub().has_value();
    // The index of the last row, but at least 1, so that an empty or one-row list does not divide
    // by zero.
    const double d = static_cast<double>(std::max<std::size_t>(timeline_.rows()->size(), 2) - 1);
    // Starts at 1 for the same reason, as tick_width divides by it.
    uint64_t top = 1;
    for (const auto& m : marks_) top = std::max(top, m.count);
    const double h = height();
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      const auto& m = marks_[i];
      // A month's place follows from its header's row, not its date. Row 25 of 101 is at 25 / 100
      // = 0.25, drawn at 0.25 × 0.94 + 0.03 = 0.265, or 159 px down a 600 px slider.
      const double y = timeline::slider_place(static_cast<double>(m.index) / d) * h;
      const bool lit = dragging && current_ == i;
      const double w = timeline::tick_width(m.count, top, dragging);
      const double th = lit ? 3 : 1.5;
      QColor c = rgb(lit ? kOrange : kAccent);
      if (!lit) c.setAlphaF(dragging ? 0.9f : 0.55f);
      QPainterPath tick;
      tick.addRoundedRect(QRectF(width() - 3 - w, y, w, th), th / 2, th / 2);
      p.fillPath(tick, c);
      // One dot per run of equal years, beside its first mark; the i == 0 test also keeps marks_[i
      // - 1] in range.
      if (i == 0 || m.year != marks_[i - 1].year) {
        QPainterPath dot;
        dot.addEllipse(QRectF(width() - 1 - 4, y, 4, 4));
        p.fillPath(dot, rgb(kGrey));
      }
    }
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(width() - 6, timeline::slider_place(position_) * h - 14, 6, 28), 3, 3);
    p.fillPath(thumb, rgb(dragging ? kWhite : kAccent));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    // The geometry is recorded again before the drag starts, since a parent that moved in the
    // window sends this widget no move event.
    record();
    timeline_.scrub_start(mapTo(window(), e->position().toPoint()).y());
  }
  // While the button is held the slider keeps the pointer, inside the window or outside it; the
  // list follows it only while it is over the narrow layout's container (the slider's parent).
  void mouseMoveEvent(QMouseEvent* e) override {
    const QWidget* container = parentWidget();
    if (container && !container->rect().contains(container->mapFromGlobal(e->globalPosition().toPoint()))) return;
    timeline_.scrub_move(mapTo(window(), e->position().toPoint()).y());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) timeline_.scrub_end();
  }

 private:
  // Tells the state where the slider is in window coordinates. The pointer positions passed to
  // scrub_start and scrub_move are mapped to the window too, and the fraction is only right while
  // both use the same origin.
  void record() {
    if (!window()) return;
    timeline_.record_slider(QRectF(QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size())));
  }

  timeline::TimelineState& timeline_;
  std::vector<timeline::TimelineMonth> marks_;
  double position_ = 0;
  std::optional<std::size_t> current_;
};

// The month bubble beside the thumb while dragging.
class Bubble : public QWidget {
 public:
  explicit Bubble(QWidget* parent) : QWidget(parent) {
    setObjectName("bulle");
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void set_texts(const QString& month, const QString& count) {
    month_ = month;
    count_ = count;
    const QFontMetrics a(px_font(font(), 18, QFont::Bold)), b(px_font(font(), 12));
    // Room for the larger text plus 16 px of padding at each side, and 6 px at each side for the
    // shadow. Vertically it is 8 px of padding twice, then 4 px above and 8 px below for the
    // shadow. paintEvent's insets must match these numbers.
    resize(std::max(a.horizontalAdvance(month_), b.horizontalAdvance(count_)) + 32 + 12,
           a.height() + b.height() + 16 + 12);
    update();
  }
  QString month() const { return month_; }
  QString count() const { return count_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(6, 4, -6, -8);
    // Six rounded boxes, largest first, each faintly black and moved 3 px down. They overlap most
    // near the bubble, so the shadow is darkest there and fades outwards.
    for (int i = 6; i > 0; --i) {  // a soft shadow
      QPainterPath s;
      s.addRoundedRect(box.adjusted(-i, -i + 3, i, i + 3), 18 + i, 18 + i);
      p.fillPath(s, QColor(0, 0, 0, 10));
    }
    QPainterPath bg;
    bg.addRoundedRect(box, 18, 18);
    p.fillPath(bg, rgb(kAccent));
    const QFont a = px_font(font(), 18, QFont::Bold), b = px_font(font(), 12);
    const int ah = QFontMetrics(a).height();
    p.setFont(a);
    p.setPen(rgb(kWhite));
    p.drawText(box.adjusted(16, 8, -16, -8), Qt::AlignRight | Qt::AlignTop, month_);
    QColor c = rgb(kWhite);
    c.setAlphaF(0.85f);
    p.setFont(b);
    p.setPen(c);
    p.drawText(box.adjusted(16, 8 + ah, -16, -8), Qt::AlignRight | Qt::AlignTop, count_);
  }

 private:
  QString month_, count_;
};

// The screen itself: a stack of two pages, the message for an empty mirror and the content with
// list, index, slider and bubble. refresh is the one place that brings all of them in line with
// the state, and it may be called at any time, as it does nothing while the screen is hidden.
class TimelineScreen : public QWidget {
 public:
  TimelineScreen(ground::Session& session, timeline::TimelineState& timeline, QWidget* parent)
      : QWidget(parent), session_(session), timeline_(timeline) {
    setObjectName("temps");
    pages_ = new QStackedLayout(this);
    empty_ = new QLabel;
    empty_->setObjectName("temps-vide");
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    empty_->setContentsMargins(36, 36, 36, 36);
    empty_->setStyleSheet("QLabel#temps-vide { color: #8e8e93; }");
    pages_->addWidget(empty_);

    content_ = new QWidget;
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list_ = std::make_unique<TimelineList>(session_, timeline_);
    row->addWidget(list_->widget(), 1);

    index_ = new QScrollArea;
    index_->setObjectName("mois");
    index_->setFixedWidth(130);
    index_->setFrameShape(QFrame::NoFrame);
    index_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    index_->setWidgetResizable(true);
    index_->setStyleSheet("QScrollArea#mois, QScrollArea#mois > QWidget > QWidget { background: transparent; }");
    row->addWidget(index_);

    slider_ = new Slider(timeline_, content_);
    row->addWidget(slider_);
    bubble_ = new Bubble(content_);
    bubble_->hide();
    pages_->addWidget(content_);

    connect(&session_, &ground::Session::changed, this, [this](Changes what) {
      if (what.any(kListChanges)) refresh();
    });
    // Installed on the whole application because a drag can be running without the slider holding
    // the mouse, and its moves and release then go to other widgets.
    qApp->installEventFilter(this);
  }
  // Taken off before the members are destroyed, so that no event reaches the filter while the list
  // and its widgets are being torn down.
  ~TimelineScreen() override { qApp->removeEventFilter(this); }

  void refresh() {
    // Changes that arrive while hidden are not lost: showEvent calls refresh, which then catches
    // up.
    if (!isVisible()) return;
    const bool rebuilt = timeline_.update_rows();
    if (session_.mirror.notes().empty()) {
      empty_->setText(q(i18n::tr("Rien encore. Écris ta première note!", "Nothing yet. Write your first note!")));
      pages_->setCurrentWidget(empty_);
      return;
    }
    pages_->setCurrentWidget(content_);
    const bool narrow = session_.narrow;
    content_->setObjectName(narrow ? "ligne-compacte" : "ligne");
    // The index is built again only for other rows or another language, not at each tick. The
    // rows' address is merely compared, never followed, and rebuilt also covers new rows that
    // happen to get the old address.
    if (rebuilt || index_rows_ != timeline_.rows().get() || index_english_ != i18n::is_english()) build_index();
    index_->setVisible(!narrow);
    slider_->setVisible(narrow);
    const std::size_t rows = timeline_.rows()->size();
    if (narrow) {
      // Back to the thumb: at start (MORAVEL_SCRUB) and after a rebuild while dragging.
      const auto& tl = timeline_;
      // Only a list standing exactly at the top is moved, so a drag already under way is left
      // alone. A fraction of 0.5 over 101 rows gives row 0.5 × 100 = 50. It comes before
      // layout_rows so that this layout already starts at that row.
      if (tl.scrub() && tl.scroll_top() == 0 && tl.row_offset() == 0)
        timeline_.place(static_cast<int>(timeline::scrub_row(*tl.scrub(), rows)), 0);
    }
    list_->layout_rows();
    if (!narrow) {
      bubble_->hide();
      return;
    }
    const auto marks = timeline::timeline_months(*timeline_.rows());
    const double d = static_cast<double>(std::max<std::size_t>(rows, 2) - 1);
    const double p = std::clamp(
        timeline_.scrub() ? static_cast<double>(*timeline_.scrub()) : static_cast<double>(timeline_.scroll_top()) / d,
        0.0, 1.0);
    const auto current = timeline::current_mark(marks, p, rows);
    slider_->set_state(marks, p, current);
    if (timeline_.scrub() && current) {
      const bool english = i18n::is_english();
      const auto& m = marks[*current];
      bubble_->set_texts(q(timeline::bubble_month(m.month, english)),
                         q(timeline::bubble_count(m.year, m.count, english)));
      // The 4 is the shadow margin above the bubble's box, so the box itself starts 22 px above
      // the thumb's centre.
      const int y = static_cast<int>(timeline::slider_place(p) * content_->height()) - 22 - 4;
      // The + 6 makes up for the shadow margin at the right, which puts the box's right edge 56 px
      // from the content's edge: 12 px clear of the slider, 44 px wide during a drag.
      bubble_->move(content_->width() - 56 - bubble_->width() + 6, y);
      bubble_->show();
      bubble_->raise();
    } else {
      bubble_->hide();
    }
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    refresh();
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    refresh();
  }
  // A drag goes on until a left release anywhere, also one that began without a press
  // (MORAVEL_SCRUB at start); moves over the narrow layout follow it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // This sees the events of the whole application, so it leaves at once unless a drag is running
    // on a visible, narrow screen. Each path returns false, so the events still reach their
    // widgets.
    if (!timeline_.scrub() || !isVisible() || !session_.narrow) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(event);
      // The slider's own moves are left to its mouseMoveEvent, which applies the same container
      // test; handling them here as well would move the list twice.
      if (me->button() == Qt::LeftButton) timeline_.scrub_end();
    } else if (event->type() == QEvent::MouseMove && watched != slider_) {
      auto* me = static_cast<QMouseEvent*>(event);
      auto* w = qobject_cast<QWidget*>(watched);
      // Qt also passes mouse events through window objects that are not widgets, for which the
      // cast gives null. Widgets of other windows are skipped as well.
      if (w && w->window() == window() &&
          content_->rect().contains(content_->mapFromGlobal(me->globalPosition().toPoint())))
        timeline_.scrub_move(window()->mapFromGlobal(me->globalPosition().toPoint()).y());
    }
    return false;
  }

 private:
  void build_index() {
    index_rows_ = timeline_.rows().get();
    index_english_ = i18n::is_english();
    auto* column = new QWidget;
    column->setObjectName("mois-colonne");
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 24, 12, 24);
    v->setSpacing(2);
    std::optional<int32_t> year;
    for (const auto& m : timeline::timeline_months(*timeline_.rows())) {
      // A heading is added whenever the year differs from the previous mark's. February 2025,
      // January 2025, December 2024 gives "2025", two lines, "2024", one line. The empty optional
      // makes the first mark get one whatever its year.
      if (!year || *year != m.year) {
        auto* heading = new QLabel(QString::number(m.year));
        heading->setContentsMargins(8, 8, 0, 2);
        heading->setStyleSheet("color: #8e8e93; font-size: 12px; font-weight: 700;");
        v->addWidget(heading);
        year = m.year;
      }
      v->addWidget(new MonthLine(timeline_, m, column));
    }
    v->addStretch(1);
    // The scroll area takes ownership of the new column and deletes the one it held, along with
    // its month lines.
    index_->setWidget(column);
  }

  ground::Session& session_;
  timeline::TimelineState& timeline_;
  QStackedLayout* pages_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* content_ = nullptr;
  std::unique_ptr<TimelineList> list_;
  QScrollArea* index_ = nullptr;
  Slider* slider_ = nullptr;
  Bubble* bubble_ = nullptr;
  const void* index_rows_ = nullptr;
  bool index_english_ = false;
};

}  // namespace

// The parent owns the returned widget in the usual Qt way. The session and the state are kept by
// reference and must outlive it, as its destructor still deletes the list that uses them.
QWidget* make_timeline_screen(ground::Session& session, timeline::TimelineState& timeline, QWidget* parent) {
  return new TimelineScreen(session, timeline, parent);
}

}  // namespace ui::timeline
