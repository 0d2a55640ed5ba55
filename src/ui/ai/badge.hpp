#pragma once
// The due badge: a pill with the due text's label ("📅 demain 17 h"), red when overdue, in the
// quiet accent otherwise. Drawn by the Tasks screen, the due view, the remembering panel and the
// editor's task list.
#include <QFont>
#include <QRectF>
#include <QSizeF>

#include <string_view>

#include "base/timeutil.hpp"
#include "ui/ai/logic.hpp"

class QPainter;
class QWidget;

namespace ui::ai {

// The badge widget for a due text at (today, now), in the current language; nullptr when the
// due text does not parse. The caller owns (or parents) the widget.
QWidget* due_badge(std::string_view due, timeutil::Date today, const timeutil::LocalTime& now,
                   QWidget* parent = nullptr);

// For rows that paint themselves: the badge's font, size and drawing.
QFont badge_font(const QFont& base);
QSizeF badge_size(const QFont& base, const BadgeLook& look);
// Draws the badge with its top-left corner at rect's origin (rect's size from badge_size).
void paint_badge(QPainter& p, const QRectF& rect, const QFont& base, const BadgeLook& look);

}  // namespace ui::ai
