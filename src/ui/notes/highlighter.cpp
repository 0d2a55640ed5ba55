#include "ui/notes/highlighter.hpp"

#include <QColor>
#include <QTextCharFormat>

#include "ui/notes/banners.hpp"
#include "ui/notes/inlines.hpp"

namespace ui {

BodyHighlighter::BodyHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  setObjectName("decorations-corps");
}

void BodyHighlighter::highlightBlock(const QString& text) {
  if (text.isEmpty()) return;
  const std::string line = text.toStdString();
  if (line.find('#') == std::string::npos && line.find("](moravel:") == std::string::npos) return;
  for (const auto& d : banners::decorations(line)) {
    QTextCharFormat format;
    format.setForeground(QColor::fromRgb(d.color));
    if (d.weight) format.setFontWeight(d.weight);
    const auto from = static_cast<int>(inlines::utf16_of_byte(line, d.start));
    const auto to = static_cast<int>(inlines::utf16_of_byte(line, d.end));
    setFormat(from, to - from, format);
  }
}

}  // namespace ui
