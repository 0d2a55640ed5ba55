#pragma once
// Small conversions from the core's types to Qt's, shared by the widgets.
#include <QColor>
#include <QString>

#include <cstdint>
#include <string_view>

namespace ui::inline ground {
// UTF-8 text as a QString (ill-formed bytes become U+FFFD).
inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// A 0xRRGGBB colour.
inline QColor rgb(uint32_t c) { return QColor::fromRgb(c); }
}  // namespace ui::inline ground
