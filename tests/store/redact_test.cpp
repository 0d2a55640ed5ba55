#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/redact.hpp"
#include "store/secrets.hpp"
#include "wrappings.hpp"

namespace {

using secrets::fingerprint;

const std::string M(store::MASK);

store::Note note_with(std::string body, std::vector<std::string> yes, std::vector<std::string> no = {}) {
  store::Note n;
  n.id = "3f2b6c1e-8a4d-4b7e-9c2a-1d5e6f7a8b9c";
  n.title = "Comptes";
  n.body = std::move(body);
  for (auto& v : yes) n.secrets.yes.push_back(fingerprint(v));
  for (auto& v : no) n.secrets.no.push_back(fingerprint(v));
  return n;
}

struct RedactCase {
  const char* name;
  std::string body;
  std::vector<std::string> yes;  // values confirmed as passwords
  std::vector<std::string> no;   // values dismissed
  std::string expected;
};

class Redact : public testing::TestWithParam<RedactCase> {};

TEST_P(Redact, MasksConfirmedSecretsOnly) {
  const RedactCase& c = GetParam();
  store::Note n = note_with(c.body, c.yes, c.no);
  const store::Note before = n;
  EXPECT_EQ(store::redact(n), c.expected);
  EXPECT_EQ(n, before);
}

const RedactCase kCases[] = {
    {"nothing_confirmed_left_byte_for_byte",
     "password: Ab3$efghi\r\nvoir Zz9!zzzzz ☕",
     {},
     {},
     "password: Ab3$efghi\r\nvoir Zz9!zzzzz ☕"},
    {"confirmed_labelled_value", "password: Ab3$efghi", {"Ab3$efghi"}, {}, "password: " + M},
    {"mask_length_is_fixed",
     "mdp = Abcdefghijklmnopqrstuvwxyz0123456789!",
     {"Abcdefghijklmnopqrstuvwxyz0123456789!"},
     {},
     "mdp = " + M},
    {"same_value_twice",
     "Ab3$efghi puis encore (Ab3$efghi).\npwd: Ab3$efghi",
     {"Ab3$efghi"},
     {},
     M + " puis encore (" + M + ").\npwd: " + M},
    {"dismissed_value_stays", "password: Ab3$efghi", {}, {"Ab3$efghi"}, "password: Ab3$efghi"},
    {"other_value_confirmed", "password: Ab3$efghi", {"Ab3$efghj"}, {}, "password: Ab3$efghi"},
    // Once confirmed, a value is masked wherever it stands as a whole word, found or not.
    {"confirmed_value_without_its_label", "4821 tout seul", {"4821"}, {}, M + " tout seul"},
    {"whole_word_forms",
     "(4821). #4821 porte:4821 x=4821 «4821»",
     {"4821"},
     {},
     "(" + M + "). #" + M + " porte:" + M + " x=" + M + " «" + M + "»"},
    {"part_of_a_longer_word_stays", "A4821 48210 4821x #48210", {"4821"}, {}, "A4821 48210 4821x #48210"},
    {"between_the_punctuation_of_links",
     "https://exemple.fr/?p=Zq9!xT42&k=1\nexemple.fr/Zq9!xT42/suite#Zq9!xT42;a,Zq9!xT42",
     {"Zq9!xT42"},
     {},
     "https://exemple.fr/?p=" + M + "&k=1\nexemple.fr/" + M + "/suite#" + M + ";a," + M},
    {"password_in_a_links_user_info",
     "https://bob:Zq9!xT42@exemple.fr/ ftp://bob:p@ss:w0rd@h/x git:Zq9!xT42@exemple.fr:depot "
     "https://Zq9!xT42@github.com/r",
     {"Zq9!xT42", "p@ss:w0rd"},
     {},
     "https://bob:" + M + "@exemple.fr/ ftp://bob:" + M + "@h/x git:" + M + "@exemple.fr:depot https://" + M +
         "@github.com/r"},
    // An "@" that parts no user info from a host: a path, an e-mail address.
    {"at_sign_outside_a_user_info_stays",
     "https://exemple.fr/a?u=Zq9!xT42@x Zq9!xT42@exemple.fr",
     {"Zq9!xT42"},
     {},
     "https://exemple.fr/a?u=Zq9!xT42@x Zq9!xT42@exemple.fr"},
    {"in_a_link_but_glued_to_letters_stays",
     "https://exemple.fr/?p=xZq9!xT42&k=Zq9!xT42y",
     {"Zq9!xT42"},
     {},
     "https://exemple.fr/?p=xZq9!xT42&k=Zq9!xT42y"},
    {"value_written_as_a_tag_elsewhere",
     "mdp: #Zorg42!\n- [ ] voir #Zorg42!",
     {"#Zorg42!"},
     {},
     "mdp: " + M + "\n- [ ] voir " + M},
    {"confirmed_short_code_after_label", "code: 4821", {"4821"}, {}, "code: " + M},
    {"user_name_and_email_never_masked",
     "login: jdupont\nmail: marie@example.org et a@b.cd",
     {"jdupont", "marie@example.org", "a@b.cd"},
     {},
     "login: jdupont\nmail: marie@example.org et a@b.cd"},
    {"two_lines_multibyte_around",
     "Wifi clé : Wq7!zzzz.\nRésumé — mdp: «Pa55wörd»\nfin ✓",
     {"Wq7!zzzz", "Pa55wörd"},
     {},
     "Wifi clé : " + M + ".\nRésumé — mdp: «" + M + "»\nfin ✓"},
    {"unlabelled_before_labelled_on_one_line",
     "Zz9!zzzzz password: Ab3$efghi a@b.cd",
     {"Zz9!zzzzz", "Ab3$efghi"},
     {},
     M + " password: " + M + " a@b.cd"},
    {"only_the_confirmed_one_of_two",
     "a Ab3$efghi b Zz9!zzzzz c",
     {"Zz9!zzzzz"},
     {"Ab3$efghi"},
     "a Ab3$efghi b " + M + " c"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Redact, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RedactCase>& i) { return std::string(i.param.name); });

TEST(RedactText, MasksATitleWithTheNotesMarks) {
  store::Note n = note_with("pwd: Ab3$efghi", {"Ab3$efghi"});
  EXPECT_EQ(store::redact_text("Ab3$efghi wifi", n.secrets), M + " wifi");
  EXPECT_EQ(M.size(), 24u);
  // A plain word confirmed as a password: "Wifi soleil" is no longer sent as written.
  store::Note w = note_with("", {"soleil"});
  EXPECT_EQ(store::redact_text("Wifi soleil", w.secrets), "Wifi " + M);
  EXPECT_EQ(store::masked_ranges("Wifi soleil", w.secrets),
            (std::vector<std::pair<std::size_t, std::size_t>>{{5, 11}}));
  EXPECT_TRUE(store::masked_ranges("Wifi soleil", store::SecretMarks{}).empty());
}

TEST(RedactWrappings, EveryWrappingIsMaskedWhereTheDetectorReadsTheWord) {
  const std::string pw = "Hunter2zq9";
  for (std::string_view form : testenv::wrappings()) {
    for (const std::string line :
         {"voir " + testenv::wrapped(form, pw) + " ici", "mot de passe : " + testenv::wrapped(form, pw)}) {
      // The detector takes the word inside the marks, so the banner asks about the value itself.
      const auto found = secrets::detect(line);
      ASSERT_EQ(found.size(), 1u) << line;
      EXPECT_EQ(found[0].value, pw) << line;
      EXPECT_EQ(line.substr(found[0].start, found[0].end - found[0].start), pw) << line;
      // The mask takes the same place, the marks around it left as written.
      store::Note n = note_with(line, {pw});
      EXPECT_EQ(store::redact(n), line.substr(0, found[0].start) + M + line.substr(found[0].end)) << line;
      EXPECT_EQ(store::masked_ranges(line, n.secrets),
                (std::vector<std::pair<std::size_t, std::size_t>>{{found[0].start, found[0].end}}))
          << line;
    }
  }
}

TEST(RedactWrappings, ValuesConfirmedWithTheirMarksStayMaskedAndDetected) {
  // Confirmed when "!" and "_" were read as part of the word: the whole of it stays masked.
  EXPECT_EQ(store::redact(note_with("wifi Passw0rd! et _Secret12", {"Passw0rd!", "_Secret12"})),
            "wifi " + M + " et " + M);
  EXPECT_EQ(store::redact(note_with("pwd: **Ab3$efghi**", {"**Ab3$efghi**"})), "pwd: " + M);
  // A word strong only with its mark is still taken for a password; the value is the word.
  const auto found = secrets::detect("essaie hunter22! puis _abcdefg1");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].value, "hunter22");
  EXPECT_EQ(found[1].value, "abcdefg1");
  // A single "~" starts a path in the home folder, not a strike mark.
  EXPECT_TRUE(secrets::detect("~Ab3$efghi").empty());
  // A user name or address inside the marks is never masked.
  EXPECT_EQ(store::redact(note_with("login: **jdupont** `a@b.cd`", {"jdupont", "a@b.cd", "**jdupont**"})),
            "login: **jdupont** `a@b.cd`");
}

}  // namespace
