// The vault: its code, the derived key and ids, and sealing with AES-256-GCM.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/base64.hpp"
#include "sync/vault.hpp"
#include "base/text.hpp"

namespace synchro {

namespace {

constexpr std::string_view ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// Fixed labels that separate the three derived values; every device must use the same ones.
constexpr std::string_view KEY_LABEL = "moravel-key-v1";         // 14 bytes
constexpr std::string_view VAULT_ID_LABEL = "moravel-vault-v1";  // 16 bytes
constexpr std::string_view BEACON_LABEL = "moravel-beacon-v1";   // 17 bytes
static_assert(KEY_LABEL.size() == 14 && VAULT_ID_LABEL.size() == 16 && BEACON_LABEL.size() == 17);

constexpr std::size_t NONCE = 12;
constexpr std::size_t TAG = 16;

std::array<uint8_t, 32> digest(std::string_view label, const Vault::Secret& secret) {
  std::array<uint8_t, 32> out{};
  std::string input(label);
  input.append(reinterpret_cast<const char*>(secret.data()), secret.size());
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::string hex16(const std::array<uint8_t, 32>& d) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::size_t i = 0; i < 16; ++i) {
    out += HEX[d[i] >> 4];
    out += HEX[d[i] & 15];
  }
  return out;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

bool is_code_space(char32_t cp) { return cp == U'-' || text::is_white_space(cp); }

}  // namespace

Vault Vault::generate() {
  Secret s{};
  if (RAND_bytes(s.data(), static_cast<int>(s.size())) != 1) {
    std::fputs("random\n", stderr);
    std::abort();
  }
  return Vault(s);
}

std::string Vault::code() const {
  // 120 bits, most significant first, 5 bits a symbol.
  std::string out;
  out.reserve(29);
  unsigned acc = 0;
  int bits = 0;
  int symbols = 0;
  for (uint8_t byte : secret_) {
    acc = (acc << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      if (symbols > 0 && symbols % 4 == 0) out += '-';
      out += ALPHABET[(acc >> bits) & 31];
      ++symbols;
    }
    acc &= (1u << bits) - 1;
  }
  return out;
}

Result<Vault> Vault::parse(std::string_view input) {
  std::string_view t = text::trim(input);
  if (auto at = t.find('@'); at != std::string_view::npos) t = t.substr(0, at);
  std::array<uint8_t, 32> sym{};  // room for the count message; only 24 are kept
  std::size_t count = 0;
  for (std::size_t i = 0; i < t.size();) {
    std::size_t len = 1;
    char32_t cp = text::decode_at(t, i, &len);
    i += len;
    if (cp >= U'a' && cp <= U'z') cp = cp - U'a' + U'A';
    if (cp == U'I' || cp == U'L') cp = U'1';
    if (cp == U'O') cp = U'0';
    if (is_code_space(cp)) continue;
    std::size_t v = cp < 128 ? ALPHABET.find(static_cast<char>(cp)) : std::string_view::npos;
    if (v == std::string_view::npos) return failf("caractère invalide « {} »", text::encode_utf8(cp));
    if (count < sym.size()) sym[count] = static_cast<uint8_t>(v);
    ++count;
  }
  if (count != 24) return failf("le code doit avoir 24 caractères (il en a {})", count);
  Secret s{};
  unsigned acc = 0;
  int bits = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    acc = (acc << 5) | sym[i];
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      s[k++] = static_cast<uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  return Vault(s);
}

Vault::Key Vault::key() const { return digest(KEY_LABEL, secret_); }
std::string Vault::vault_id() const { return hex16(digest(VAULT_ID_LABEL, secret_)); }
std::string Vault::beacon_id() const { return hex16(digest(BEACON_LABEL, secret_)); }

// Sealing and opening stream through a small buffer: the cipher works on one piece while the
// Base64 text of the piece before is written straight into the pre-sized result, so the blob's
// bytes never exist whole. A piece is a multiple of 3 bytes, so only the end of the text pads.
constexpr std::size_t PIECE = 3 * 4096;

Result<std::string> Vault::seal(std::string_view plaintext) const {
  unsigned char nonce[NONCE];
  if (RAND_bytes(nonce, NONCE) != 1) return fail("random");
  const Key k = key();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k.data(), nonce) == 1;
  if (!ok) return fail("encrypt");
  const std::size_t size = base64::encoded_size(NONCE + plaintext.size() + TAG);
  std::string out;
  out.resize_and_overwrite(size, [&](char* dst, std::size_t) {
    static_assert(NONCE % 3 == 0);
    base64::encode_to(dst, std::string_view(reinterpret_cast<const char*>(nonce), NONCE));
    char* o = dst + base64::encoded_size(NONCE);
    unsigned char buf[PIECE + TAG];
    const auto* in = reinterpret_cast<const unsigned char*>(plaintext.data());
    std::size_t done = 0;
    int len = 0;
    while (ok && plaintext.size() - done > PIECE) {
      ok = EVP_EncryptUpdate(ctx.get(), buf, &len, in + done, static_cast<int>(PIECE)) == 1 &&
           len == static_cast<int>(PIECE);
      base64::encode_to(o, std::string_view(reinterpret_cast<const char*>(buf), PIECE));
      o += base64::encoded_size(PIECE);
      done += PIECE;
    }
    // The last piece and the tag.
    const std::size_t rest = plaintext.size() - done;
    ok = ok && (rest == 0 || (EVP_EncryptUpdate(ctx.get(), buf, &len, in + done, static_cast<int>(rest)) == 1 &&
                              len == static_cast<int>(rest)));
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), buf + rest, &len) == 1 && len == 0 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG, buf + rest) == 1;
    base64::encode_to(o, std::string_view(reinterpret_cast<const char*>(buf), rest + TAG));
    return size;
  });
  if (!ok) return fail("encrypt");
  return out;
}

