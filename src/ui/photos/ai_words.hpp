#pragma once
// The "Words by Claude" pill of a picture.
#include <QString>

#include <functional>

class QWidget;

namespace ui::photos {

// The AI words button: "Mots par Claude" / "Words by Claude", or "Claude regarde…" / "Claude is
// looking…" while busy (a click then does nothing); a click runs `on_click`.
QWidget* ai_words_button(const QString& id, bool busy, std::function<void()> on_click, QWidget* parent = nullptr);

}  // namespace ui::photos
