/*
 * The widgets laid over the note's text: a picture with its buttons and words, the pill over a
 * secret, the copy chip and the dashed split divider. For the first three, set() may be called
 * again and again on the same widget; it stores what to show and renews only the parts that
 * changed, and painting and clicks work from those stored values. User actions go out to the
 * states and the session: a click opens a picture or copies a value, and hovering a pill reveals
 * its secret through the suggestions state.
 */
#include "ui/notes/picture_overlay.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "ui/notes/overlays.hpp"
#include "ui/photos/ai_words.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/photos/state.hpp"
#include "ui/notes/suggestions.hpp"
#include "ui/ground/session.hpp"
#include "ui/scribble/state.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/theme.hpp"

namespace ui::notes {

namespace {

// A small dark pill with a white icon and a 12 px label ("pencil" Scribble, "tag" Words).
QPushButton* inline_button(const QString& id, std::string_view icon, const char* label, QWidget* parent) {
  auto* b = new QPushButton(q(label), parent);
  b->setObjectName(id);
  b->setCursor(Qt::PointingHandCursor);
  b->setIcon(QIcon(ground::theme::icon(icon, 12, QColor(Qt::white), 2.0)));
  b->setIconSize(QSize(12, 12));
  // arg() fills both %1 with the object name, so the style stays on this button and its hover rule
  // overrides the normal background.
  b->setStyleSheet(QString("QPushButton#%1 { background: rgba(0,0,0,166); color: white; border: none;"
                           " border-radius: 10px; padding: 3px 8px; font-size: 12px; font-weight: 500; }"
                           "QPushButton#%1:hover { background: rgba(0,0,0,217); }")
                       .arg(id));
  return b;
}

}  // namespace

// ---- Picture

PictureOverlay::PictureOverlay(ground::PictureCopies& copies, photos::PhotosState& viewer,
                               scribble::ScribbleState& drawing, const std::string& image_id, QWidget* parent)
    : QWidget(parent), copies_(copies), photos_(viewer), scribble_(drawing), id_(image_id) {
  setObjectName(q(fmt::format("photo-{}", image_id)));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // The signal comes for any picture, hence the test on the id. Passing this as context ends the
  // connection when the overlay is destroyed.
  connect(&copies_, &ground::PictureCopies::ready, this, [this](const std::string& id) {
    if (id == id_) update();
  });
  words_ = new QWidget(this);
  words_->setObjectName("photo-mots");
  auto* wl = new QHBoxLayout(words_);
  wl->setContentsMargins(0, 0, 0, 0);
  wl->setSpacing(4);
  buttons_ = new QWidget(this);
  buttons_->setObjectName("photo-boutons");
  auto* bl = new QHBoxLayout(buttons_);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(4);
  auto* scribble =
      inline_button(q(fmt::format("g-{}", image_id)), "pencil", i18n::tr("Gribouiller", "Scribble"), buttons_);
  auto* words = inline_button(q(fmt::format("m-{}", image_id)), "tag", i18n::tr("Mots", "Words"), buttons_);
  const std::string id = image_id;
  connect(scribble, &QPushButton::clicked, this, [this, id] { scribble_.start(id); });
  connect(words, &QPushButton::clicked, this, [this, id] { photos_.open_photo(id); });
  // These two take places 0 and 1 in the row; set() later puts the AI button between them.
  bl->addWidget(scribble);
  bl->addWidget(words);
  buttons_->hide();
}

void PictureOverlay::set(const store::ImageInfo& info, QSize box, bool busy) {
  // An empty id means that nothing was set yet. After that, info_ is replaced only when the
  // modification stamp differs, so the words are compared on their own below.
  if (info.modified != info_.modified || info_.id.empty()) {
    info_ = info;
    update();
  }
  resize(box);
  if (info.words != shown_words_) {
    shown_words_ = info.words;
    auto* layout = static_cast<QHBoxLayout*>(words_->layout());
    // takeAt gives up the layout item but doesn't delete its widget, so both are deleted here.
    while (auto* item = layout->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const auto& w : shown_words_) {
      auto* chip = new QLabel(q(fmt::format("#{}", w)), words_);
      chip->setTextFormat(Qt::PlainText);
      const QString look = "color: #ffffff; font-size: 12px; background: rgba(0,0,0,153); padding: 1px 7px;";
      // Styled once without the radius, so that sizeHint counts the font and the padding. A height
      // of 23 then gives a radius of 11.
      chip->setStyleSheet(look);
      // A pill: half its height as radius (a style sheet drops a radius larger than that).
      const int h = chip->sizeHint().height();
      chip->setFixedHeight(h);
      chip->setStyleSheet(look + QString(" border-radius: %1px;").arg(h / 2));
      layout->addWidget(chip);
    }
    words_->setVisible(!shown_words_.empty());
  }
  if (busy_shown_ != static_cast<int>(busy)) {
    busy_shown_ = busy;
    busy_ = busy;
    auto* layout = static_cast<QHBoxLayout*>(buttons_->layout());
    if (ai_) {
      layout->removeWidget(ai_);
      // Deleted later rather than at once, as the click handler of this very button may still be
      // running when set() is called.
      ai_->deleteLater();
    }
    const std::string id = id_;
    // The button's callback may outlive the photos state; the weak pointer turns null then and the
    // click does nothing.
    QPointer<photos::PhotosState> weak(&photos_);
    ai_ = photos::ai_words_button(
        q(fmt::format("ia-{}", id_)), busy,
        [weak, id] {
          if (weak) weak->describe_photo(id);
        },
        buttons_);
    // Place 1 is right after Scribble. The old button had to leave the layout first for this to
    // hold.
    layout->insertWidget(1, ai_);
  }
  buttons_->setVisible(busy_ || hovered_);
  // Needed even after resize(), which sends no resize event when the size is unchanged, while the
  // words or buttons may have a new width.
  place_rows();
  update();
}

void PictureOverlay::place_rows() {
  // Words sit at the bottom left and buttons at the top right, 8 px from the edges. In a 520 px
  // wide picture, a 200 px row of buttons goes to x = 312. adjustSize comes before each move,
  // because the position depends on the row's size.
  words_->adjustSize();
  words_->move(8, height() - 8 - words_->height());
  buttons_->adjustSize();
  buttons_->move(width() - 8 - buttons_->width(), 8);
}

void PictureOverlay::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place_rows();
}

void PictureOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 10, 10);
  p.setClipPath(clip);
  p.fillRect(rect(), ground::theme::color(4));
  // Before the first set() only the background is drawn.
  if (info_.id.empty()) return;
  const QPixmap scaled = copies_.fitted(info_, size(), devicePixelRatioF(), ground::Fit::Fill, ground::Need::Shown);
  if (!scaled.isNull()) {
    last_ = scaled;
    p.drawPixmap(0, 0, scaled);
  } else if (!last_.isNull()) {
    // A newer file of this picture is being decoded: the older one stays until it is there.
    p.drawPixmap(rect(), last_);
  } else if (const ground::SmallCopy small = copies_.small(info_, ground::Need::Shown, false); !small.image.isNull()) {
    // The small copy kept from an earlier showing stands in meanwhile.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), small.image);
  }
}

void PictureOverlay::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  hovered_ = true;
  buttons_->show();
  place_rows();
}

void PictureOverlay::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  hovered_ = false;
  // While the AI is at work the buttons stay, hovered or not.
  buttons_->setVisible(busy_);
}

void PictureOverlay::mouseReleaseEvent(QMouseEvent* e) {
  // Qt sends the release to the widget that was pressed, even if the pointer has left it, so
  // dragging off the picture before letting go cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) photos_.open_photo(id_);
}

// ---- Masked secret

SecretPill::SecretPill(ground::Session& session, notes::SuggestionsState& suggestions, QWidget* parent)
    : QWidget(parent), session_(session), suggestions_(suggestions) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void SecretPill::set(std::size_t number, const std::string& value, const std::string& fingerprint, bool masked) {
  setObjectName(q(fmt::format("secret-{}", number)));
  value_ = value;
  fingerprint_ = fingerprint;
  // A new value or fingerprint alone needs no repaint: the drawing depends only on the size, the
  // phase and masked_.
  if (masked != masked_) {
    masked_ = masked;
    update();
  }
}

void SecretPill::set_phase(float t) {
  // The phase is stored even while the value shows, so a pill masked again resumes at the current
  // phase. Only a masked pill is worth repainting.
  phase_ = t;
  if (masked_) update();
}

