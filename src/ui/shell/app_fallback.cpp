// The hook of the suggestion banners: a no-op until they land.
#include "ui/shell/app.hpp"

namespace ui::app {

void Moravel::refresh_suggestions() {}

}  // namespace ui::app
