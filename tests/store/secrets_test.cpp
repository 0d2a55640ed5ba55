/*
 * Holds the credential detector, the fingerprint and the small word helpers to fixed tables of
 * results. A detection row pairs a text with the ordered list of credentials expected from it, and
 * the parameterised suite makes each row a test of its own. The long-note test instead uses the
 * detector's answers for single lines, shifted to their place, as the expected result of one pass
 * over the whole text. Positions are byte offsets, which matters where texts hold multi-byte
 * characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/secrets.hpp"

using secrets::Credential;
using secrets::CredentialKind;

namespace {

constexpr auto S = CredentialKind::Secret;
constexpr auto U = CredentialKind::Username;
constexpr auto E = CredentialKind::Email;

// The end follows from the value's size in bytes, so a row states just the start: "abc12345" at 15
// ends at 23, and "Passé123" at 10 ends at 19 because é takes two bytes.
Credential cred(std::string value, std::size_t start, bool labelled, CredentialKind kind) {
  // Must be computed before the next line moves the value away and leaves its size unspecified.
  std::size_t end = start + value.size();
  return Credential{std::move(value), start, end, labelled, kind};
}

struct DetectCase {
  const char* name;
  std::string text;
  std::vector<Credential> expected;
};

std::string describe(const std::vector<Credential>& cs) {
  std::string out;
  for (const auto& c : cs)
    out += "{" + c.value + " " + std::to_string(c.start) + ".." + std::to_string(c.end) +
           (c.labelled ? " labelled" : "") + " kind " + std::to_string(int(c.kind)) + "} ";
  return out;
}

// Limits are tested one step apart: a label of 24 bytes still marks 1234 as a secret, while at 25
// bytes nothing is reported, since four bare digits are too weak alone. Within a line, labelled
// finds come first and the others follow in text order, so hunter2 at 20 precedes Zz9!zzzzz at 0.
const std::vector<DetectCase>& detect_cases() {
  // Changing the case of U+0130 can change its byte length, and offsets in a converted copy would
  // then not fit the text. Both rows holding it expect the label to be ignored and the word
  // reported on its own strength.
  static const std::vector<DetectCase> cases = {
      {"labelled_password_reported_once", "Mot de passe : abc12345", {cred("abc12345", 15, true, S)}},
      {"labelled_code_needs_no_strength", "code: 4821", {cred("4821", 6, true, S)}},
      {"same_digits_alone_give_nothing", "4821", {}},
      {"email_after_user_label", "login: jean.dupont@example.com", {cred("jean.dupont@example.com", 7, true, E)}},
      {"user_label_with_equals", "utilisateur = jdupont", {cred("jdupont", 14, true, U)}},
      {"only_opening_quote_after_label", "utilisateur = « ", {}},
      {"parentheses_and_full_stop_removed", "- Mot de passe : (s3cretPass).", {cred("s3cretPass", 18, true, S)}},
      {"bullet_and_apostrophe_label", "• Code d'accès: 9876", {cred("9876", 19, true, S)}},
      {"typographic_apostrophe_label", "• Code d\u2019accès: 9876", {cred("9876", 21, true, S)}},
      {"label_ending_with_secret_label", "wifi password: 1234", {cred("1234", 15, true, S)}},
      {"label_ending_with_user_label", "code client: 123456", {cred("123456", 13, true, U)}},
      {"label_of_24_bytes", "vieux routeurs salon pin: 1234", {cred("1234", 26, true, S)}},
      {"label_of_25_bytes", "vieux routeurs saloon pin: 1234", {}},
      {"stars_stay_in_label", "**pwd** = Ab3$efghi", {cred("Ab3$efghi", 10, false, S)}},
      {"first_separator_counts", "pin=12:34", {cred("12:34", 4, true, S)}},
      {"label_without_value", "password:", {}},
      {"word_holding_label_not_reported_twice", "id=Ab3$efghi", {cred("Ab3$efghi", 3, true, U)}},
      {"labelled_first_then_word_order",
       "Zz9!zzzzz password: hunter2 a@b.cd",
       {cred("hunter2", 20, true, S), cred("Zz9!zzzzz", 0, false, S), cred("a@b.cd", 28, false, E)}},
      {"case_changing_length_drops_label", "\u0130 password: Ab3$efghi", {cred("Ab3$efghi", 13, false, S)}},
      {"case_changing_length_after_separator", "password: Ab3$efgh\u0130", {cred("Ab3$efgh\u0130", 10, false, S)}},
      {"digits_and_symbols_without_letter", "12345678901!", {}},
      {"four_classes_nine_chars", "voir Ab3$efghi ici", {cred("Ab3$efghi", 5, false, S)}},
      {"two_classes_under_12_chars", "abcdefg123", {}},
      {"two_classes_two_digits_16_chars", "abcdefghijklmn12", {cred("abcdefghijklmn12", 0, false, S)}},
      {"no_digit_no_secret", "AbCd!?#$EfGh%^&*", {}},
      {"seven_chars_too_short", "Ab3$efg", {}},
      {"over_64_chars", "Ab3$" + std::string(61, 'x'), {}},
      {"exactly_64_chars", "Ab3$" + std::string(60, 'x'), {cred("Ab3$" + std::string(60, 'x'), 0, false, S)}},
      {"date_and_amount", "2024-06-30 1.234.567,89$", {}},
      {"url", "https://Ab3$efghi.com", {}},
      {"hashtag_path_home_link_image", "#Ab3$efghi /Ab3$efghi ~Ab3$efghi moravel:Ab3$efghi ![Ab3$efghi", {}},
      {"short_email_unlabelled", "écris à a@b.cd.", {cred("a@b.cd", 10, false, E)}},
      {"multibyte_word_and_offsets", "déjà vu Passé123!", {cred("Passé123", 10, false, S)}},
      {"lines_and_crlf",
       "user: jdupont\r\npwd = Xy9!abcd\r\n",
       {cred("jdupont", 6, true, U), cred("Xy9!abcd", 21, true, S)}},
      {"labels_on_two_lines_with_multibyte",
       "Wifi clé : Wq7!zzzz.\nRésumé — mdp: «Pa55wörd»\nfin ✓",
       {cred("Wq7!zzzz", 12, true, S), cred("Pa55wörd", 42, true, S)}},
      {"empty_text", "", {}},
  };
  return cases;
}

class Detect : public testing::TestWithParam<DetectCase> {};

TEST_P(Detect, FindsExpectedCredentials) {
  const DetectCase& c = GetParam();
  auto got = secrets::detect(c.text);
  EXPECT_EQ(got, c.expected) << "got " << describe(got) << "\nwant " << describe(c.expected);
}

// The row's name becomes part of the test's name, so it must be unique and made of ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Detect, testing::ValuesIn(detect_cases()),
                         [](const testing::TestParamInfo<DetectCase>& i) { return std::string(i.param.name); });

TEST(Secrets, LongNoteGivesEachLinesCredentialsAtTheirOffsets) {
  // About 100 KB mixing every kind of line, multi-byte text and both line endings.
  struct Line {
    std::string text;
    std::size_t count;
  };
  const std::vector<Line> lines = {
      {"Réunion à 14:30 avec l'équipe — café ☕", 0},
      {"mot de passe : Tr0ub4dor&3", 1},
      {"login: marie@example.org et aussi Zz9!zzzzz", 2},
      {"#projet https://x.org/Ab3$efghi", 0},
      {"code = 0042 puis 2024-06-30", 1},
      {"  - [ ] acheter du pain", 0},
  };
  std::string text;
  std::vector<Credential> expected;
  for (std::size_t i = 0; text.size() < 100 * 1024; ++i) {
    const Line& l = lines[i % lines.size()];
    auto alone = secrets::detect(l.text);
    // Without this count, a detector that found nothing would leave both lists empty and the final
    // comparison would pass.
    ASSERT_EQ(alone.size(), l.count) << l.text;
    for (auto c : alone) {
      // The line is not appended yet, so the text's size is where it will start. The first line
      // takes 46 bytes plus a line feed, so the password at 15 in the second is expected at 62.
      c.start += text.size();
      c.end += text.size();
      expected.push_back(c);
    }
    text += l.text + (i % 2 ? "\r\n" : "\n");
  }
  auto found = secrets::detect(text);
  // Also fixes the order across lines: the unlabelled Zz9!zzzzz of the third line must come before
  // the labelled 0042 of the fifth.
  ASSERT_EQ(found, expected);
  for (const auto& c : found) EXPECT_EQ(text.substr(c.start, c.end - c.start), c.value);
}

TEST(Secrets, FingerprintKnownDigests) {
  struct Case {
    std::string text;
    const char* hex;
  };
  // The explicit length 3 keeps the NUL and the b after it in the string. A null digest means that
  // just the length and the alphabet are checked.
  const Case cases[] = {
      {"", "e3b0c44298fc1c14"},          {"abc", "ba7816bf8f01cfea"},       {"mot de passe é", "ef04e44cf21599a9"},
      {"Ab3$efghi", "b6c811714b2216b4"}, {"Ab3$efghj", "41c8593c5bbd36f2"}, {std::string("a\0b", 3), nullptr},
  };
  for (const auto& c : cases) {
    std::string fp = secrets::fingerprint(c.text);
    ASSERT_EQ(fp.size(), 16u);
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos) << fp;
    if (c.hex) {
      EXPECT_EQ(fp, c.hex) << c.text;
    }
  }
  // Embedded NUL bytes are hashed, not cut off.
  EXPECT_NE(secrets::fingerprint(std::string("a\0b", 3)), secrets::fingerprint("a"));
}

TEST(Secrets, LooksLikeEmail) {
  struct Case {
    const char* word;
    bool email;
  };
  const Case cases[] = {
      {"a@b.cd", true},    {"ab@cd", false},
      {"@b.cd", false},    {"a@.cd", false},
      {"a@b.cd.", false},  {"a@", false},
      {"a@b@c.de", true},  {"é.à@exemple.fr", true},
      {"a b@c.de", false}, {"jean+x%y_z-w@d.org", true},
      {"a!@b.cd", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(secrets::looks_like_email(c.word), c.email) << c.word;
}

// The Arabic-Indic digit ٣ counts neither as a letter nor as a digit, so "a1b22٣" gives 3.
TEST(Secrets, LetterAndDigitCounts) {
  EXPECT_TRUE(secrets::has_letter("12é3"));
  EXPECT_TRUE(secrets::has_letter("中"));
  EXPECT_FALSE(secrets::has_letter("12-3$٣"));
  EXPECT_EQ(secrets::digit_count("a1b22٣"), 3u);
  EXPECT_EQ(secrets::digit_count(""), 0u);
}

}  // namespace