void SecretPill::paintEvent(QPaintEvent*) {
  if (!masked_) return;  // transparent: the value shows through
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  QPainterPath clip;
  clip.addRoundedRect(r, r.height() / 2, r.height() / 2);
  // Cuts off spots and glows that drift past the pill's rounded ends.
  p.setClipPath(clip);
  p.fillRect(r, ground::theme::color(5));
  p.setPen(Qt::NoPen);
  for (const auto& spot :
       notes::inlines::blur_spots(static_cast<float>(r.width()), static_cast<float>(r.height()), phase_)) {
    const QRectF box(spot.box.x, spot.box.y, spot.box.w, spot.box.h);
    // A soft glow: rings that fade outwards (blur 8, spread 1), then the spot itself.
    for (int k = 4; k >= 1; --k) {
      // Each ring has only 18% of the spot's opacity, and they pile up towards the middle: the box
      // grows by 7 px a side at k = 4 and by 2.5 px at k = 1, so the outer edge gets one layer and
      // the centre all four.
      QColor c = QColor::fromHslF(0, 0, 0.85, spot.alpha * 0.18f);
      p.setBrush(c);
      const qreal grow = 1 + k * 1.5;
      const QRectF g = box.adjusted(-grow, -grow, grow, grow);
      p.drawRoundedRect(g, g.height() / 2, g.height() / 2);
    }
    p.setBrush(QColor::fromHslF(0, 0, 0.85, spot.alpha));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
}

void SecretPill::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  hovered_ = true;
  // The pill doesn't unmask itself here. It reports its fingerprint as revealed and notifies the
  // session; masked_ changes when set() is next called with the new state. leaveEvent does the
  // reverse.
  suggestions_.reveal_secret(fingerprint_);
  session_.notify();
}

void SecretPill::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  hovered_ = false;
  suggestions_.conceal_secret(fingerprint_);
  session_.notify();
}

void SecretPill::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Hiding ends the hover too. Only the flag is cleared: the fingerprint is not concealed here.
  hovered_ = false;
}

void SecretPill::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  // Copies the value whether it is masked or showing. The message gets the label of the kind, not
  // the value.
  session_.copy_with_toast(value_, notes::inlines::kind_label(secrets::CredentialKind::Secret), ground::Copied::Secret);
}

// ---- Copy chip

CopyChip::CopyChip(ground::Session& session, QWidget* parent) : QFrame(parent), session_(session) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_Hover);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(11, 0, 11, 0);
  row->setSpacing(5);
  icon_ = new QLabel(this);
  icon_->setPixmap(ground::theme::icon("copy", 12, ground::theme::color(14), devicePixelRatioF()));
  label_ = new QLabel(this);
  label_->setStyleSheet("color: #c7c7cc; font-size: 12px; background: transparent;");
  row->addWidget(icon_);
  row->addWidget(label_);
}

void CopyChip::set(std::size_t number, const std::string& value, secrets::CredentialKind kind, int height) {
  const QString id = q(fmt::format("copier-{}", number));
  // The name is also the style sheet's selector, so the sheet is set again only when the number
  // changes, which spares Qt restyling the chip at every call. A height of 22 gives a radius of
  // 11.
  if (objectName() != id) {
    setObjectName(id);
    setStyleSheet(QString("QFrame#%1 { background: #2c2c2e; border-radius: %2px; }"
                          "QFrame#%1:hover { background: #3a3a3c; }")
                      .arg(id)
                      .arg(height / 2));
  }
  value_ = value;
  kind_ = kind;
  label_->setText(q(i18n::tr("Copier", "Copy")));
  setFixedHeight(height);
  // Comes after the text and the height, so that the width fits the label in the current language.
  adjustSize();
}

void CopyChip::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  session_.copy_with_toast(value_, notes::inlines::kind_label(kind_), ground::Copied::Plain);
}

// ---- Split divider

SplitDivider::SplitDivider(QWidget* parent) : QWidget(parent) {
  setObjectName("separation");
  // The divider only shows where a split is: the mouse acts on whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  scissors_ = ground::theme::icon("scissors", 14, rgb(0xf08a6c), 2.0);
}

void SplitDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Centres the 14 px icon: at a height of 16 its top is at 1.
  p.drawPixmap(QPointF(0, (height() - 14) / 2.0), scissors_);
  // One pen with a dash pattern: 8 px dashes, 5 px gaps, 2 px thick.
  QPen pen(rgb(0xf08a6c), 2, Qt::CustomDashLine, Qt::FlatCap);
  pen.setDashPattern({4.0, 2.5});  // in units of the pen's width
  p.setPen(pen);
  // At a height of 16 this is 8, so placing the widget's top 8 px above the wanted middle puts the
  // line exactly on it. The line starts at x = 20, leaving 6 px after the scissors.
  const qreal y = height() / 2.0;
  p.drawLine(QPointF(20, y), QPointF(width(), y));
}

}  // namespace ui::notes
