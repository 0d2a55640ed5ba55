#pragma once
// The open note's task list in the editor ("taches-note"): the count line, one clickable row per
// task line with its box and, for an open task, its due badge, and "Tout marquer fait" when two
// or more are open; and the narrow layout's Note / Tasks toggle.
#include <QWidget>

#include <cstddef>
#include <string>

#include "base/timeutil.hpp"
#include "ui/notes/tasks.hpp"
#include "ui/ground/list_body.hpp"

namespace ui::inline ground {
class Session;
}
namespace ui::notes {
class EditingState;
}

class QPushButton;

namespace ui::notes {

// A virtualised list ("place-taches", its content "taches-note"): only the rows in view and about
// it are widgets, so a note of thousands of task lines costs what is shown, and another line
// added or ticked updates that row alone.
class TaskSection : public ground::ListBody {
 public:
  TaskSection(ground::Session& session, notes::EditingState& editing, QWidget* parent = nullptr);
  // Shows the section: the rows in view that changed are updated, the others left as they are.
  void set(note_tasks::Section section);
  // The height of every row together: what the section takes when nothing scrolls.
  int content_height();

 private:
  enum Kind : std::size_t { kTask = 0, kCount = 1, kMarkAll = 2 };
  std::size_t rows() const;
  Kind kind_of(std::size_t i) const;
  // A row's height, measured once on widgets of each kind (every task row is as high, a due badge
  // or not).
  int row_height(std::size_t i);
  void measure_rows();

  ground::Session& session_;
  notes::EditingState& editing_;
  note_tasks::Section shown_;
  std::string note_;
  int task_h_ = 0, count_h_ = 0, mark_all_h_ = 0;
  // The day and time the rows of one layout are drawn against.
  timeutil::Date today_{};
  timeutil::LocalTime now_{};
};

// A button of the narrow toggle: rounded 8, icon 15 px and a 13 px label, #3a3a3c when selected.
QPushButton* editor_header_button(const QString& id, std::string_view icon, const QString& label, bool selected,
                                  QWidget* parent = nullptr);
// Restyles a toggle button for its selected state and label.
void set_header_button(QPushButton* button, std::string_view icon, const QString& label, bool selected);

}  // namespace ui::notes
