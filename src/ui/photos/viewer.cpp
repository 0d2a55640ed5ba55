/*
 * Draws one stored picture over a dark veil, with a side panel for its date, note and search
 * words, and stacks that viewer and the scribble editor over a root widget. Control comes from the
 * session: its changed signal makes OverlayHost call refresh(), which reads the selected picture
 * from the Photos state and the session's mirror again and shows or hides the viewer. Clicks call
 * the Photos or scribble state and leave the widgets to follow at the next refresh. Pixels come
 * from the session's picture copies, whose ready signal asks for a repaint.
 */
#include "ui/photos/viewer.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>

#include <functional>
#include <optional>
#include <utility>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "store/i18n.hpp"
#include "ui/photos/ai_words.hpp"
#include "ui/photos/flow_layout.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/photos/state.hpp"
#include "ui/photos/logic.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/scribble/state.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::photos {

// The picture, fitted inside the area with 24 px around it. Its copy is made on a worker:
// meanwhile the small copy stands in when it is kept already, else the dark backdrop alone.
class PictureArea : public QWidget {
 public:
  explicit PictureArea(PictureCopies& copies) : copies_(copies) {
    setObjectName("photo-image");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The signal may be about another picture, so only a match with the shown id costs a repaint,
    // which then asks for the copy again.
    connect(&copies_, &PictureCopies::ready, this, [this](const std::string& id) {
      if (id == info_.id) update();
    });
  }
  // The picture the area shows, of that pixel size; a newer file of the same picture keeps the
  // older one drawn until its own copy is there.
  void set_picture(const store::ImageInfo& info, QSize size) {
    // Nothing has changed when id, modified and size all agree, so repeated refreshes cost no
    // repaint.
    if (info.id == info_.id && info.modified == info_.modified && size == size_) return;
    // A copy of another picture must not stand in for this one, so it goes as soon as the id
    // changes.
    if (info.id != info_.id) last_.reset();
    info_ = info;
    size_ = size;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Until the first set_picture the id is empty and the size invalid, so there is nothing to ask
    // for.
    if (info_.id.empty() || size_.isEmpty()) return;
    const QRect box = rect().adjusted(24, 24, -24, -24);
    // A side of 48 px or less leaves nothing between the two margins.
    if (box.isEmpty()) return;
    // Never drawn larger than the picture itself.
    const QSize fitted = size_.scaled(box.size(), Qt::KeepAspectRatio).boundedTo(size_);
    // In a 1000 x 700 box at (24, 24), a 4000 x 3000 picture is fitted to 933 x 700 and stands at
    // (57, 24). A 200 x 100 picture keeps its size and stands at (424, 324).
    const QRect at(box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
                   fitted.width(), fitted.height());
    QPixmap pixmap = copies_.fitted(info_, fitted, devicePixelRatioF(), Fit::Contain, Need::Now);
    QPainter p(this);
    if (!pixmap.isNull()) {
      last_ = pixmap;
      // The pixmap counts device pixels, so it is centred by its size divided by the pixel ratio:
      // 1400 px at ratio 2 take up 700.
      const QSizeF shown = pixmap.deviceIndependentSize();
      p.drawPixmap(QPointF(box.x() + (box.width() - shown.width()) / 2, box.y() + (box.height() - shown.height()) / 2),
                   pixmap);
      return;
    }
    if (last_) {
      // The older file's copy, in the new picture's place.
      p.drawPixmap(at, *last_);
      return;
    }
    const SmallCopy small = copies_.small(info_, Need::Now, false);
    if (!small.image.isNull()) {
      // The small copy is stretched over the same rectangle the full copy will take, so the
      // picture does not jump when that one arrives.
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(at, small.image);
    }
  }

 private:
  PictureCopies& copies_;
  store::ImageInfo info_;
  // Sets the aspect ratio and is the upper limit of the drawn size.
  QSize size_;
  std::optional<QPixmap> last_;  // the last copy drawn of picture info_.id
};

