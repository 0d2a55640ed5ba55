#include "ui/photos/grid.hpp"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

#include "base/timeutil.hpp"
#include "store/i18n.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/photos/logic.hpp"
#include "ui/photos/state.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::photos {
namespace {

constexpr int kSearchLeast = 120;  // the narrowest the photo search box gets

// One thumbnail: the picture's small copy cropped to cover the box (a placeholder until the copy
// is made), and while hovered the caption along the bottom (the note's title, then the words).
class Thumbnail : public QWidget {
 public:
  Thumbnail(ground::PictureCopies& copies, std::function<void(const std::string&)> open)
      : copies_(copies), open_(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  void set(const store::ImageInfo& info, const std::string& title, const std::string& words) {
    const QString t = q(title), w = q(words);
    if (info.id == info_.id && info.modified == info_.modified && t == title_ && w == words_) return;
    info_ = info;
    title_ = t;
    words_ = w;
    face_made_ = face_done_ = false;
    update();
  }
  const std::string& id() const { return info_.id; }
  bool hovered() const { return hovered_; }
  // A copy of this tile's picture was made: drawn again when the face still waits for one.
  void picture_ready() {
    if (face_done_) return;
    face_made_ = false;
    update();
  }
  // Asks for the copy ahead of its showing (the tile stands just outside the visible part).
  void prefetch() {
    if (!face_done_) (void)copies_.small(info_, ground::Need::Near);
  }

 protected:
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  // A tile reused for another place of the wall is hovered only if the pointer is over it there.
  void hideEvent(QHideEvent*) override { hovered_ = false; }
  void moveEvent(QMoveEvent*) override {
    const bool over = rect().contains(mapFromGlobal(QCursor::pos()));
    if (over != hovered_) {
      hovered_ = over;
      update();
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open_(info_.id);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, face());
    if (!hovered_) return;
    // The caption keeps inside the rounded corners.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(clip);
    QFont title_font = font();
    title_font.setPixelSize(12);
    title_font.setWeight(QFont::DemiBold);
    QFont words_font = font();
    words_font.setPixelSize(11);
    const QFontMetrics tm(title_font), wm(words_font);
    const int inner = width() - 16;
    const int h = 6 + tm.height() + (words_.isEmpty() ? 0 : wm.height()) + 6;
    const QRect band(0, height() - h, width(), h);
    p.fillRect(band, QColor(0, 0, 0, qRound(255 * 0.6)));
    p.setPen(Qt::white);
    p.setFont(title_font);
    p.drawText(QRect(8, band.y() + 6, inner, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(title_, Qt::ElideRight, inner));
    if (!words_.isEmpty()) {
      p.setPen(QColor(0xF08A6C));
      p.setFont(words_font);
      p.drawText(QRect(8, band.y() + 6 + tm.height(), inner, wm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 wm.elidedText(words_, Qt::ElideRight, inner));
    }
  }

 private:
  // The rounded tile with its picture, made once per copy, size and ratio: a repaint copies it.
  // Until the small copy is made the tile shows its background (or the copy of the file this one
  // replaced) and asks again at each paint, which keeps its ask the latest one.
  const QPixmap& face() {
    const qreal ratio = devicePixelRatioF();
    if (face_made_ && face_.size() == size() * ratio && face_ratio_ == ratio && face_for_ == info_.id) return face_;
    const ground::SmallCopy copy = copies_.small(info_, ground::Need::Shown);
    face_ = QPixmap(size() * ratio);
    face_.setDevicePixelRatio(ratio);
    face_.fill(Qt::transparent);
    QPainter p(&face_);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(0x2C2C2E));
    if (!copy.image.isNull()) {
      // Cropped to cover the box, the aspect kept.
      const QSizeF img = copy.image.size();
      const qreal scale = std::max(width() / img.width(), height() / img.height());
      const QSizeF part(width() / scale, height() / scale);
      const QRectF source(QPointF((img.width() - part.width()) / 2, (img.height() - part.height()) / 2), part);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(rect()), copy.image, source);
    }
    face_for_ = info_.id;
    face_ratio_ = ratio;
    face_done_ = copy.ready || copy.failed;
    face_made_ = face_done_;
    return face_;
  }

  ground::PictureCopies& copies_;
  std::function<void(const std::string&)> open_;
  QPixmap face_;
  std::string face_for_;
  bool face_made_ = false;  // face_ holds the tile as it stays
  bool face_done_ = false;  // the copy was there (or cannot be made) when face_ was made
  qreal face_ratio_ = 0;
  store::ImageInfo info_;
  QString title_, words_;
  bool hovered_ = false;
};

// The wall: day headings and thumbnails placed by `layout_photo_wall`, from pools of widgets
// that are reused from one draw to the next.
class Wall : public QWidget {
 public:
  Wall(ground::Session& session, photos::PhotosState& photos) : session_(session), photos_(photos) {
    setObjectName("mur-photos");
    connect(&session_.pictures(), &ground::PictureCopies::ready, this, [this](const std::string& id) {
      for (Thumbnail* t : tiles_)
        if (t->id() == id && !t->isHidden()) t->picture_ready();
    });
    empty_ = text_label(q(i18n::tr("Aucune photo. Colle une capture d'écran dans une note (Ctrl+V).",
                                   "No photos. Paste a screenshot into a note (Ctrl+V).")),
                        15, 0x8E8E93);
    empty_->setParent(this);
    empty_->setObjectName("photos-vide");
    empty_->hide();
  }

