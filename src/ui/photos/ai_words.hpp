#pragma once
// Search words proposed by the AI for a picture: the "Words by Claude" pill shared by the viewer
// and the pictures inside a note's text, and the job that asks the AI provider on a worker thread.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "remember/remember.hpp"

class QLabel;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace ui::photos {

class PhotosState;

// The pill: sparkles and "Mots par Claude" / "Words by Claude"; while busy "Claude regarde…" /
// "Claude is looking…" with a pulsing icon, and a click does nothing.
class AiWordsButton : public QWidget {
 public:
  AiWordsButton(const QString& id, bool busy, std::function<void()> on_click, QWidget* parent = nullptr);
  // Shows the busy or the ordinary state (callers pass whether the picture's job runs).
  void set_busy(bool busy);
  bool busy() const { return busy_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool busy_ = false;
  bool hovered_ = false;
  std::function<void()> on_click_;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
  QGraphicsOpacityEffect* pulse_ = nullptr;
  QVariantAnimation* anim_ = nullptr;
};

// The button with that objectName ("photo-ia" in the viewer, "ia-{id}" on a picture in a note);
// `on_click` runs on a click while not busy (callers pass `describe_photo` of the picture).
AiWordsButton* ai_words_button(const QString& id, bool busy, std::function<void()> on_click, QWidget* parent = nullptr);

// The opacity of the busy icon at progress t (0..1) of its 0.9 s cycle:
// 0.35 + 0.65 x (0.5 + 0.5 x sin(2 pi t)).
double pulse_opacity(double t);
// The background of the pill while hovered: hsla(0, 0, 0.26, 0.9).
QColor hover_dark();

// The worker's part: reads the base picture file and asks the AI provider for words. Touches no
// store and no widget; any thread.
Result<std::vector<std::string>> describe_photo_task(const std::string& key, const std::string& path,
                                                     const std::string& title, const std::string& lang,
                                                     const remember::Endpoint& endpoint = remember::default_endpoint());

// Runs `describe_photo_task` on the lane of AI requests with these copied values and hands its result to
// `PhotosState::photo_described` on the UI thread, when that state still exists.
void describe_photo_job(PhotosState& view, std::string key, std::string job, std::string path, std::string title,
                        std::string image_id, std::string lang);

}  // namespace ui::photos
