// The hooks of screens that come later (AI assistant): no-ops until they land.
#include "ui/shell/app.hpp"

namespace ui::app {

void Moravel::start_analysis() {}

}  // namespace ui::app