  struct Item {
    store::ImageInfo info;
    std::string title, words;
    std::size_t index;  // the row's position: the thumbnail's element id
    float width;
  };
  struct Group {
    std::string heading;
    std::vector<Item> items;
  };

  void set_groups(std::vector<Group> groups, bool any_row) {
    groups_ = std::move(groups);
    any_row_ = any_row;
    layout_dirty_ = true;
    arrange();
  }

  int heightForWidth(int w) const override {
    if (w == laid_width_ && !layout_dirty_) return static_cast<int>(lay_.height);
    return static_cast<int>(layout_for(w).height);
  }
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(); }

 private:
  photos::PhotoWallLayout layout_for(int w) const {
    if (!any_row_) return photos::PhotoWallLayout{{}, {}, 30.0f + 24 + 24};
    std::vector<std::vector<float>> widths;
    widths.reserve(groups_.size());
    for (const auto& g : groups_) {
      auto& ws = widths.emplace_back();
      for (const auto& it : g.items) ws.push_back(it.width);
    }
    return photos::layout_photo_wall(static_cast<float>(w), widths);
  }

  // Lays the wall out again when the rows or the width changed, then places widgets for the
  // headings and thumbnails that stand in or near the visible part: a thousand pictures cost a
  // screenful of widgets, not a thousand.
  void arrange() {
    if (width() != laid_width_ || layout_dirty_) {
      lay_ = layout_for(width());
      laid_width_ = width();
      layout_dirty_ = false;
    }
    const int h = static_cast<int>(lay_.height);
    if (minimumHeight() != h) setMinimumHeight(h);
    empty_->setVisible(!any_row_);
    if (!any_row_) empty_->setGeometry(30, 30, std::max(0, width() - 60), 24);
    place_visible();
  }

 public:
  // The part of the wall worth having widgets for: the visible band and a screen around it.
  void set_visible_band(int top, int height) {
    band_top_ = top;
    band_height_ = height;
    place_visible();
  }

 private:
  void place_visible() {
    const float top = static_cast<float>(band_top_ - band_height_);
    const float bottom = static_cast<float>(band_top_ + 2 * band_height_);
    auto shown = [&](const photos::PhotoRect& r) { return r.y + r.h >= top && r.y <= bottom; };
    auto visible = [&](const photos::PhotoRect& r) {
      return r.y + r.h >= static_cast<float>(band_top_) && r.y <= static_cast<float>(band_top_ + band_height_);
    };
    std::size_t heading = 0, tile = 0, k = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const auto& r = lay_.headings[g];
      if (shown(r)) {
        if (heading >= headings_.size()) {
          auto* label = text_label(QString(), 15, 0xFFFFFF, 600);
          label->setParent(this);
          label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
          headings_.push_back(label);
        }
        QLabel* label = headings_[heading++];
        const QString text = q(groups_[g].heading);
        if (label->text() != text) label->setText(text);
        // The heading's text sits between its padding of 18 above and 6 below.
        const QRect geo(int(r.x), int(r.y + 18), int(r.w), int(r.h - 24));
        if (label->geometry() != geo) label->setGeometry(geo);
        const QString name = QString("jour-%1").arg(g);
        if (label->objectName() != name) label->setObjectName(name);
        if (label->isHidden()) label->show();
      }
      for (const auto& it : groups_[g].items) {
        const auto& tr = lay_.tiles[k++];
        if (!shown(tr)) continue;
        if (tile >= tiles_.size()) {
          auto* t = new Thumbnail(session_.pictures(), [this](const std::string& id) { photos_.open_photo(id); });
          t->setParent(this);
          tiles_.push_back(t);
        }
        Thumbnail* t = tiles_[tile++];
        const QString name = QString("vignette-%1").arg(it.index);
        if (t->objectName() != name) t->setObjectName(name);
        t->set(it.info, it.title, it.words);
        const QRect geo(qRound(tr.x), qRound(tr.y), qRound(tr.w), qRound(tr.h));
        if (t->geometry() != geo) t->setGeometry(geo);
        if (t->isHidden()) t->show();
        // The tiles in view ask when they are painted; those around them ask now, behind them.
        if (!visible(tr)) t->prefetch();
      }
    }
    for (std::size_t i = heading; i < headings_.size(); ++i)
      if (!headings_[i]->isHidden()) headings_[i]->hide();
    for (std::size_t i = tile; i < tiles_.size(); ++i)
      if (!tiles_[i]->isHidden()) {
        tiles_[i]->hide();
        tiles_[i]->setObjectName(QString());
      }
  }

