#pragma once
// Qt's own texts (the file dialogs' labels and buttons, the standard buttons) follow the
// interface's language through Qt's translation catalogue for French.

namespace ui::inline ground {

// Installs Qt's French catalogue ("qtbase_fr" from Qt's translations folder) in the running
// application when `english` is false, and removes it when true; open dialogs retranslate.
// Without the catalogue on the machine Qt's texts stay English.
void apply_qt_language(bool english);

}  // namespace ui::inline ground
