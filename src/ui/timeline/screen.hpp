#pragma once
// The Timeline screen ("temps"): every live note, newest first, under month headers, each as a
// card with its day written above the first note of each day. Wide: the month index ("mois") on
// the right. Narrow: the drag slider ("glissiere") with its ticks, thumb and month bubble.
class QWidget;

namespace ui::inline ground {
class Session;
}
namespace ui::timeline {
class TimelineState;
}

namespace ui::timeline {

// Draws from the session's mirror and pictures, and keeps its rows and scroll place in `timeline`.
QWidget* make_timeline_screen(ground::Session& session, timeline::TimelineState& timeline, QWidget* parent = nullptr);

}  // namespace ui::timeline
