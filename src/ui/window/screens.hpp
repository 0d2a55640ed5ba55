#pragma once
// The table of screens: one row a screen, in the order of the `View` enumeration, and everything
// the window knows of a screen comes from its row: its element id (the objectName of its widget and,
// after "nav-", of its rail entry), its name, the word that chooses it at start (MORAVEL_VIEW),
// its title in French and English, its rail icon and place, and the function that makes its
// widget. A new screen is a `View` value, a row here and its own folder.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "ui/ground/logic.hpp"

class QWidget;

namespace ui::window {
class Moravel;

struct Screen {
  // The rail's entries above the folders and hashtags, or below them.
  enum class Rail : uint8_t { Top, Bottom };

  View view;
  std::string_view id;    // "temps", "notes", …
  std::string_view name;  // "Timeline", "Notes", …
  std::string_view word;  // MORAVEL_VIEW's word; empty when the screen is not chosen at start
  const char* title_fr;
  const char* title_en;
  const char* icon;  // the rail entry's icon
  Rail rail;
  // The screen's widget, made once by the root layout; never null.
  QWidget* (*make)(Moravel& session, QWidget* parent);
  // What the rail entry's click does; null: the open note's edits are saved and the screen shown.
  void (*show)(Moravel& session) = nullptr;
  // The count at the right of the rail entry; null: none.
  std::optional<uint64_t> (*count)(const Moravel& session) = nullptr;
  // Whether the rail entry is drawn selected; null: while the screen is shown.
  bool (*selected)(const Moravel& session) = nullptr;

  const char* title(bool english) const { return english ? title_en : title_fr; }
};

// Whether V is a named value of its enumeration. The compiler writes the value into the name of
// the function: a named one as "ui::ground::View::Notes", one without a name as a cast,
// "(ui::ground::View)6", whose text after the last parenthesis is a number.
template <auto V>
constexpr bool is_enumerator() {
  constexpr std::string_view name = __PRETTY_FUNCTION__;
  constexpr std::size_t at = name.find("V = ");
  if (at == std::string_view::npos) return false;
  std::string_view value = name.substr(at + 4);
  value = value.substr(0, value.find_first_of(";]"));
  if (!value.starts_with('(')) return true;
  value = value.substr(value.rfind(')') + 1);
  if (value.starts_with('-')) value.remove_prefix(1);
  return value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos;
}

// Whether no value of `View` lies at kViewCount or past it (the values 0 to 255 of its type).
template <std::size_t... I>
constexpr bool no_view_past(std::index_sequence<I...>) {
  return (!is_enumerator<static_cast<View>(kViewCount + I)>() && ...);
}

// Every screen, row i for the `View` of value i.
std::span<const Screen> screens();
// The row of a screen.
const Screen& screen_of(View v);
// Shows the screen as a rail entry without a `show` of its own does.
void show_screen(Moravel& session, View v);

// The screen's name from its row of the table of screens: "Timeline", "Notes", …
std::string_view view_name(View v);
// The screen's element id, also the objectName of its widget: "temps", "notes", "taches", …
std::string_view view_id(View v);

// MORAVEL_VIEW: the start-up word of a screen's row ("notes", "tasks", "photos", "trash",
// "settings"); any other word gives none.
std::optional<View> parse_view(std::string_view text);

}  // namespace ui::window
