/*
 * Checks how a language code and the environment settle the language, and which half of a
 * French/English pair the lookups then return. The choice sits in one flag shared by the whole
 * process, so it carries over from test to test. Each test after the first therefore sets the
 * language itself before reading it, while the first expects French and depends on running before
 * them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "store/i18n.hpp"
#include "testenv.hpp"

namespace {

// Defined first: in a whole-file run nothing has set the language yet.
TEST(I18n, FrenchBeforeAnyLanguageIsApplied) {
  EXPECT_FALSE(i18n::is_english());
  EXPECT_STREQ(i18n::tr("Enregistrer", "Save"), "Enregistrer");
  EXPECT_EQ(i18n::trs("Corbeille", "Trash"), "Corbeille");
}

struct LanguageCase {
  const char* name;
  std::string code;
  // std::nullopt stands for an unset variable, distinct from one set to an empty string.
  std::optional<std::string> lc_all;
  std::optional<std::string> lang;
  bool english;
};

class SetLanguage : public testing::TestWithParam<LanguageCase> {};

TEST_P(SetLanguage, ChoosesByCodeThenEnvironment) {
  const LanguageCase& c = GetParam();
  testenv::ScopedEnv lc_all("LC_ALL", c.lc_all);
  testenv::ScopedEnv lang("LANG", c.lang);
  // Start from the other language so the call has to write the flag.
  i18n::set_language(c.english ? "fr" : "en");
  // Stops the case here if the opposite start did not take, since the checks below could then pass
  // without any switch.
  ASSERT_EQ(i18n::is_english(), !c.english);
  i18n::set_language(c.code);
  EXPECT_EQ(i18n::is_english(), c.english);
  EXPECT_EQ(i18n::ENGLISH.load(), c.english);
}

// With "auto", an empty LC_ALL gives way to LANG, so "" and "FR_fr" yield French, but "C" decides
// by itself although LANG is French.
const LanguageCase kLanguageCases[] = {
    {"fr_wins_over_english_lang", "fr", std::nullopt, "en_US.UTF-8", false},
    {"en_wins_over_french_lc_all", "en", "fr_FR.UTF-8", "fr_FR.UTF-8", true},
    {"auto_follows_english_lang", "auto", std::nullopt, "en_US.UTF-8", true},
    {"auto_lc_all_before_lang", "auto", "fr_CA.UTF-8", "en_US.UTF-8", false},
    {"auto_lc_all_c_is_english", "auto", "C", "fr_FR.UTF-8", true},
    {"auto_empty_lc_all_reads_lang_lower_cased", "auto", "", "FR_fr", false},
    {"auto_both_unset_is_english", "auto", std::nullopt, std::nullopt, true},
    {"auto_both_empty_is_english", "auto", "", "", true},
    {"auto_invalid_lc_all_reads_lang", "auto", "fr\xff", "fr_BE", false},
    {"auto_invalid_lang_is_english", "auto", std::nullopt, "fr\xff", true},
    {"upper_case_EN_is_no_code", "EN", std::nullopt, "fr_FR.UTF-8", false},
    {"mixed_case_Fr_is_no_code", "Fr", std::nullopt, "en_GB.UTF-8", true},
    {"empty_code_follows_environment", "", "fr", std::nullopt, false},
};

// Case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SetLanguage, testing::ValuesIn(kLanguageCases),
                         [](const testing::TestParamInfo<LanguageCase>& i) { return std::string(i.param.name); });

TEST(I18n, PairsFollowTheFlag) {
  i18n::set_language("en");
  EXPECT_STREQ(i18n::tr("Enregistrer", "Save"), "Save");
  std::string fr = "{} note(s) exportée(s) : {}", en = "{} note(s) exported: {}";
  EXPECT_EQ(i18n::tr(std::string_view(fr), std::string_view(en)), en);
  EXPECT_EQ(i18n::trs(fr, en), en);
  i18n::set_language("fr");
  EXPECT_EQ(i18n::tr(std::string_view(fr), std::string_view(en)), fr);
  // Moving comes last, and the expected text is spelled out because fr may be emptied by the call.
  EXPECT_EQ(i18n::trs(std::move(fr), std::move(en)), "{} note(s) exportée(s) : {}");
}

TEST(I18n, ReadersOnOtherThreadsSeeTheNewValue) {
  i18n::set_language("fr");
  i18n::set_language("en");
  std::string seen;
  // The join makes it safe to read seen afterwards.
  std::thread([&] { seen = i18n::tr("Oui", "Yes"); }).join();
  EXPECT_EQ(seen, "Yes");
}

}  // namespace
