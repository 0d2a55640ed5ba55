#pragma once
// The vault: the 15 secret bytes a group of devices shares, its typed code, the key and ids
// derived from it, and sealing with that key. The wire format is described in doc/sync.md.
// The module's namespace is `synchro`: the name `sync` is taken at global scope by the POSIX
// function sync() of <unistd.h>, which most translation units include (gtest, httplib, Qt).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace synchro {

// The 15 secret bytes shared by a group of devices. Key, vault id and beacon id are derived from
// them afresh at each use; the vault travels and is stored only as its 24-symbol code.
class Vault {
 public:
  static constexpr std::size_t SIZE = 15;
  using Secret = std::array<uint8_t, SIZE>;
  using Key = std::array<uint8_t, 32>;

  Vault() = default;
  explicit Vault(const Secret& secret) : secret_(secret) {}

  // A new vault from the system's secure random source; stops the program ("random") when the
  // source fails.
  static Vault generate();
  // Reads a typed code: white space and "-" anywhere are skipped, everything from the first "@"
  // is ignored, lower case is accepted, I/L read as 1 and O as 0. Errors:
  // "caractère invalide « {} »" and "le code doit avoir 24 caractères (il en a {})".
  static Result<Vault> parse(std::string_view text);

  // The normal form: 24 symbols in six groups of four joined by "-".
  std::string code() const;
  // SHA-256 of the key label and the secret: the AES-256-GCM key of seal and open.
  Key key() const;
  // 32 lower-case hex digits naming the vault in sync URLs.
  std::string vault_id() const;
  // 32 lower-case hex digits that beacons of the same vault carry.
  std::string beacon_id() const;
  // Base64 of nonce (12 fresh random bytes), ciphertext and tag; errors "random", "encrypt".
  Result<std::string> seal(std::string_view plaintext) const;
  // The plaintext of a sealed blob; errors: the Base64 decoder's, "short blob" (fewer than 28
  // bytes), "mauvais code" (another vault, or damaged). Never returns partial plaintext.
  Result<std::string> open(std::string_view blob) const;

  const Secret& secret() const { return secret_; }
  bool operator==(const Vault&) const = default;

 private:
  // Opens nonce, ciphertext and tag already decoded (at least 28 bytes).
  Result<std::string> open_bytes(std::string_view bytes) const;
  Secret secret_{};
};

}  // namespace synchro
