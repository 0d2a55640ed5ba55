// The hooks of screens that come later (suggestion banners, AI assistant): no-ops until they land.
#include "ui/shell/app.hpp"

namespace ui::app {

void Moravel::refresh_suggestions() {}
void Moravel::start_analysis() {}

}  // namespace ui::app
