#include "cli/cli.hpp"

namespace cli {
int sync(const Args& args) { return not_available(args[0]); }
int mode(const Args& args) { return not_available(args[0]); }
int code(const Args& args) { return not_available(args[0]); }
int rejoindre(const Args& args) { return not_available(args[0]); }
}  // namespace cli
