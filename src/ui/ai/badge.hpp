#pragma once
// The due badge: a pill with the due text's label, red when overdue.
#include <string_view>

#include "base/timeutil.hpp"

class QWidget;

namespace ui::ai {

// The badge widget for a due text at (today, now), in the current language; nullptr when the
// due text does not parse. The caller owns (or parents) the widget.
QWidget* due_badge(std::string_view due, timeutil::Date today, const timeutil::LocalTime& now,
                   QWidget* parent = nullptr);

}  // namespace ui::ai
