/*
 * Builds the colour table once and derives the rest of the look from it: the Qt palette, the style
 * sheet and the single colours handed out. An icon's name leads to SVG text in the Qt resources,
 * which is recoloured, drawn and cached as a pixmap. The application icon comes instead from
 * ready-made PNGs, cached as images. Both caches live in function statics without eviction; the
 * image cache has a lock, while the pixmap cache has none and belongs to the GUI thread.
 */
#include "ui/ground/theme.hpp"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QWidget>

#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace ui::inline ground::theme {

const std::array<QColor, 20>& palette() {
  static const std::array<QColor, 20> colours = [] {
    constexpr std::array<unsigned, 20> rgb = {0x1C1C1E, 0x1C1C1E, 0x252527, 0x000000, 0x2C2C2E, 0x333336, 0x3A3A3C,
                                              0x2E2E30, 0x333335, 0x2C2C2E, 0xFFFFFF, 0xC7C7CC, 0x8E8E93, 0xA0A0A5,
                                              0xA0A0A5, 0x2F6BFF, 0xF08A6C, 0xFF453A, 0x30D158, 0xFF9F0A};
    std::array<QColor, 20> out;
    // fromRgb ignores the top byte and gives an opaque colour, so 0x2F6BFF needs no alpha digits.
    // The table holds HSL colours, which color() turns back into RGB.
    for (std::size_t i = 0; i < rgb.size(); ++i) out[i] = QColor::fromRgb(rgb[i]).toHsl();
    return out;
  }();
  return colours;
}

// at() checks the index, so 20 or more throws std::out_of_range instead of reading past the table.
QColor color(std::size_t index) { return palette().at(index).toRgb(); }

// The colour emoji font (fonts-noto-color-emoji) last: the text fonts have no emoji, and it is
// named so that an emoji never falls to a font that has only a box or a plain outline for it.
QStringList font_families() { return {"Adwaita Sans", "Inter", "Cantarell", "sans-serif", "Noto Color Emoji"}; }

namespace {

// Alpha comes first, as Qt style sheets read eight digits: the selection colour (47, 107, 255, 89)
// becomes #592f6bff.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QString style_sheet() {
  const auto& p = palette();
  // Placeholders follow the order of the arguments at the end, not the palette's: %1 is p[10], %4
  // the translucent selection, %9 p[15]. One arg() call fills all nine together.
  return QString(R"(
QToolTip { color: %1; background: %2; border: 1px solid %3; }
QLineEdit, QPlainTextEdit, QTextEdit { color: %1; background: transparent; border: none;
  selection-background-color: %4; selection-color: %1; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: %5; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QMenuBar { background: %6; color: %7; padding: 2px 4px; }
QMenuBar::item { background: transparent; padding: 4px 10px; border-radius: 6px; }
QMenuBar::item:selected { background: %8; }
QMenu { background: %2; color: %1; border: 1px solid %3; }
QMenu::item:selected { background: %9; }
QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }
)")
      .arg(css(p[10]), css(p[5]), css(p[8]), css(QColor(47, 107, 255, 89)), css(p[6]), css(p[1]), css(p[11]), css(p[7]),
           css(p[15]));
}

}  // namespace

