#pragma once
// One value written in every way a person wraps a word, for the tests of what masks it.
#include <string>
#include <string_view>
#include <vector>

namespace testenv {

// Each form holds "{}" where the value stands.
inline const std::vector<std::string_view>& wrappings() {
  static const std::vector<std::string_view> forms = {
      "{}",
      "**{}**",
      "__{}__",
      "`{}`",
      "*{}*",
      "_{}_",
      "~~{}~~",
      "[{}](http://x)",
      "[{}][1]",
      "{}!",
      "{}?",
      "{}\u2026",
      "\u201C{}\u201D",
      "\u2018{}\u2019",
      "\u201E{}\u201C",
      "\u2039{}\u203A",
      "{}\u200B",
      "\u200B{}\u2060",
      "{}.",
      "({})",
      "\"{}\"",
      "\u00AB{}\u00BB",
      "<{}>",
      "{}:",
      "**`{}`**,",
      "(**[{}](https://exemple.fr/a)**).",
  };
  return forms;
}

// The form with the value in its place.
inline std::string wrapped(std::string_view form, std::string_view value) {
  std::string out(form);
  out.replace(out.find("{}"), 2, value);
  return out;
}

}  // namespace testenv
