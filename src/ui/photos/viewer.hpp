#pragma once
// The photo viewer: one picture large over the whole window, with a side panel (date, note,
// Scribble, search words), and the placing of the overlays (viewer, scribble editor) over the
// window's root widget.
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace ui::inline ground {
class Session;
}
namespace ui::scribble {
class ScribbleState;
}

namespace ui::photos {

class AiWordsButton;
class FlowLayout;
class PictureArea;
class PhotosState;

class PhotoViewer : public QWidget {
 public:
  // Draws the Photos state's picture from the session's mirror and pictures; its Scribble button
  // opens the scribble editor.
  PhotoViewer(ground::Session& session, PhotosState& photos, scribble::ScribbleState& scribble, QWidget* parent);
  // Shown with the viewed picture, or hidden when there is none to draw.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void set_words(const std::string& image_id, const std::vector<std::string>& words);

  ground::Session& session_;
  PhotosState& photos_;
  scribble::ScribbleState& scribble_;
  PictureArea* picture_ = nullptr;
  QLabel* date_ = nullptr;
  QWidget* note_ = nullptr;
  QLabel* note_title_ = nullptr;
  AiWordsButton* ai_ = nullptr;
  QWidget* chips_ = nullptr;
  FlowLayout* chip_flow_ = nullptr;
  std::optional<std::string> note_id_;
  std::string shown_id_;
  std::optional<std::vector<std::string>> shown_words_;
};

// Puts the viewer and the open scribble editor over `root` (the editor above the viewer), keeps
// them the root's size and redraws them whenever the session changes.
void install_overlays(QWidget* root, ground::Session& session, PhotosState& photos, scribble::ScribbleState& scribble);

}  // namespace ui::photos
