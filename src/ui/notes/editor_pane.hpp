#pragma once
// The editor pane of the Notes screen: with an open note, the header line (folder, last change,
// pin and trash buttons, the move-to-trash question), the title input and the body editor;
// the suggestion banners ("place-bandeaux"), in the narrow layout the note/tasks toggle
// ("place-bascule"), the body with the inline overlays over it ("place-calques") and the note's
// task section ("place-taches"); otherwise an empty state with a "new note" button. A place is
// kept for the remembering panel with its button ("place-memoire").
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ui::inline ground {
class Session;
}
namespace ui::ai {
class MemoryLayer;
}
namespace ui::notes {
class EditingState;
}

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace ui::notes {

class BannerStrip;
class InlineLayer;
class TaskSection;
struct NotesStates;

class EditorPane : public QWidget {
 public:
  explicit EditorPane(const NotesStates& states, QWidget* parent = nullptr);
  // Draws from the session: empty state or the open note's header; queues the spacer
  // normalisation when the body area's width changed since the last draw.
  void refresh();
  // The remembering panel lies in `holder` (the screen that holds the pane), so that it may
  // reach over what lies left of the pane when the pane is narrower than it.
  void let_memory_lie_in(QWidget* holder);

 private:
  // Shows the header's folder and date only where they fit beside its buttons (the date under the
  // folder where the two do not fit on one line), and the move-to-trash question in the header
  // row where it fits there, else on a line under it.
  void fit_header();
  // The open note's task section, made again when a task line or the day changed.
  void refresh_tasks();
  enum class Asking { InRow, Under, Stacked };
  void place_question(Asking where);
  ground::Session& session_;
  notes::EditingState& editing_;
  QStackedLayout* pages_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLabel* empty_text_ = nullptr;
  QPushButton* empty_new_ = nullptr;
  QWidget* header_ = nullptr;
  QLabel* folder_icon_ = nullptr;
  QLabel* folder_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* changed_ = nullptr;
  QWidget* labels_ = nullptr;  // the folder and the last change, on one line or two
  bool two_lines_ = false;
  QLabel* question_ = nullptr;
  QToolButton* pin_ = nullptr;
  QToolButton* trash_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  QWidget* reserve_ = nullptr;
  QWidget* asking_ = nullptr;  // the question with its buttons
  Asking asking_where_ = Asking::Stacked;
  int asking_top_ = -1;
  int pinned_shown_ = -1;
  ai::MemoryLayer* memory_ = nullptr;
  BannerStrip* banners_ = nullptr;
  QWidget* toggle_ = nullptr;
  QPushButton* toggle_note_ = nullptr;
  QPushButton* toggle_tasks_ = nullptr;
  QWidget* body_area_ = nullptr;
  TaskSection* tasks_ = nullptr;
  InlineLayer* layer_ = nullptr;
  // The task section of the text last seen; recomputed only after a change of the body, another
  // note, language or day.
  bool tasks_stale_ = true;
  std::string tasks_key_;
  bool has_tasks_ = false;
  std::string toggle_label_;
  std::map<std::string, std::optional<std::string>> dues_;  // task text -> due, for tasks_key_
  // The body the section was made of; for the editor's own text, its generation and counts
  // of line feeds and brackets instead.
  std::shared_ptr<const std::string> tasks_body_;
  uint64_t tasks_generation_ = 0;
  std::size_t tasks_feeds_ = 0, tasks_brackets_ = 0;
};

}  // namespace ui::notes
