#pragma once
// The one dark look: the palette, the application-wide font and Qt palette, the icons by name
// (recoloured SVGs) and the application icon images.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <array>
#include <memory>
#include <string_view>

class QApplication;

namespace ui::inline ground::theme {

// Twenty colours, built once and read-only afterwards; entries as the screens name them.
const std::array<QColor, 20>& palette();
// One palette entry (index 0..19).
QColor color(std::size_t index);

inline constexpr int kFontSize = 15;
inline constexpr int kRadius = 10;
// The font families asked for, in order: the text fonts, the system's sans-serif, then the colour
// emoji font for the emoji of the labels.
QStringList font_families();

// Sets the application's font (15 px, the families above), its Qt palette from the colours above
// and the shared style sheet. `force` re-applies the style to every widget already shown.
void apply_theme(QApplication& app, bool force = false);

// The named icon ("moravel-etincelles" or a Lucide name such as "pencil") drawn at `size`
// logical px in `color`, sharp at the device pixel ratio; an empty pixmap for an unknown name.
QPixmap icon(std::string_view name, int size, const QColor& color, qreal device_ratio = 1.0);
// The SVG text behind a name; empty when no such icon exists.
QByteArray icon_svg(std::string_view name);

}  // namespace ui::inline ground::theme

class QIcon;

namespace ui::inline ground {

// The application icon of the white or dark set at `size` px: the PNG of that size, or the
// 512 px one for any other size, decoded once and cached under (white, size).
std::shared_ptr<const QImage> app_icon(bool white, int size);
// The window's icon: the set's every size from 16 to 512 px.
QIcon app_window_icon(bool white);

}  // namespace ui::inline ground
