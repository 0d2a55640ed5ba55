#pragma once
// The remembering panel and its sparkle button, drawn in a layer at the top right of the note
// editor ("place-memoire"): the 46 px button ("contexte-bouton") in its pop-in wrapper
// ("pop-{note id}"), busy ("contexte-occupe"), new points ("contexte-halo", "contexte-brille") or
// still; and under it, while open, the 460 px panel ("contexte-boite") listing the visible points
// with their kind, due badge and the "Fait" / "Plus tard" buttons.
#include <QPixmap>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

#include "store/point.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace ui::inline ground {
class Session;
}

namespace ui::ai {

// The sparkle icon ("moravel-etincelles", white, 22 px) centred in a box, at an opacity.
QWidget* sparkle_icon(double opacity, QWidget* parent = nullptr);
// A small pill: icon at 15 px (#8E8E93), 12 px label, hover fill. The caller connects clicked.
QPushButton* point_action_button(const QString& id, std::string_view icon, const QString& label,
                                 QWidget* parent = nullptr);
// The pop-in size factor at t in 0..1 (grows to 125 %, shrinks to 95 %, settles at 100 %).
double pop_scale(double t);

class SparkleButton;
class AiState;

class MemoryLayer : public QWidget {
 public:
  // A layer placed 18 px from the top and right edges of `page`.
  MemoryLayer(ground::Session& session, AiState& ai, QWidget* page);
  // Draws from the session and the assistant's state: the button and the panel of the open note.
  void refresh();
  // Whether the button is drawn (the editor keeps room for it in its header).
  bool button_shown() const { return button_shown_; }
  // How far down the page the button reaches, from the page's top edge.
  static int button_reach();
  // Lies in `holder`, an ancestor of the page wider than it: the button stays at the page's
  // corner, and a panel wider than the page reaches left over what lies beside it.
  void lie_in(QWidget* holder);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  // While the button glows (the panel closed, the title beneath not being typed in), the layer
  // is drawn from a kept picture of what lies beneath it and counts as opaque: each frame of the
  // glow then repaints the button alone, not the editor under it. The picture is dropped at each
  // refresh and after anything beneath was drawn anew, and taken again at the next step.
  // Whether the layer is drawn from its picture.
  bool keep_backdrop();
  void drop_backdrop();
  void fill_panel(const std::string& id, const std::vector<store::Point>& points, bool failed);

  ground::Session& session_;
  AiState& ai_;
  QWidget* page_;
  QWidget* pop_ = nullptr;
  SparkleButton* button_ = nullptr;
  QWidget* panel_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QLabel* heading_ = nullptr;
  QVariantAnimation* pop_anim_ = nullptr;
  std::string drawn_for_;    // note id of the button last drawn ("" when none)
  std::string panel_state_;  // what the panel's rows were built from
  std::string signature_;
  bool button_shown_ = false;
  struct Place {
    QPoint at;  // in the window
    QSize size, window;
    qreal dpr = 0;
    bool operator==(const Place&) const = default;
  };
  QPixmap backdrop_;  // what lies beneath the layer at backdrop_place_, while it counts as opaque
  Place backdrop_place_;
  bool frame_asked_ = false;  // the next paint draws a step of the glow alone
};

}  // namespace ui::ai
