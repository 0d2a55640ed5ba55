// The command line: the first word picks a command; any other word starts the interface.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string word = argc > 1 ? argv[1] : "";
  if (word == "--version") {
    std::fputs("moravel " MORAVEL_VERSION "\n", stdout);
    return 0;
  }
  std::fprintf(stderr, "moravel %s : not available yet\n", word.empty() ? "interface" : word.c_str());
  return 1;
}
