#include "cli/cli.hpp"
#include "ui/shell/run.hpp"

namespace cli {
int interface(int argc, char** argv) { return ui::run(argc, argv); }
}  // namespace cli
