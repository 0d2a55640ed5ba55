#pragma once
// The Timeline screen ("temps"): every live note, newest first, under month headers, each as a
// card with its day written above the first note of each day. Wide: the month index ("mois") on
// the right. Narrow: the drag slider ("glissiere") with its ticks, thumb and month bubble.
class QWidget;

namespace ui::app {
class Session;
class TimelineState;
}

namespace ui {

// Draws from the session's mirror and pictures, and keeps its rows and scroll place in `timeline`.
QWidget* make_timeline_screen(app::Session& session, app::TimelineState& timeline, QWidget* parent = nullptr);

}  // namespace ui
