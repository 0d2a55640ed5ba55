// What every fuzz target shares: a private environment (no real home, the file keychain) and,
// for the targets that need one, a store in a temporary folder with a vault, opened once.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/store.hpp"
#include "sync/peers.hpp"

namespace fuzz {

inline std::filesystem::path temp_dir(const char* name) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / (std::string("moravel-fuzz-") + name + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

inline const std::filesystem::path& root() {
  static const std::filesystem::path dir = [] {
    auto d = temp_dir("home");
    setenv("HOME", d.c_str(), 1);
    setenv("XDG_DATA_HOME", (d / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
    setenv("MORAVEL_DATA", (d / "moravel").c_str(), 1);
    setenv("MORAVEL_KEYCHAIN", "file", 1);
    setenv("MORAVEL_NO_LINK", "1", 1);
    return d;
  }();
  return dir;
}

// A fixed vault, so that the targets can seal what they feed in.
inline const synchro::Vault& vault() {
  static const synchro::Vault v = *synchro::Vault::parse("2RZM-NDFP-RMHA-W527-VGNQ-33H5");
  return v;
}

// One store for the whole run, in its own folder, joined to the fixed vault.
inline store::Store& store() {
  static store::Store* s = [] {
    root();
    auto opened = store::Store::open(temp_dir("store"));
    if (!opened) std::abort();
    auto* st = new store::Store(std::move(*opened));
    if (!synchro::join(*st, vault())) std::abort();
    return st;
  }();
  return *s;
}

inline std::string_view text(const uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
