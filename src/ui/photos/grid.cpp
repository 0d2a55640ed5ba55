#include "ui/photos/grid.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImageReader>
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

#include "store/i18n.hpp"
#include "ui/photos/image_source.hpp"
#include "ui/photos/logic.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/qt_text.hpp"
#include "ui/shell/theme.hpp"
#include "ui/shell/widgets.hpp"

namespace ui::app {

std::pair<int, int> Moravel::photo_size(const std::string& image_id) {
  if (auto it = image_sizes.find(image_id); it != image_sizes.end()) return it->second;
  if (auto size = image_size(image_id)) return *size;
  image_sizes.emplace(image_id, kFallbackSize);
  return kFallbackSize;
}

}  // namespace ui::app

namespace ui {
namespace {

QString hex(uint32_t rgb) { return QColor::fromRgb(rgb).name(QColor::HexRgb); }

QLabel* text_label(const QString& text, int px, uint32_t colour, int weight = 400) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(QString("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                       .arg(hex(colour))
                       .arg(px)
                       .arg(weight));
  return l;
}

// One thumbnail: the picture cropped to cover the box, and while hovered the caption along the
// bottom (the note's title, then the words).
class Thumbnail : public QWidget {
 public:
  explicit Thumbnail(std::function<void(const std::string&)> open) : open_(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  void set(std::string id, std::shared_ptr<const photos::Picture> picture, const std::string& title,
           const std::string& words) {
    const QString t = q(title), w = q(words);
    if (id == id_ && picture == picture_ && t == title_ && w == words_) return;
    id_ = std::move(id);
    picture_ = std::move(picture);
    title_ = t;
    words_ = w;
    update();
  }
  const std::string& id() const { return id_; }
  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open_(id_);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(0x2C2C2E));
    if (picture_) {
      const QPixmap px = picture_->scaled(size(), devicePixelRatioF(), photos::Picture::Fit::Cover);
      if (!px.isNull()) p.drawPixmap(0, 0, px);
    }
    if (!hovered_) return;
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
  std::function<void(const std::string&)> open_;
  std::string id_;
  std::shared_ptr<const photos::Picture> picture_;
  QString title_, words_;
  bool hovered_ = false;
};

// The wall: day headings and thumbnails placed by `layout_photo_wall`, from pools of widgets
// that are reused from one draw to the next.
class Wall : public QWidget {
 public:
  explicit Wall(app::Moravel& view) : view_(view) {
    setObjectName("mur-photos");
    empty_ = text_label(q(i18n::tr("Aucune photo. Colle une capture d'écran dans une note (Ctrl+V).",
                                   "No photos. Paste a screenshot into a note (Ctrl+V).")),
                        15, 0x8E8E93);
    empty_->setParent(this);
    empty_->setObjectName("photos-vide");
    empty_->hide();
  }

  struct Item {
    std::string id;
    std::shared_ptr<const photos::Picture> picture;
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
    arrange();
  }

  int heightForWidth(int w) const override { return static_cast<int>(layout_for(w).height); }
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(); }

 private:
  app::PhotoWallLayout layout_for(int w) const {
    if (!any_row_) return app::PhotoWallLayout{{}, {}, 30.0f + 24 + 24};
    std::vector<std::vector<float>> widths;
    widths.reserve(groups_.size());
    for (const auto& g : groups_) {
      auto& ws = widths.emplace_back();
      for (const auto& it : g.items) ws.push_back(it.width);
    }
    return app::layout_photo_wall(static_cast<float>(w), widths);
  }

