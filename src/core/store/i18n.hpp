#pragma once
// The process-wide choice between French and English, and the pickers of a text pair.
#include <atomic>
#include <string>
#include <string_view>

namespace i18n {

// False (French) from process start until set_language says otherwise; only set_language
// writes it. Readers on any thread see one value or the other.
extern std::atomic<bool> ENGLISH;

// "en" gives English and "fr" French (exact, case-sensitive); any other code ("auto", "",
// "EN", ...) follows LC_ALL, else LANG: French when the lower-cased value starts with "fr",
// English otherwise (both unset or empty: English).
void set_language(std::string_view code);

// The flag: true for English.
bool is_english();

// The English text when the flag says English, else the French one. Never looks at the texts.
const char* tr(const char* fr, const char* en);
std::string_view tr(std::string_view fr, std::string_view en);
// The same for owned strings: the chosen one is returned, the other released.
std::string trs(std::string fr, std::string en);

// The English text when `english` is true, else the French one: for decisions that are given
// the language rather than reading the flag.
constexpr std::string_view pick(bool english, std::string_view fr, std::string_view en) { return english ? en : fr; }

}  // namespace i18n
