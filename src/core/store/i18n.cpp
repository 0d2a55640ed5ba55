/*
 * Keeps the language choice in one atomic flag that set_language writes and the pickers read at
 * each call, so a switch affects only texts picked afterwards.
 */
#include "store/i18n.hpp"

#include <cstdlib>
#include <utility>

#include "base/text.hpp"

namespace i18n {

std::atomic<bool> ENGLISH{false};

namespace {

// The variable's value, or "" when it is unset or not valid UTF-8.
std::string_view env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return {};
  std::string_view s(v);
  return text::valid_utf8(s) ? s : std::string_view{};
}

bool english_from_environment() {
  std::string_view locale = env_text("LC_ALL");
  // An empty or non-UTF-8 LC_ALL counts as unset here, so LANG decides.
  if (locale.empty()) locale = env_text("LANG");
  return !text::to_lower(locale).starts_with("fr");
}

}  // namespace

void set_language(std::string_view code) {
  bool english;
  if (code == "en") {
    english = true;
  } else if (code == "fr") {
    english = false;
  } else {
    english = english_from_environment();
  }
  // Relaxed order is enough because the flag publishes no other data.
  ENGLISH.store(english, std::memory_order_relaxed);
}

bool is_english() { return ENGLISH.load(std::memory_order_relaxed); }

const char* tr(const char* fr, const char* en) { return is_english() ? en : fr; }

std::string_view tr(std::string_view fr, std::string_view en) { return is_english() ? en : fr; }

// Without the moves, the conditional would copy the chosen parameter instead of handing over its
// buffer.
std::string trs(std::string fr, std::string en) { return is_english() ? std::move(en) : std::move(fr); }

}  // namespace i18n