void apply_theme(QApplication& app, bool force) {
  const auto& p = palette();
  QFont font;
  font.setFamilies(font_families());
  font.setPixelSize(kFontSize);
  app.setFont(font);

  QPalette pal;
  // A copy, so the shared table keeps its opaque accent. Alpha 0.35 is about 89 of 255, matching
  // the selection colour in the style sheet.
  QColor accent_soft = p[15];
  accent_soft.setAlphaF(0.35);
  pal.setColor(QPalette::Window, p[1]);
  pal.setColor(QPalette::WindowText, p[11]);
  pal.setColor(QPalette::Base, p[3]);
  pal.setColor(QPalette::AlternateBase, p[9]);
  pal.setColor(QPalette::Text, p[10]);
  pal.setColor(QPalette::BrightText, p[10]);
  pal.setColor(QPalette::Button, p[6]);
  pal.setColor(QPalette::ButtonText, p[10]);
  pal.setColor(QPalette::Light, p[6]);
  pal.setColor(QPalette::Midlight, p[7]);
  pal.setColor(QPalette::Mid, p[8]);
  pal.setColor(QPalette::Dark, p[5]);
  pal.setColor(QPalette::Shadow, p[3]);
  pal.setColor(QPalette::Highlight, accent_soft);
  pal.setColor(QPalette::HighlightedText, p[10]);
  pal.setColor(QPalette::PlaceholderText, p[12]);
  pal.setColor(QPalette::Link, p[15]);
  pal.setColor(QPalette::ToolTipBase, p[5]);
  pal.setColor(QPalette::ToolTipText, p[10]);
  // setColor without a group writes all groups, so these Disabled entries must come after the
  // general ones or they would be overwritten.
  pal.setColor(QPalette::Disabled, QPalette::Text, p[12]);
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, p[12]);
  pal.setColor(QPalette::Disabled, QPalette::WindowText, p[12]);
  app.setPalette(pal);
  app.setStyleSheet(style_sheet());
  if (force) {
    for (QWidget* w : QApplication::allWidgets()) w->update();
  }
}

QByteArray icon_svg(std::string_view name) {
  // A slash would let a name reach outside the icon folder, so it is answered like an unknown
  // icon, with empty bytes.
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  const QString n = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  const QString path = n == "moravel-etincelles" ? QStringLiteral(":/icons/moravel-etincelles.svg")
                                                 : QStringLiteral(":/icons/lucide/%1.svg").arg(n);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QPixmap icon(std::string_view name, int size, const QColor& colour, qreal device_ratio) {
  // Icons are drawn on every redraw of a screen: keep each (name, size, colour, ratio) once.
  using Key = std::tuple<std::string, int, QRgb, qreal>;
  // Never destroyed: pixmaps must not outlive the application at process exit.
  static auto& cache = *new std::map<Key, QPixmap>;
  // The colour's alpha is part of the key, because it changes the drawn pixels.
  Key key{std::string(name), size, colour.rgba(), device_ratio};
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  QPixmap pixmap;
  QByteArray svg = icon_svg(name);
  if (!svg.isEmpty() && size > 0) {
    // The SVG gets the colour without its alpha; the painter's opacity applies that below.
    svg.replace("currentColor", colour.name(QColor::HexRgb).toUtf8());
    QSvgRenderer renderer(svg);
    // Size 16 at ratio 1.5 gives a 24 px image; the ratio set on the pixmap afterwards makes it
    // occupy 16 logical px again.
    const int px = qRound(size * device_ratio);
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (colour.alpha() < 255) painter.setOpacity(colour.alphaF());
    renderer.render(&painter, QRectF(0, 0, px, px));
    // The painter must let go of the image before it is moved from.
    painter.end();
    pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(device_ratio);
  }
  // Empty results are stored too, so an unknown name is looked up in the resources just once per
  // key.
  cache.emplace(std::move(key), pixmap);
  return pixmap;
}

}  // namespace ui::inline ground::theme

namespace ui::inline ground {

std::shared_ptr<const QImage> app_icon(bool white, int size) {
  static std::mutex mutex;
  static std::map<std::pair<bool, int>, std::shared_ptr<const QImage>> cache;
  // Held through the decoding, so two threads asking for the same icon decode it once.
  std::lock_guard lock(mutex);
  auto key = std::pair{white, size};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  constexpr int sizes[] = {16, 32, 48, 64, 128, 256, 512};
  // A size without its own PNG gets the 512 px image unscaled: asking for 24 returns 512 by 512,
  // kept under 24.
  int file_size = 512;
  for (int s : sizes)
    if (s == size) file_size = s;
  const QString path = QStringLiteral(":/icons/app/%1-%2.png").arg(white ? "white" : "dark").arg(file_size);
  auto image = std::make_shared<const QImage>(path);
  cache.emplace(key, image);
  return image;
}

QIcon app_window_icon(bool white) {
  QIcon icon;
  // These sizes must stay among those app_icon has files for; another one would add the 512 px
  // image again.
  for (int size : {16, 32, 48, 64, 128, 256, 512}) icon.addPixmap(QPixmap::fromImage(*app_icon(white, size)));
  return icon;
}

}  // namespace ui::inline ground