namespace {

QLabel* icon_label(const char* name, int px, uint32_t colour) {
  auto* l = new QLabel;
  l->setPixmap(ground::theme::icon(name, px, QColor::fromRgb(colour), 2.0));
  l->setFixedSize(px, px);
  // The mouse passes through the label, so a click on the icon reaches the row button that holds
  // it.
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

// A panel row button: padding 10, gap 8, radius 8, background #2C2C2E, #2E2E30 while hovered.
class RowButton : public QWidget {
 public:
  RowButton(const char* id, std::function<void()> on_click) : on_click_(std::move(on_click)) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("QWidget#%1 { background: #2C2C2E; border-radius: 8px; }"
                          " QWidget#%1:hover { background: #2E2E30; }")
                      .arg(id));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
  }
  // The cast holds because the constructor installs a QHBoxLayout and nothing here replaces it.
  QHBoxLayout* row() { return static_cast<QHBoxLayout*>(layout()); }

 protected:
  // Acts on release and only inside the button, so sliding off before letting go cancels the
  // click.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click_) on_click_();
  }

 private:
  std::function<void()> on_click_;
};

}  // namespace

PhotoViewer::PhotoViewer(ground::Session& session, PhotosState& photos, scribble::ScribbleState& scribble_state,
                         QWidget* parent)
    : QWidget(parent), session_(session), photos_(photos), scribble_(scribble_state) {
  using i18n::tr;
  // The widgets are built once and stay; what depends on the picture is left blank until refresh()
  // fills it in.
  setObjectName("visionneuse");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  picture_ = new PictureArea(session_.pictures());
  row->addWidget(picture_, 1);

  auto* panel = new QWidget;
  panel->setObjectName("photo-panneau");
  panel->setAttribute(Qt::WA_StyledBackground);
  panel->setStyleSheet("QWidget#photo-panneau { background: #252527; }");
  panel->setFixedWidth(300);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(18, 18, 18, 18);
  col->setSpacing(14);

  auto* top = new QHBoxLayout;
  date_ = text_label(QString(), 12, 0x8E8E93);
  top->addWidget(date_, 1);
  auto* close = new QPushButton;
  close->setObjectName("photo-fermer");
  close->setCursor(Qt::PointingHandCursor);
  // Clicking the button leaves the keyboard focus where it was.
  close->setFocusPolicy(Qt::NoFocus);
  close->setIcon(QIcon(ground::theme::icon("x", 18, QColor(0x8E8E93), 2.0)));
  close->setIconSize(QSize(18, 18));
  close->setStyleSheet(
      "QPushButton#photo-fermer { background: transparent; border: none; border-radius: 6px; padding: 5px; }"
      " QPushButton#photo-fermer:hover { background: #2E2E30; }");
  connect(close, &QPushButton::clicked, this, [this] { photos_.close_photo(); });
  top->addWidget(close);
  col->addLayout(top);

  // note_id_ is read at the time of the click, so the one button serves whichever picture is
  // shown. The id is passed as a copy because a refresh during the call would reset note_id_ under
  // a reference.
  auto* note = new RowButton("photo-note", [this] {
    if (note_id_) photos_.open_photo_note(std::string(*note_id_));
  });
  note_ = note;
  note->row()->addWidget(icon_label("notebook", 15, 0x2F6BFF));
  // A long title is cut with "…" beside the arrow.
  auto* title = new ground::ElidingLabel;
  title->setStyleSheet("color: #ffffff; font-size: 14px; background: transparent;");
  note_title_ = title;
  note_title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  note_title_->setMinimumWidth(0);
  // With an ignored width hint a long title cannot push the row wider than the panel; the label
  // takes what the two icons leave.
  note_title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  note->row()->addWidget(note_title_, 1);
  note->row()->addWidget(icon_label("arrow-right", 14, 0x8E8E93));
  col->addWidget(note_);

  auto* scribble = new RowButton("photo-gribouiller", [this] {
    if (const auto& shown = photos_.selected_photo()) scribble_.start(std::string(*shown));
  });
  scribble->row()->addWidget(icon_label("pencil", 15, 0xC7C7CC));
  auto* scribble_text = text_label(q(tr("Gribouiller dessus", "Scribble on it")), 14, 0xFFFFFF);
  scribble_text->setAttribute(Qt::WA_TransparentForMouseEvents);
  scribble->row()->addWidget(scribble_text, 1);
  col->addWidget(scribble);

  auto* words = new QVBoxLayout;
  words->setSpacing(10);
  words->addWidget(text_label(q(tr("MOTS POUR LA RETROUVER", "WORDS TO FIND IT")), 12, 0x8E8E93, 600));
  ai_ = ai_words_button("photo-ia", false, [this] {
    if (const auto& shown = photos_.selected_photo()) photos_.describe_photo(std::string(*shown));
  });
  auto* ai_row = new QHBoxLayout;
  ai_row->addWidget(ai_);
  ai_row->addStretch(1);
  words->addLayout(ai_row);
  chips_ = new QWidget;
  chips_->setObjectName("photo-mots");
  chip_flow_ = new FlowLayout(chips_, 6);
  words->addWidget(chips_);
  auto* input_chip = ground::chip();
  // The field is made elsewhere and handed over by the Photos state; adding it to the layout makes
  // the chip its parent. When there is none the chip stays empty.
  if (QLineEdit* input = photos_.photo_word) input_chip->layout()->addWidget(input);
  words->addWidget(input_chip);
  auto* hint = text_label(
      q(tr("Entrée pour ajouter. Ces mots se cherchent dans Photos.", "Enter to add. Search Photos for these words.")),
      12, 0x8E8E93);
  hint->setWordWrap(true);
  words->addWidget(hint);
  col->addLayout(words);
  col->addStretch(1);
  row->addWidget(panel);
  // An explicit hide keeps the viewer from appearing along with its parent; refresh() shows it
  // once there is a picture to draw.
  hide();
}

void PhotoViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // An opacity of 0.94 gives alpha 240 of 255, so the screen below shows through faintly.
  p.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.94)));
}

// Rebuilds the chips only when the picture or its words differ. The id counts even for equal
// words, since each cross carries the id it removes from. shown_words_ starts unset, so the first
// call builds even for an empty list.
void PhotoViewer::set_words(const std::string& image_id, const std::vector<std::string>& words) {
  if (shown_words_ == words && shown_id_ == image_id) return;
  shown_words_ = words;
  shown_id_ = image_id;
  // takeAt hands the item over to the caller and returns null once the layout is empty, which ends
  // the loop.
  while (QLayoutItem* item = chip_flow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The chip may be the one whose cross was clicked: it goes once that click is over, and
      // until then it is hidden and answers to no name.
      w->hide();
      w->setObjectName(QString());
      for (QObject* child : w->findChildren<QObject*>()) child->setObjectName(QString());
      w->deleteLater();
    }
    // This frees the layout item alone; the chip lives on until its deferred deletion.
    delete item;
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto* chip = new QWidget;
    chip->setObjectName(QString("mot-%1").arg(i));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QString("QWidget#mot-%1 { background: #3A3A3C; border-radius: 8px; }").arg(i));
    auto* r = new QHBoxLayout(chip);
    r->setContentsMargins(9, 2, 4, 2);
    r->setSpacing(4);
    r->addWidget(text_label(q("#" + words[i]), 13, 0xF08A6C));
    auto* x = new QPushButton;
    x->setObjectName(QString("mot-x-%1").arg(i));
    x->setCursor(Qt::PointingHandCursor);
    x->setFocusPolicy(Qt::NoFocus);
    x->setIcon(QIcon(ground::theme::icon("x", 12, QColor(0x8E8E93), 2.0)));
    x->setIconSize(QSize(12, 12));
    x->setFixedSize(18, 18);
    x->setStyleSheet(QString("QPushButton#mot-x-%1 { background: transparent; border: none; border-radius: 4px; }"
                             " QPushButton#mot-x-%1:hover { background: #2E2E30; }")
                         .arg(i));
    // The closure keeps its own copies of the id and the word, since the references passed in may
    // no longer hold when the click comes.
    const std::string word = words[i];
    connect(x, &QPushButton::clicked, this, [this, image_id, word] { photos_.remove_photo_word(image_id, word); });
    r->addWidget(x);
    chip_flow_->addWidget(chip);
  }
  // An empty row is hidden so that its spacing leaves no gap above the input.
  chips_->setVisible(!words.empty());
  // Other chips may wrap onto another number of lines, so the panel's layout has to ask for the
  // height again.
  chips_->updateGeometry();
}

