/*
 * Builds the rail once, then keeps it current through refresh(), which pulls all it shows from the
 * app. The fixed entries keep their widgets and only get new values, while the folder and hashtag
 * rows are thrown away and made again when their list differs. Clicks change nothing here: they
 * call the app or the screen table, and the rail shows the outcome at the next refresh().
 */
#include "ui/window/nav_rail.hpp"
#include "ui/ground/qt_text.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "store/i18n.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/screens.hpp"
#include "ui/ground/theme.hpp"

namespace ui::window {

namespace {

QFont font_px(int px, int weight = QFont::Normal) {
  QFont f;
  f.setFamilies(ground::theme::font_families());
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

}  // namespace

RailItem::RailItem(const QString& id, const QString& icon, QWidget* parent) : QWidget(parent), icon_(icon) {
  setObjectName(id);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RailItem::set(const QString& label, std::optional<uint64_t> count, bool selected, int indent) {
  // NavRail::refresh() sets every fixed entry on each call, so equal values stop here and cost no
  // repaint.
  if (label == label_ && count == count_ && selected == selected_ && indent == indent_) return;
  label_ = label;
  count_ = count;
  selected_ = selected;
  indent_ = indent;
  setAccessibleName(label);
  update();
}

// The vertical policy is Fixed, so 32 is the row's real height; 210 is the rail's 230 px less its
// two 10 px margins.
QSize RailItem::sizeHint() const { return {210, 32}; }

void RailItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  if (selected_ || hovered_) {
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, ground::theme::color(selected_ ? 6 : 7));
  }
  const QColor icon_colour = selected_ ? ground::theme::color(10) : ground::theme::color(14);
  const QColor label_colour = selected_ ? ground::theme::color(10) : ground::theme::color(11);
  int x = indent_;
  const int mid = height() / 2;
  p.drawPixmap(x, mid - 8, ground::theme::icon(icon_.toStdString(), 16, icon_colour, devicePixelRatioF()));
  x += 16 + 10;
  // The count is placed first and the label gets what is left. In a row 210 wide with indent 10, a
  // count 14 px wide fills 186 to 200 and right drops to 176; the label starts at 36 and has 140
  // px before it is elided.
  int right = width() - 10;
  if (count_) {
    p.setFont(font_px(12));
    p.setPen(ground::theme::color(12));
    const QString n = QString::number(*count_);
    const int w = p.fontMetrics().horizontalAdvance(n);
    p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, n);
    right -= w + 10;
  }
  p.setFont(font_px(14));
  p.setPen(label_colour);
  // A deep indent can push x past right, hence the floor of 0 for the width given to the eliding.
  const QString shown = p.fontMetrics().elidedText(label_, Qt::ElideRight, std::max(0, right - x));
  p.drawText(QRect(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// A release outside the row emits nothing, so a press can be called off by dragging away.
void RailItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void RailItem::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void RailItem::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

NavRail::NavRail(Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("rail");
  setFixedWidth(230);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString("QWidget#rail { background: %1; }").arg(ground::theme::color(1).name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 14, 10, 0);
  column->setSpacing(2);

  // Header: the name and the new-note button.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 0, 10, 12);
  header->setSpacing(8);
  auto* name = new QLabel("Moravel");
  name->setObjectName("rail-nom");
  name->setFont(font_px(19, QFont::Bold));
  name->setStyleSheet(QString("color: %1;").arg(ground::theme::color(10).name()));
  header->addWidget(name);
  header->addStretch(1);
  auto* add = new QPushButton;
  add->setObjectName("nouvelle");
  add->setCursor(Qt::PointingHandCursor);
  add->setIcon(QIcon(ground::theme::icon("plus", 16, ground::theme::color(10), devicePixelRatioF())));
  add->setIconSize({16, 16});
  add->setFixedSize(28, 28);
  add->setStyleSheet(QString("QPushButton#nouvelle { background: %1; border: none; border-radius: 8px; }")
                         .arg(ground::theme::color(15).name()));
  add->setToolTip(i18n::tr("Nouvelle note", "New note"));
  connect(add, &QPushButton::clicked, this, [this] { app_.editing().new_note(); });
  header->addWidget(add);
  column->addLayout(header);

  // Runs once before the scroll area is added and once after, since the column stacks widgets in
  // the order they are added.
  auto entries = [&](Screen::Rail place) {
    for (const Screen& screen : screens()) {
      if (screen.rail != place) continue;
      auto* item = new RailItem(q("nav-" + std::string(screen.id)), screen.icon);
      // The handler and entries_ both keep the address of the table's row, so the table must stay
      // in place for as long as the rail lives.
      connect(item, &RailItem::clicked, this, [this, s = &screen] {
        if (s->show)
          s->show(app_);
        else
          show_screen(app_, s->view);
      });
      column->addWidget(item);
      entries_.push_back({&screen, item});
    }
  };
  entries(Screen::Rail::Top);

  lists_ = new QScrollArea;
  lists_->setObjectName("rail-listes");
  lists_->setWidgetResizable(true);
  lists_->setFrameShape(QFrame::NoFrame);
  lists_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lists_->setStyleSheet("QScrollArea { background: transparent; }");
  auto* inner = new QWidget;
  inner->setObjectName("rail-listes-contenu");
  inner->setStyleSheet("QWidget#rail-listes-contenu { background: transparent; }");
  rows_layout_ = new QVBoxLayout(inner);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(2);
  // This stretch stays the last item for good: it holds the rows at the top, and rebuild_rows()
  // counts on it being there.
  rows_layout_->addStretch(1);
  lists_->setWidget(inner);
  lists_->viewport()->setAutoFillBackground(false);
  // The stretch factor gives the lists all spare height, which keeps the bottom entries at the
  // foot of the rail.
  column->addWidget(lists_, 1);

  column->addSpacing(8);
  entries(Screen::Rail::Bottom);
  column->addSpacing(10);
  // Comes last because it needs entries_ and rows_layout_ filled in.
  refresh();
}

void NavRail::refresh() {
  const View v = app_.screen;
  // The rail paints its own background only in the wide layout.
  setAttribute(Qt::WA_StyledBackground, !app_.narrow);
  // The counts are kept by the session's reload: drawing reads no store and walks no note list.
  for (const auto& [screen, item] : entries_)
    item->set(q(screen->title(i18n::is_english())), screen->count ? screen->count(app_) : std::nullopt,
              screen->selected ? screen->selected(app_) : v == screen->view);

  // The folder and hashtag rows are made again only when what they show may have changed.
  RowsKey key{app_.mirror.generation(), v, app_.filter, i18n::is_english()};
  // rows_key_ starts empty, so the first call always goes on to build the rows.
  if (key == rows_key_) return;
  rows_key_ = key;
  const std::vector<TagCount> tags = *app_.mirror.known_tags();  // a copy: the shared list may change
  auto rows = rail_rows(app_.mirror.folders(), tags, v, app_.filter, key.english);
  // A new key can still yield the same rows; the widgets then stay, and as the key is already
  // stored the next call stops earlier.
  if (rows != rows_) rebuild_rows(rows);
}

void NavRail::rebuild_rows(const std::vector<RailRow>& rows) {
  rows_ = rows;
  // Takes from the front until only the closing stretch is left.
  while (rows_layout_->count() > 1) {
    QLayoutItem* item = rows_layout_->takeAt(0);
    // A click on a row changes the filter, which can lead back here while that row is still
    // emitting clicked; deleteLater() keeps it alive until the event loop runs again. The layout
    // item is separate from its widget and is freed on its own.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // Counts up from 0 so that rows keep their order and all land before the stretch.
  int at = 0;
  for (const auto& row : rows) {
    if (row.kind == RailRow::Kind::Heading) {
      auto* heading = new QLabel(q(row.label));
      heading->setObjectName("rail-titre");
      heading->setTextFormat(Qt::PlainText);
      heading->setFont(font_px(11, QFont::Bold));
      heading->setContentsMargins(10, 10, 10, 4);
      heading->setStyleSheet(QString("color: %1;").arg(ground::theme::color(12).name()));
      rows_layout_->insertWidget(at++, heading);
      continue;
    }
    const bool folder = row.kind == RailRow::Kind::Folder;
    auto* item = new RailItem(q(row.id), folder ? "folder" : "hash");
    item->set(q(row.label), row.count, row.selected, row.indent);
    // The handler outlives the rows passed in, so it needs its own copy of the value.
    const std::string value = row.value;
    connect(item, &RailItem::clicked, this, [this, folder, value] {
      if (folder)
        app_.filter_folder(value);
      else
        app_.filter_hashtag(value);
    });
    rows_layout_->insertWidget(at++, item);
  }
}

}  // namespace ui::window