  ground::Session& session_;
  photos::PhotosState& photos_;
  QLabel* empty_ = nullptr;
  std::vector<Group> groups_;
  bool any_row_ = false;
  std::vector<QLabel*> headings_;
  std::vector<Thumbnail*> tiles_;
  photos::PhotoWallLayout lay_;
  int laid_width_ = -1;
  bool layout_dirty_ = true;
  int band_top_ = 0;
  int band_height_ = 1000;
};

class PhotosScreen : public QWidget {
 public:
  PhotosScreen(ground::Session& session, photos::PhotosState& photos, QWidget* parent)
      : QWidget(parent), session_(session), photos_(photos) {
    setObjectName("photos");
    // The screen never holds the window wider than the narrow layout allows.
    setMinimumSize(1, 1);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName("photos-entete");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(30, 22, 30, 6);
    row->setSpacing(16);
    row->addWidget(text_label("Photos", 24, 0xFFFFFF, 700));
    // The search box takes the room up to its width; when the row is short, the count is cut
    // with "…" and the search box narrows, down to kSearchLeast.
    auto* count = new ground::ElidingLabel;
    count->setStyleSheet("color: #8e8e93; font-size: 13px; background: transparent;");
    count_ = count;
    count_->setObjectName("photos-compte");
    row->addWidget(count_);
    auto* search = ground::chip();
    search->setMinimumWidth(kSearchLeast);
    search->setMaximumWidth(280);
    search_ = search;
    auto* icon = new QLabel;
    icon->setPixmap(ground::theme::icon("search", 14, QColor(0x8E8E93), 2.0));
    icon->setFixedSize(14, 14);
    search->layout()->addWidget(icon);
    if (photos_.photo_search) {
      photos_.photo_search->setParent(search);
      static_cast<QHBoxLayout*>(search->layout())->addWidget(photos_.photo_search, 1);
    }
    row->addWidget(search, 1);
    col->addWidget(header);

    scroll_ = new QScrollArea;
    scroll_->setObjectName("photos");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(
        "QScrollArea#photos { background: transparent; } QScrollArea#photos > QWidget > QWidget { background: "
        "transparent; }");
    wall_ = new Wall(session_, photos_);
    scroll_->setWidget(wall_);
    col->addWidget(scroll_, 1);
    auto band = [this] {
      wall_->set_visible_band(scroll_->verticalScrollBar()->value(), scroll_->viewport()->height());
    };
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, band);
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, band);

    connect(&session_, &ground::Session::changed, this, [this](Changes what) {
      if (what.any(kListChanges)) refresh();
    });
  }

  void refresh(bool force = false) {
    if (!isVisible()) return;  // drawn again when shown
    // A narrow window leaves the search box half the width.
    const int search_width = session_.narrow ? std::clamp(width() / 2, kSearchLeast, 280) : 280;
    if (search_->maximumWidth() != search_width) search_->setMaximumWidth(search_width);
    const std::string query =
        photos::photo_query(photos_.photo_search ? photos_.photo_search->text().toStdString() : "");
    // The refresh tick redraws every second: the rows are made again only when the notes or
    // pictures were reloaded, or the query, the language or the day changed.
    const Drawn now{session_.mirror.generation(), query, i18n::is_english(),
                    timeutil::days_since_epoch(timeutil::today_local())};
    if (!force && drawn_ == now) return;
    drawn_ = now;
    notes_.update(session_.mirror.notes(), &session_.mirror.facts());
    std::vector<photos::PhotoRow> rows = photos::collect_photo_rows(notes_, query, session_.mirror.images_by_note());
    photos::sort_photo_rows(rows);
    static_cast<ground::ElidingLabel*>(count_)->set_text(q(photos::photo_count_text(rows.size())));

    std::vector<Wall::Group> groups;
    for (const auto& g : photos::group_photo_days(rows)) {
      Wall::Group out;
      out.heading = photos::photo_day_label(g.day);
      for (std::size_t i : g.rows) {
        const photos::PhotoRow& row = rows[i];
        // A file that cannot be read is counted and drawn nowhere; its position is used up.
        const auto size = session_.pictures().size(row.image);
        if (!size) continue;
        out.items.push_back(Wall::Item{row.image, row.title, photos::caption_words(row.image.words), i,
                                       photos::thumb_width(size->width(), size->height())});
      }
      groups.push_back(std::move(out));
    }
    wall_->set_groups(std::move(groups), !rows.empty());
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    refresh(true);
  }

 private:
  struct Drawn {
    uint64_t notes = 0;
    std::string query;
    bool english = false;
    int64_t today = 0;
    bool operator==(const Drawn&) const = default;
  };
  std::optional<Drawn> drawn_;
  ground::Session& session_;
  photos::PhotosState& photos_;
  QLabel* count_ = nullptr;
  QWidget* search_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  Wall* wall_ = nullptr;
  photos::PhotoNotes notes_;
};

}  // namespace

QWidget* make_photos_screen(ground::Session& session, photos::PhotosState& photos, QWidget* parent) {
  return new PhotosScreen(session, photos, parent);
}

}  // namespace ui::photos
