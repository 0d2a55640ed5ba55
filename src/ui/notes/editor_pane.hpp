#pragma once
// The editor pane of the Notes screen: with an open note, the header line (folder, last change,
// pin and trash buttons, the move-to-trash question), the title input and the body editor;
// otherwise an empty state with a "new note" button. Places are kept, empty for now, for the
// suggestion banners ("place-bandeaux"), the narrow note/tasks toggle ("place-bascule"), the
// note's task section ("place-taches"), the inline overlays over the body ("place-calques") and
// the remembering panel with its button ("place-memoire").
#include <QWidget>

namespace ui::app {
class Moravel;
}  // namespace ui::app

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace ui {
namespace ai {
class MemoryLayer;
}

class EditorPane : public QWidget {
 public:
  explicit EditorPane(app::Moravel& view, QWidget* parent = nullptr);
  // Draws from the view: empty state or the open note's header; queues the spacer
  // normalisation when the body area's width changed since the last draw.
  void refresh();

 private:
  app::Moravel& view_;
  QStackedLayout* pages_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLabel* empty_text_ = nullptr;
  QPushButton* empty_new_ = nullptr;
  QWidget* header_ = nullptr;
  QLabel* folder_icon_ = nullptr;
  QLabel* folder_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* changed_ = nullptr;
  QLabel* question_ = nullptr;
  QToolButton* pin_ = nullptr;
  QToolButton* trash_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  QWidget* reserve_ = nullptr;
  int pinned_shown_ = -1;
  ai::MemoryLayer* memory_ = nullptr;
};

}  // namespace ui
