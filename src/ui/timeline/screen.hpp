#pragma once
// The Timeline screen ("temps"): every live note, newest first, under month headers, each as a
// card with its day written above the first note of each day. Wide: the month index ("mois") on
// the right. Narrow: the drag slider ("glissiere") with its ticks, thumb and month bubble.
class QWidget;

namespace ui::app {
class Moravel;
}

namespace ui {

QWidget* make_timeline_screen(app::Moravel& app, QWidget* parent = nullptr);

}  // namespace ui
