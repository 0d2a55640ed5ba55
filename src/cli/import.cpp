#include "cli/cli.hpp"

namespace cli {
int import_paths(const Args& args) { return not_available(args[0]); }
int export_archive(const Args& args) { return not_available(args[0]); }
}  // namespace cli