  void arrange() {
    const app::PhotoWallLayout lay = layout_for(width());
    empty_->setVisible(!any_row_);
    if (!any_row_) empty_->setGeometry(30, 30, std::max(0, width() - 60), 24);
    std::size_t tile = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (g >= headings_.size()) {
        auto* h = text_label(QString(), 15, 0xFFFFFF, 600);
        h->setParent(this);
        h->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        headings_.push_back(h);
      }
      QLabel* h = headings_[g];
      const auto& r = lay.headings[g];
      const QString text = q(groups_[g].heading);
      if (h->text() != text) h->setText(text);
      // The heading's text sits between its padding of 18 above and 6 below.
      h->setGeometry(QRect(int(r.x), int(r.y + 18), int(r.w), int(r.h - 24)));
      h->setObjectName(QString("jour-%1").arg(g));
      h->show();
      for (const auto& it : groups_[g].items) {
        if (tile >= tiles_.size()) {
          auto* t = new Thumbnail([this](const std::string& id) { view_.open_photo(id); });
          t->setParent(this);
          tiles_.push_back(t);
        }
        Thumbnail* t = tiles_[tile];
        const auto& tr = lay.tiles[tile];
        const QString name = QString("vignette-%1").arg(it.index);
        if (t->objectName() != name) t->setObjectName(name);
        t->set(it.id, it.picture, it.title, it.words);
        const QRect geo(qRound(tr.x), qRound(tr.y), qRound(tr.w), qRound(tr.h));
        if (t->geometry() != geo) t->setGeometry(geo);
        if (t->isHidden()) t->show();
        ++tile;
      }
    }
    for (std::size_t g = groups_.size(); g < headings_.size(); ++g) headings_[g]->hide();
    for (std::size_t i = tile; i < tiles_.size(); ++i)
      if (!tiles_[i]->isHidden()) tiles_[i]->hide();
    const int h = static_cast<int>(lay.height);
    if (minimumHeight() != h) setMinimumHeight(h);
  }

  app::Moravel& view_;
  QLabel* empty_ = nullptr;
  std::vector<Group> groups_;
  bool any_row_ = false;
  std::vector<QLabel*> headings_;
  std::vector<Thumbnail*> tiles_;
};

class PhotosScreen : public QWidget {
 public:
  PhotosScreen(app::Moravel& view, QWidget* parent) : QWidget(parent), view_(view) {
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
    count_ = text_label(QString(), 13, 0x8E8E93);
    count_->setObjectName("photos-compte");
    row->addWidget(count_);
    row->addStretch(1);
    auto* search = app::chip();
    search->setFixedWidth(280);
    search_ = search;
    auto* icon = new QLabel;
    icon->setPixmap(theme::icon("search", 14, QColor(0x8E8E93), 2.0));
    icon->setFixedSize(14, 14);
    search->layout()->addWidget(icon);
    if (view_.photo_search) {
      view_.photo_search->setParent(search);
      static_cast<QHBoxLayout*>(search->layout())->addWidget(view_.photo_search, 1);
    }
    row->addWidget(search);
    col->addWidget(header);

    scroll_ = new QScrollArea;
    scroll_->setObjectName("photos");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("QScrollArea#photos { background: transparent; } QScrollArea#photos > QWidget > QWidget { background: transparent; }");
    wall_ = new Wall(view_);
    scroll_->setWidget(wall_);
    col->addWidget(scroll_, 1);

    connect(&view_, &app::Moravel::changed, this, [this] { refresh(); });
  }

  void refresh() {
    if (!isVisible()) return;  // drawn again when shown
    // A narrow window leaves the search box half the width.
    const int search_width = view_.narrow ? std::clamp(width() / 2, 120, 280) : 280;
    if (search_->width() != search_width) search_->setFixedWidth(search_width);
    const std::string query = app::photo_query(view_.photo_search ? view_.photo_search->text().toStdString() : "");
    notes_.update(view_.notes);
    std::vector<app::PhotoRow> rows = app::collect_photo_rows(notes_, query, view_.images_by_note);
    app::sort_photo_rows(rows);
    count_->setText(q(app::photo_count_text(rows.size())));

    std::vector<Wall::Group> groups;
    for (const auto& g : app::group_photo_days(rows)) {
      Wall::Group out;
      out.heading = app::photo_day_label(g.day);
      for (std::size_t i : g.rows) {
        const app::PhotoRow& row = rows[i];
        auto picture = view_.image_source(row.image);
        if (!picture) continue;  // counted, drawn nowhere; its position is used up
        const auto [w, h] = view_.photo_size(row.image.id);
        out.items.push_back(Wall::Item{row.image.id, std::move(picture), row.title,
                                       app::caption_words(row.image.words), i, app::thumb_width(w, h)});
      }
      groups.push_back(std::move(out));
    }
    wall_->set_groups(std::move(groups), !rows.empty());
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    refresh();
  }

 private:
  app::Moravel& view_;
  QLabel* count_ = nullptr;
  QWidget* search_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  Wall* wall_ = nullptr;
  app::PhotoNotes notes_;
};

}  // namespace

QWidget* make_photos_screen(app::Moravel& view, QWidget* parent) { return new PhotosScreen(view, parent); }

}  // namespace ui