Result<std::string> Vault::open(std::string_view text_blob) const {
  // Nonce, pieces of ciphertext, then the last piece with the tag: the text of the nonce and of
  // each full piece has no padding; the last part is read with every rule of the strict decoder.
  // Short texts, and any text whose length is not a multiple of 4, go through the decoder whole.
  const std::size_t nonce_chars = base64::encoded_size(NONCE);
  const std::size_t piece_chars = base64::encoded_size(PIECE);
  if (text_blob.size() % 4 != 0 || text_blob.size() < nonce_chars + 2 * piece_chars) {
    auto bytes = base64::decode(text_blob);
    if (!bytes) return fail("Base64 invalide");
    if (bytes->size() < NONCE + TAG) return fail("short blob");
    return open_bytes(*bytes);
  }
  unsigned char nonce[NONCE];
  if (!base64::decode_unpadded_to(reinterpret_cast<char*>(nonce), text_blob.substr(0, nonce_chars)))
    return fail("Base64 invalide");
  std::string_view rest = text_blob.substr(nonce_chars);
  const Key k = key();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k.data(), nonce) == 1;
  // Room for the whole text's bytes less the nonce and tag; the exact size is known at the end.
  const std::size_t room = rest.size() / 4 * 3;
  bool base64_ok = true;
  std::size_t plain_size = 0;
  std::string plain;
  plain.resize_and_overwrite(room, [&](char* dst, std::size_t) {
    auto* out = reinterpret_cast<unsigned char*>(dst);
    unsigned char buf[PIECE + 2 * TAG + 3];
    std::size_t done = 0;
    int len = 0;
    // Full pieces while what is left still holds more than one piece (so the tag is in the last).
    while (rest.size() > 2 * piece_chars) {
      if (!base64::decode_unpadded_to(reinterpret_cast<char*>(buf), rest.substr(0, piece_chars))) {
        base64_ok = false;
        return std::size_t(0);
      }
      ok = ok && EVP_DecryptUpdate(ctx.get(), out + done, &len, buf, static_cast<int>(PIECE)) == 1;
      done += PIECE;
      rest.remove_prefix(piece_chars);
    }
    // The rest: up to two pieces, padded at its end, holding the tag.
    std::string last(rest.size() / 4 * 3, '\0');
    auto got = base64::decode_to(last.data(), rest);
    if (!got) {
      base64_ok = false;
      return std::size_t(0);
    }
    if (*got < TAG) {
      ok = false;
      return std::size_t(0);
    }
    const std::size_t cipher = *got - TAG;
    const auto* lb = reinterpret_cast<const unsigned char*>(last.data());
    ok = ok && (cipher == 0 || EVP_DecryptUpdate(ctx.get(), out + done, &len, lb, static_cast<int>(cipher)) == 1);
    done += cipher;
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG, const_cast<unsigned char*>(lb + cipher)) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out + done, &len) == 1;
    plain_size = done;
    return done;
  });
  if (!base64_ok) return fail("Base64 invalide");
  if (!ok) return fail("mauvais code");
  (void)plain_size;
  return plain;
}

Result<std::string> Vault::open_bytes(std::string_view bytes) const {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size() - NONCE - TAG;
  std::string plain(n, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  const Key k = key();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k.data(), in) == 1;
  ok = ok && (n == 0 || EVP_DecryptUpdate(ctx.get(), out, &len, in + NONCE, static_cast<int>(n)) == 1);
  ok = ok &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG, const_cast<unsigned char*>(in + NONCE + n)) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), out + n, &len) == 1;
  if (!ok) return fail("mauvais code");
  return plain;
}

}  // namespace synchro
