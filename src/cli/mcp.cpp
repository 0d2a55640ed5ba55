#include "cli/cli.hpp"

namespace cli {
int mcp(const Args& args) { return not_available(args[0]); }
}  // namespace cli