// Brings every changing part in line with the current state, so it may be called at any time and
// as often as needed.
void PhotoViewer::refresh() {
  // Borrowed from the mirror for this call only; whatever must last longer is copied.
  const store::ImageInfo* info = nullptr;
  std::optional<QSize> size;
  if (const auto& shown = photos_.selected_photo()) info = session_.mirror.find_image(*shown);
  if (info) size = session_.pictures().size(*info);
  // Three cases end here: no photo selected, an id the mirror does not know, and a picture whose
  // size cannot be had.
  if (!info || !size) {
    hide();
    return;
  }
  picture_->set_picture(*info, *size);
  date_->setText(q(photos::photo_date_text(info->created)));
  // Cleared first, so a picture without a note, or whose note the mirror lacks, ends with the row
  // hidden and no id from the previous picture.
  note_id_.reset();
  const auto& notes = session_.mirror.notes();
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (notes[i].id == info->note_id) {
      note_id_ = notes[i].id;
      // The cast relies on the constructor having put an ElidingLabel into note_title_. The title
      // is looked up by index, hence the counted loop.
      static_cast<ground::ElidingLabel*>(note_title_)->set_text(q(session_.mirror.facts().title_of(notes, i)));
      break;
    }
  note_->setVisible(note_id_.has_value());
  ai_->set_busy(photos_.describing(info->id));
  set_words(info->id, info->words);
  if (parentWidget()) setGeometry(parentWidget()->rect());
  if (isHidden()) show();
  // This also lifts the viewer above an open editor, which OverlayHost::place() then raises again.
  raise();
}

namespace {

// Keeps the overlays the size of the root and in their order: the viewer, then the editor.
class OverlayHost : public QObject {
 public:
  OverlayHost(QWidget* root, ground::Session& session, PhotosState& photos, scribble::ScribbleState& scribble)
      : QObject(root), root_(root), session_(session), scribble_(scribble) {
    viewer_ = new PhotoViewer(session_, photos, scribble_, root_);
    root_->installEventFilter(this);
    // Other kinds of change do not touch the overlays.
    connect(&session_, &ground::Session::changed, this, [this](Changes what) {
      if (what.any(Change::Screen | Change::Notes)) place();
    });
    // Called once by hand, as a photo or an editor may be open before the first signal.
    place();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == root_ && event->type() == QEvent::Resize) {
      // The overlays are sized by hand, so each resize of the root has to be passed on to them. An
      // editor not yet moved under the root is left to place().
      viewer_->setGeometry(root_->rect());
      if (scribble_.editor() && scribble_.editor()->parentWidget() == root_)
        scribble_.editor()->setGeometry(root_->rect());
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void place() {
    // The viewer must come first: refresh() raises it, and the editor is raised over it
    // afterwards.
    viewer_->refresh();
    if (ui::scribble::Scribble* editor = scribble_.editor()) {
      // Another parent marks an editor not yet taken in. setParent hides a widget, hence the
      // show(). Focus is given only on this occasion, so later changes do not pull it away from
      // where the user put it.
      if (editor->parentWidget() != root_) {
        editor->setParent(root_);
        editor->setGeometry(root_->rect());
        editor->show();
        editor->setFocus(Qt::OtherFocusReason);
      }
      editor->raise();
    }
  }

  QWidget* root_;
  ground::Session& session_;
  scribble::ScribbleState& scribble_;
  PhotoViewer* viewer_;
};

}  // namespace

void install_overlays(QWidget* root, ground::Session& session, PhotosState& photos, scribble::ScribbleState& scribble) {
  // The host is a child of root and is deleted with it, so no pointer is kept.
  new OverlayHost(root, session, photos, scribble);
}

}  // namespace ui::photos
