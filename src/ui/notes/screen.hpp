#pragma once
// The Notes screen: the list pane beside the editor pane (or, in the narrow layout, one of the
// two), drawn from the main view whenever it changes.
class QWidget;

namespace ui::app {
class Moravel;
}

namespace ui {

// The screen's widget, placed by the root layout in its card; it lives as long as its parent.
QWidget* make_notes_screen(app::Moravel& app, QWidget* parent);

}  // namespace ui
