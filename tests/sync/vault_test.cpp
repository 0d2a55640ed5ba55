// The vault code, the derived values and sealed blobs.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "sync/vault.hpp"

namespace {

using synchro::Vault;

// The secret is 15 bytes: the code's 24 symbols hold 5 bits each, 120 bits in all. i * 17 + 3 runs
// from 3 to 241, so no byte wraps or repeats, and each run of the tests gets the same vault.
Vault fixed_vault() {
  Vault::Secret s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 17 + 3);
  return Vault(s);
}

TEST(VaultCode, KnownSecretsGiveTheirCodes) {
  struct Case {
    uint8_t fill;
    const char* code;
  } cases[] = {
      {0x00, "0000-0000-0000-0000-0000-0000"},
      {0xff, "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ"},
  };
  // One repeated byte makes all 5-bit groups equal: 0x00 gives group value 0, written "0", and
  // 0xff gives 31, the highest, written "Z".
  for (const auto& c : cases) {
    Vault::Secret s;
    s.fill(c.fill);
    EXPECT_EQ(Vault(s).code(), c.code);
  }
  Vault::Secret ones{};
  // 120 bits of "00001" repeated: bytes 08 42 10 84 21 repeated three times.
  const uint8_t pattern[5] = {0x08, 0x42, 0x10, 0x84, 0x21};
  // Uniform fills look the same in any bit order, so they can't show a wrong one. Here each group
  // has just its lowest bit set: 08 42 is 00001 00001 00001 0..., read from the high bit down.
  for (std::size_t i = 0; i < ones.size(); ++i) ones[i] = pattern[i % 5];
  EXPECT_EQ(Vault(ones).code(), "1111-1111-1111-1111-1111-1111");
}

TEST(VaultCode, ParseGivesBackEveryVault) {
  for (int i = 0; i < 50; ++i) {
    const Vault v = Vault::generate();
    const std::string code = v.code();
    // 24 symbols and the 5 dashes between the six groups of four.
    ASSERT_EQ(code.size(), 29u);
    auto back = Vault::parse(code);
    // The assertion must come before the dereference on the next line, as a failed parse holds an
    // error and no vault.
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, v);
  }
}

TEST(VaultCode, TypedFormsReadAsTheNormalForm) {
  const std::string normal = fixed_vault().code();
  std::string lower;
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char c : normal) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string bare;
  for (char c : normal)
    if (c != '-') bare += c;
  std::string spaced;
  for (char c : bare) {
    spaced += c;
    spaced += "\t \n";
  }
  // These four spaces take two or three bytes each in UTF-8, so the parser has to skip whole
  // characters, not bytes. The cut after 5 symbols falls inside a group of four.
  const std::string typo_spaces =
      std::string("\u00a0") + bare.substr(0, 5) + "\u2003\u3000" + bare.substr(5) + "\u202f";
  // Parsing stops at "@": the letters of "phone and more" would otherwise add to the count. Dashes
  // may be missing, doubled or out of place, as in the last entry, since they carry no data.
  const std::string cases[] = {normal,
                               lower,
                               bare,
                               spaced,
                               "  " + normal + "@phone and more",
                               typo_spaces,
                               bare.substr(0, 12) + "--" + bare.substr(12)};
  for (const auto& typed : cases) {
    auto v = Vault::parse(typed);
    ASSERT_TRUE(v) << typed << ": " << v.error().message();
    EXPECT_EQ(v->code(), normal) << typed;
  }
}

TEST(VaultCode, LookAlikeLettersAndErrors) {
  const std::string ones(24, '1');
  const std::string zeros(24, '0');
  // Six of each form make a full 24-symbol code, so I, i, L and l must all read as 1. O and o read
  // as 0 in the same way below.
  EXPECT_EQ(Vault::parse(std::string(6, 'I') + std::string(6, 'i') + std::string(6, 'L') + std::string(6, 'l'))->code(),
            Vault::parse(ones)->code());
  EXPECT_EQ(Vault::parse(std::string(12, 'O') + std::string(12, 'o'))->code(), Vault::parse(zeros)->code());

  // The message quotes the offending character in upper case ("u" is reported as U) and whole,
  // even when it takes two bytes like "é". The count covers symbols only: blanks and whatever
  // follows "@" leave 0.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"u" + std::string(23, 'A'), "caractère invalide « U »"},
      {std::string(23, 'A') + "U", "caractère invalide « U »"},
      {"AB!", "caractère invalide « ! »"},  // met before the count is checked
      {std::string(10, 'A') + "é", "caractère invalide « é »"},
      {std::string(23, 'A'), "le code doit avoir 24 caractères (il en a 23)"},
      {std::string(25, 'A'), "le code doit avoir 24 caractères (il en a 25)"},
      {"", "le code doit avoir 24 caractères (il en a 0)"},
      {"   \n ", "le code doit avoir 24 caractères (il en a 0)"},
      {"@" + std::string(24, 'A'), "le code doit avoir 24 caractères (il en a 0)"},
  };
  for (const auto& c : cases) {
    auto v = Vault::parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
}

