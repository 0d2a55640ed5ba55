// The sync command words: one round, a new vault, joining a vault, and the role switch.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cli/cli.hpp"
#include "store/store.hpp"
#include "sync/peers.hpp"
#include "sync/round.hpp"
#include "sync/server_mode.hpp"

namespace cli {

namespace {

int error_line(const char* prefix, const Error& e) {
  std::fprintf(stderr, "%s%s\n", prefix, e.message().c_str());
  return 1;
}

Result<std::string> run_mode_command(const Args& args, store::Store store) {
  const std::string word = args.size() > 1 ? args[1] : std::string();
  if (word == "client") {
    TRYV(synchro::server_mode::become_client(store));
    return std::string("client");
  }
  if (word == "serveur") {
    TRYV(synchro::server_mode::become_server());
    return "serveur : " + synchro::server_mode::address();
  }
  return std::string("client");
}

// The terminal's settings while a code is typed without echo, put back if a signal ends the
// process meanwhile.
struct termios typed_terminal;
volatile std::sig_atomic_t echo_off = 0;

extern "C" void restore_echo(int sig) {
  if (echo_off) ::tcsetattr(STDIN_FILENO, TCSANOW, &typed_terminal);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// One line of standard input, its line end removed: the vault code given away from the command
// line, where every local user could read it and the shell's history would keep it. At a
// terminal it asks for it on standard error and does not echo what is typed.
std::string read_code_line() {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (terminal && ::tcgetattr(STDIN_FILENO, &typed_terminal) == 0) {
    struct termios quiet = typed_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, restore_echo);
    echo_off = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  if (terminal) std::fputs("Code du coffre : ", stderr);
  // A code is 29 characters; a longer line is kept up to a bound that the parser refuses.
  constexpr std::size_t kMost = 4096;
  std::string line;
  for (int c; (c = std::getc(stdin)) != EOF && c != '\n';)
    if (line.size() < kMost) line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (echo_off) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &typed_terminal);
    echo_off = 0;
  }
  if (terminal) std::fputc('\n', stderr);
  return line;
}

}  // namespace

int sync(const Args&) {
  auto store = open_store_for_writes();
  if (!store) return error_line("moravel sync : ", store.error());
  // The command is its own owner of rounds: it runs one.
  synchro::RoundMemory rounds;
  auto counts = synchro::sync_round(*store, {}, rounds);
  if (!counts) return error_line("moravel sync : ", counts.error());
  if (counts->local_error) {
    // Named by its cause, as the window's status line names it (a full disk, say).
    const auto& chain = counts->local_error->chain();
    std::fprintf(stderr, "moravel sync : écriture impossible sur cet appareil (%s)\n",
                 chain.empty() ? "" : chain.back().c_str());
    return 1;
  }
  for (const auto& u : counts->unsent) {
    // Past the record limit no device takes it; below it, the peer itself refused it.
    const std::string why = u.size > synchro::MAX_RECORD_BLOB
                                ? fmt::format("limite {} Mio", synchro::MAX_RECORD_BLOB >> 20)
                                : std::string("refusée par l'appareil");
    std::fprintf(stderr, "moravel sync : image %s non envoyée à %s : trop grande (%s Mio une fois scellée, %s)\n",
                 u.image_id.empty() ? "?" : u.image_id.c_str(), u.address.c_str(),
                 synchro::mib_rounded_up(u.size).c_str(), why.c_str());
  }
  for (const auto& b : counts->behind)
    std::fprintf(stderr,
                 "moravel sync : image %s restée sur %s (%s) : trop grande pour être reçue (%s Mio une fois scellée, "
                 "limite %zu Mio)\n",
                 b.image_id.c_str(), b.device.c_str(), b.address.c_str(), synchro::mib_rounded_up(b.size).c_str(),
                 synchro::MAX_RECORD_BLOB >> 20);
  for (const auto& r : counts->refused)
    std::fprintf(stderr, "moravel sync : réponse de %s refusée : %s\n", r.address.c_str(), r.reason.c_str());
  for (const auto& a : counts->stalled)
    std::fprintf(stderr, "moravel sync : %s abandonné : moins de %zu octets par seconde pendant %lld s\n", a.c_str(),
                 synchro::RoundLimits{}.min_rate,
                 static_cast<long long>(synchro::RoundLimits{}.stall_limit.count() / 1000));
  std::printf("%llu appareil(s) joint(s) sur %llu, %llu changement(s) reçu(s)\n",
              static_cast<unsigned long long>(counts->reached), static_cast<unsigned long long>(counts->peers),
              static_cast<unsigned long long>(counts->applied));
  return 0;
}

int mode(const Args& args) {
  auto store = open_store_for_writes();
  if (!store) return error_line("moravel mode : ", store.error());
  auto text = run_mode_command(args, std::move(*store));
  if (!text) return error_line("moravel mode : ", text.error());
  std::printf("%s\n", text->c_str());
  return 0;
}

int code(const Args&) {
  auto store = open_store_for_writes();
  if (!store) return error_line("moravel : ", store.error());
  const synchro::Vault vault = synchro::Vault::generate();
  if (auto joined = synchro::join(*store, vault); !joined) return error_line("moravel : ", joined.error());
  std::printf("%s\n", vault.code().c_str());
  return 0;
}

int rejoindre(const Args& args) {
  auto store = open_store_for_writes();
  if (!store) return error_line("moravel : ", store.error());
  // Without a code, or with "-", the code comes from standard input.
  const bool from_input = args.size() < 2 || args[1] == "-";
  auto vault = synchro::Vault::parse(from_input ? read_code_line() : args[1]);
  if (!vault) return error_line("moravel : ", vault.error());
  if (auto joined = synchro::join(*store, *vault); !joined) return error_line("moravel : ", joined.error());
  std::printf("%s\n", vault->code().c_str());
  return 0;
}

}  // namespace cli
