#include "cli/cli.hpp"

namespace cli {
int interface(int, char**) { return not_available("interface"); }
}  // namespace cli
