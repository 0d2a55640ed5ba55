#include "cli/cli.hpp"
#include "ui/window/run.hpp"

namespace cli {
int interface(int argc, char** argv) { return ui::run(argc, argv); }
}  // namespace cli