TEST(VaultDerived, SameVaultSameValuesOtherVaultOthers) {
  const Vault a = fixed_vault();
  // Rebuilding the vault from its printed code shows that the key and both ids depend on the
  // secret alone, so two devices given the same code agree on them.
  const Vault a2 = *Vault::parse(a.code());
  const Vault b = Vault::generate();
  EXPECT_EQ(a.key(), a2.key());
  EXPECT_EQ(a.vault_id(), a2.vault_id());
  EXPECT_EQ(a.beacon_id(), a2.beacon_id());
  for (const auto& id : {a.vault_id(), a.beacon_id()}) {
    // 32 lower-case hex digits, that is 128 bits.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // Both ids come from one secret yet must differ, so that one can't be taken for the other.
  EXPECT_NE(a.vault_id(), a.beacon_id());
  EXPECT_NE(a.vault_id(), b.vault_id());
  EXPECT_NE(a.key(), b.key());
}

TEST(VaultSeal, OpensWhatItSealedWithAFreshNonceEachTime) {
  const Vault v = fixed_vault();
  // The last text starts with a zero byte. Without the explicit length 3, std::string would stop
  // there and the case would repeat the empty one.
  for (std::string plain : {std::string(), std::string("x"), std::string(100000, 'q'), std::string("\0\1\2", 3)}) {
    auto one = v.seal(plain);
    auto two = v.seal(plain);
    ASSERT_TRUE(one && two);
    // Equal texts under the same key must still give different blobs, which is what the fresh
    // nonce brings.
    EXPECT_NE(*one, *two);
    // Sealing adds 28 bytes whatever the length: "x" becomes 29 bytes. The blob is decoded first
    // because Base64 makes the text longer than the bytes it carries.
    EXPECT_EQ(base64::decode(*one)->size(), 28 + plain.size());
    auto back = v.open(*one);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, plain);
  }
}

TEST(VaultSeal, TamperedShortForeignAndMalformedBlobsFail) {
  const Vault v = fixed_vault();
  const std::string blob = *v.seal("a change worth keeping");
  // The changes are made to the raw bytes and encoded again, so the text stays valid Base64 and
  // the failure comes from authentication, not from the decoder. The 22-character text gives 50
  // bytes, each tried in turn.
  const std::string bytes = *base64::decode(blob);

  // Any single changed byte fails authentication.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A new copy for each position keeps the earlier flips out, so exactly one byte differs.
    std::string t = bytes;
    t[i] = static_cast<char>(t[i] ^ 0x01);
    auto r = v.open(base64::encode(t));
    ASSERT_FALSE(r) << "byte " << i;
    EXPECT_EQ(r.error().message(), "mauvais code");
  }
  // 49 bytes are left, still above the 28-byte minimum, so this one reaches authentication and
  // fails there.
  EXPECT_EQ(v.open(base64::encode(bytes.substr(0, bytes.size() - 1))).error().message(), "mauvais code");
  // A blob from another vault gives the same message as a damaged one: the caller can't tell the
  // two apart.
  EXPECT_EQ(Vault::generate().open(blob).error().message(), "mauvais code");
  // One byte under the 28 that even an empty text needs.
  EXPECT_EQ(v.open(base64::encode(std::string(27, 'a'))).error().message(), "short blob");
  EXPECT_EQ(v.open("").error().message(), "short blob");
  // Text that is not canonical Base64 fails in the decoder, before any length test.
  for (const std::string& bad : {blob.substr(0, blob.size() - 1), blob + "\n", std::string("####")}) {
    auto r = v.open(bad);
    ASSERT_FALSE(r);
    // The decoder's own wording is left open. What counts is that neither of the vault's two
    // messages appears.
    EXPECT_NE(r.error().message(), "mauvais code");
    EXPECT_NE(r.error().message(), "short blob");
  }
  // A verifying 28-byte blob opens to nothing.
  EXPECT_EQ(*v.open(*v.seal("")), "");
}

}  // namespace
