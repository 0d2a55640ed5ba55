// Stand-ins used while the Notes screen's own files are not in the tree, and the no-op hooks of
// screens that come later (suggestion banners, AI assistant).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/app.hpp"
#include "ui/inlines.hpp"

namespace ui::app {

void Moravel::refresh_suggestions() {}
void Moravel::start_analysis() {}

#if !__has_include("ui/editor_pane.hpp")
std::string Moravel::editor_text(std::string_view body) {
  return inlines::editor_text(body, [this](std::string_view id) { return spacer_count(id); });
}
std::size_t Moravel::spacer_count(std::string_view) { return 0; }
std::optional<std::pair<int, int>> Moravel::image_size(std::string_view) { return std::nullopt; }
void Moravel::normalize_image_refs() {}
#endif

}  // namespace ui::app

namespace ui {

#if !__has_include("ui/editor_pane.hpp")
QPlainTextEdit* make_body_editor(app::Moravel&) { return new QPlainTextEdit; }
#endif

#if !__has_include("ui/notes_screen.hpp")
QWidget* make_notes_screen(app::Moravel& view, QWidget* parent) {
  auto* screen = new QWidget(parent);
  screen->setObjectName("notes");
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(24, 18, 24, 12);
  column->addWidget(view.search_input);
  column->addWidget(view.title_input);
  column->addWidget(view.body_input, 1);
  return screen;
}
#endif

}  // namespace ui
