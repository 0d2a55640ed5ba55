// The sync command words: one round, a new vault, joining a vault, and the role switch.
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

}  // namespace

int sync(const Args&) {
  auto store = store::Store::open_default();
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
  auto store = store::Store::open_default();
  if (!store) return error_line("moravel mode : ", store.error());
  auto text = run_mode_command(args, std::move(*store));
  if (!text) return error_line("moravel mode : ", text.error());
  std::printf("%s\n", text->c_str());
  return 0;
}

int code(const Args&) {
  auto store = store::Store::open_default();
  if (!store) return error_line("moravel : ", store.error());
  const synchro::Vault vault = synchro::Vault::generate();
  if (auto joined = synchro::join(*store, vault); !joined) return error_line("moravel : ", joined.error());
  std::printf("%s\n", vault.code().c_str());
  return 0;
}

int rejoindre(const Args& args) {
  auto store = store::Store::open_default();
  if (!store) return error_line("moravel : ", store.error());
  auto vault = synchro::Vault::parse(args.size() > 1 ? args[1] : std::string());
  if (!vault) return error_line("moravel : ", vault.error());
  if (auto joined = synchro::join(*store, *vault); !joined) return error_line("moravel : ", joined.error());
  std::printf("%s\n", vault->code().c_str());
  return 0;
}

}  // namespace cli
