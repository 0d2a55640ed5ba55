/*
 * Lets the user ask for words that describe a photo, and adds the answer to that photo's words. A
 * click leads to describe_photo, which enters the job's name in a shared set, gathers plain values
 * and starts the work; photo_described later removes the name and stores the words or shows a
 * message. That set is what describing() reads and what stops a second request for the same photo.
 * The button knows nothing of jobs: it draws the busy state it is given and pulses its icon
 * meanwhile.
 */
#include "ui/photos/ai_words.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

#include "base/fsutil.hpp"
#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "ui/photos/logic.hpp"
#include "ui/photos/state.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/theme.hpp"

namespace ui::photos {

// Swings between 0.35 and 1: t = 0 gives 0.675, t = 0.25 gives 1 and t = 0.75 gives 0.35. The
// value at t = 1 equals that at t = 0, so the looping animation has no jump.
double pulse_opacity(double t) { return 0.35 + 0.65 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * t)); }

QColor hover_dark() { return QColor::fromHslF(0, 0, 0.26, 0.9); }

AiWordsButton::AiWordsButton(const QString& id, bool busy, std::function<void()> on_click, QWidget* parent)
    : QWidget(parent), on_click_(std::move(on_click)) {
  setObjectName(id);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(9, 3, 9, 3);
  row->setSpacing(5);
  icon_ = new QLabel;
  icon_->setPixmap(ground::theme::icon("moravel-etincelles", 13, Qt::white, 2.0));
  icon_->setFixedSize(13, 13);
  label_ = new QLabel;
  label_->setTextFormat(Qt::PlainText);
  label_->setStyleSheet("color: white; font-size: 12px; background: transparent;");
  row->addWidget(icon_);
  row->addWidget(label_);
  busy_ = !busy;  // so that set_busy draws the first state
  set_busy(busy);
}

void AiWordsButton::set_busy(bool busy) {
  // Without this return, a repeated call with true would start a second animation beside the
  // first.
  if (busy == busy_) return;
  busy_ = busy;
  using i18n::tr;
  label_->setText(q(busy ? tr("Claude regarde…", "Claude is looking…") : tr("Mots par Claude", "Words by Claude")));
  if (busy) {
    // The icon takes ownership of the effect when it is set on it, so the effect is not deleted by
    // hand.
    pulse_ = new QGraphicsOpacityEffect(icon_);
    pulse_->setOpacity(pulse_opacity(0));
    icon_->setGraphicsEffect(pulse_);
    anim_ = new QVariantAnimation(this);
    anim_->setObjectName("photo-ia-anim");
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(900);
    anim_->setLoopCount(-1);
    anim_->setEasingCurve(QEasingCurve::Linear);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      // The animation is deleted later, from the event loop, and may still report a value after
      // the button has left the busy state; pulse_ is null by then.
      if (pulse_) pulse_->setOpacity(pulse_opacity(v.toDouble()));
    });
    anim_->start();
  } else {
    if (anim_) anim_->deleteLater();
    anim_ = nullptr;
    icon_->setGraphicsEffect(nullptr);  // deletes the effect
    pulse_ = nullptr;
  }
  setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void AiWordsButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // A busy button has no click: the job of this picture already runs.
  if (!busy_ && on_click_) on_click_();
}

void AiWordsButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void AiWordsButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void AiWordsButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Moved in by half a pixel so that the outline, 1 wide and centred on the path, stays inside the
  // widget instead of being cut at its edge. A radius of half the height makes the ends round.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = r.height() / 2;
  p.setPen(QPen(QColor::fromHslF(0, 0, 1, 0.3), 1));
  p.setBrush(hovered_ ? hover_dark() : QColor::fromHslF(0, 0, 0.16, 0.85));
  p.drawRoundedRect(r, radius, radius);
}

AiWordsButton* ai_words_button(const QString& id, bool busy, std::function<void()> on_click, QWidget* parent) {
  return new AiWordsButton(id, busy, std::move(on_click), parent);
}

Result<std::vector<std::string>> describe_photo_task(const std::string& key, const std::string& path,
                                                     const std::string& title, const std::string& lang,
                                                     const remember::Endpoint& endpoint) {
  TRY(bytes, fsutil::read_file(path));
  return remember::describe_image(key, bytes, title, lang, endpoint);
}

void describe_photo_job(PhotosState& view, std::string key, std::string job, std::string path, std::string title,
                        std::string image_id, std::string lang) {
  // The first function gets its values by move or copy and holds no view; the endpoint is read
  // here, before the work starts. The second one has the view and hands it the result.
  ground::run_on_worker(
      &view, view.ai_requests(),
      [key = std::move(key), path = std::move(path), title = std::move(title), lang = std::move(lang),
       endpoint = view.ai_endpoint()] { return describe_photo_task(key, path, title, lang, endpoint); },
      [view = &view, job = std::move(job), image_id = std::move(image_id)](Result<std::vector<std::string>> words) {
        view->photo_described(job, image_id, words);
      });
}

bool PhotosState::describing(const std::string& image_id) const {
  return host_.ai_jobs().contains(photos::photo_job_name(image_id));
}

void PhotosState::describe_photo(const std::string& image_id) {
  using i18n::tr;
  auto& store = session_.store;
  auto key = remember::ai_key(store);
  if (!key) {
    session_.toast(tr("Ajoute ta clé API Claude dans Réglages", "Add your Claude API key in Settings"));
    session_.notify();
    return;
  }
  std::string job = photos::photo_job_name(image_id);
  // The insertion is both the test and the claim: it fails when this photo's job is already in the
  // set, and the call ends there. Other photos have other names and can run at the same time.
  if (!host_.ai_jobs().insert(job).second) return;
  std::string path = store.image_original_path(image_id).string();
  // The title leaves the machine: it is made from the masked body when the note has none of its own.
  std::string title;
  // A failed read, an unknown image or a note that is not in the mirror leaves the title empty,
  // and the request is still made.
  if (auto info = store.image(image_id); info && *info) {
    for (const auto& note : session_.mirror.notes())
      if (note.id == (*info)->note_id) {
        title = remember::masked_title(note);
        break;
      }
  }
  std::string lang = i18n::is_english() ? "en" : "fr";
  // Comes after the job's name is in the set, so that a view redrawn by it finds describing()
  // true.
  session_.notify();
  describe_photo_job(*this, std::move(*key), std::move(job), std::move(path), std::move(title), image_id,
                     std::move(lang));
}

void PhotosState::photo_described(const std::string& job, const std::string& image_id,
                                  const Result<std::vector<std::string>>& result) {
  using i18n::tr;
  auto& store = session_.store;
  // Done first, whatever the outcome: a name left in the set would keep describing() true and make
  // describe_photo return early for this photo.
  host_.ai_jobs().erase(job);
  if (!result) {
    session_.toast(result.error().message());
  } else if (result->empty()) {
    session_.toast(tr("Claude n'a rien trouvé à dire", "Claude found nothing to add"));
  } else if (auto info = store.image(image_id); info && *info) {
    // The photo's words are read again now, not when the job began, so words added meanwhile are
    // kept and the new ones go after them. If the image no longer exists, nothing is written.
    std::vector<std::string> words = (*info)->words;
    words.insert(words.end(), result->begin(), result->end());
    (void)store.set_image_words(image_id, words);
    session_.reload();
    session_.wrote();
  }
  session_.notify();
}

}  // namespace ui::photos
