#pragma once
// The Tasks screen ("taches"): the task lines of every live note grouped by note, the filter
// chips, the progress bar, the new-task input and the list ("toutes-taches"). Only the rows in
// view (plus 600 px) are built.
class QWidget;

namespace ui::app {
class Moravel;
}

namespace ui {

QWidget* make_tasks_screen(app::Moravel& app, QWidget* parent = nullptr);

}  // namespace ui
