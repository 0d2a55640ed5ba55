/*
 * Passes the arguments unchanged to the window code and returns its result.
 */
#include "cli/cli.hpp"
#include "ui/window/run.hpp"

namespace cli {
int interface(int argc, char** argv) { return ui::window::run(argc, argv); }
}  // namespace cli
