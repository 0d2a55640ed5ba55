#pragma once
// The Tasks screen ("taches"): the task lines of every live note grouped by note, the filter
// chips, the progress bar, the new-task input and the list ("toutes-taches"). Only the rows in
// view (plus 600 px) are built.
class QWidget;

namespace ui::inline ground {
class Session;
}
namespace ui::notes {
class EditingState;
}

namespace ui::tasks {

// Draws from the session's mirror and task filter; a click opens a note or writes its task lines
// through the editing road.
QWidget* make_tasks_screen(ground::Session& session, notes::EditingState& editing, QWidget* parent = nullptr);

}  // namespace ui::tasks
