/*
 * Ties each View value to plain functions that build its widget, open it, count its items and say
 * whether its rail entry is selected. Rows are found by using the View value as an index, so
 * compile-time checks hold the table to the enumeration's order and extent. The functions keep no
 * state of their own: they read and change the session passed to them, and the widgets are built
 * from parts of that session.
 */
#include "ui/window/screens.hpp"

#include <array>

#include "ui/notes/screen.hpp"
#include "ui/photos/grid.hpp"
#include "ui/settings/page.hpp"
#include "ui/window/moravel.hpp"
#include "ui/tasks/screen.hpp"
#include "ui/timeline/screen.hpp"
#include "ui/trash/screen.hpp"

namespace ui::window {

namespace {

using Rail = Screen::Rail;

// The lambdas capture nothing, which lets them convert to the function pointers of Screen and the
// table be constexpr. Trailing members a row leaves out stay null: Timeline and Settings have
// neither count nor selected.
constexpr std::array<Screen, kViewCount> kScreens{{
    {View::Timeline, "temps", "Timeline", "", "Ligne du temps", "Timeline", "gallery-vertical-end", Rail::Top,
     [](Moravel& s, QWidget* p) { return make_timeline_screen(s, s.timeline(), p); },
     [](Moravel& s) { s.show_timeline(); }},
    {View::Notes, "notes", "Notes", "notes", "Toutes les notes", "All notes", "notebook", Rail::Top,
     [](Moravel& s, QWidget* p) {
       return notes::make_notes_screen({s, s.editing(), s.suggestions(), s.ai(), s.photos(), s.scribble()}, p);
     },
     [](Moravel& s) { s.show_all_notes(); },
     [](const Moravel& s) { return std::optional<uint64_t>(s.mirror.notes().size()); },
     // The entry stands for all the notes: a folder or hashtag row is selected instead.
     [](const Moravel& s) { return s.screen == View::Notes && s.filter.kind == ListFilter::Kind::None; }},
    {View::Tasks, "taches", "Tasks", "tasks", "Tâches", "Tasks", "list-checks", Rail::Top,
     [](Moravel& s, QWidget* p) { return tasks::make_tasks_screen(s, s.editing(), p); },
     [](Moravel& s) { s.show_tasks_view(); },
     [](const Moravel& s) { return std::optional<uint64_t>(s.counter.tasks_total - std::min(s.counter.tasks_done, s.counter.tasks_total)); }},
    {View::Photos, "photos", "Photos", "photos", "Photos", "Photos", "images", Rail::Top,
     [](Moravel& s, QWidget* p) { return make_photos_screen(s, s.photos(), p); }, [](Moravel& s) { s.show_photos(); },
     [](const Moravel& s) { return std::optional<uint64_t>(s.mirror.photo_total()); }},
    {View::Trash, "corbeille", "Trash", "trash", "Corbeille", "Trash", "trash", Rail::Bottom,
     [](Moravel& s, QWidget* p) { return make_trash_screen(s, s.trash(), p); }, [](Moravel& s) { s.show_trash(); },
     [](const Moravel& s) {
       // An empty trash gives no count at all, whereas the notes, tasks and photos rows return a 0
       // as a count.
       const std::size_t n = s.mirror.trash_total();
       return n ? std::optional<uint64_t>(n) : std::nullopt;
     }},
    {View::Settings, "reglages", "Settings", "settings", "Réglages", "Settings", "settings", Rail::Bottom,
     [](Moravel& s, QWidget* p) { return make_settings_page(s, s.settings(), s.ai(), p); },
     [](Moravel& s) { s.show_settings(); }},
}};

// Row i is the screen of value i, and every screen has a widget and an id.
constexpr bool well_formed() {
  for (std::size_t i = 0; i < kScreens.size(); ++i)
    if (static_cast<std::size_t>(kScreens[i].view) != i || !kScreens[i].make || kScreens[i].id.empty() ||
        kScreens[i].name.empty())
      return false;
  return true;
}
static_assert(well_formed(), "the table of screens has one row a View value, in order, each with its widget");
// The sequence starts at 0 and no_view_past adds kViewCount to each index, so the values tried run
// from kViewCount to 255.
static_assert(no_view_past(std::make_index_sequence<256 - kViewCount>()),
              "a View value lies past kViewCount: raise it and give the screen its row in the table");

}  // namespace

std::span<const Screen> screens() { return kScreens; }

// A value outside the table gets row 0, the timeline, so the reference is valid for any View.
const Screen& screen_of(View v) {
  const auto i = static_cast<std::size_t>(v);
  return i < kScreens.size() ? kScreens[i] : kScreens[0];
}

void show_screen(Moravel& session, View v) {
  // The open note is saved while the old screen is still current; notify comes last, once the new
  // one is set.
  session.editing().save_current();
  session.screen = v;
  session.notify();
}

std::string_view view_name(View v) { return screen_of(v).name; }

std::string_view view_id(View v) { return screen_of(v).id; }

std::optional<View> parse_view(std::string_view text) {
  // The timeline's word is empty, so without this test an empty text would match its row.
  if (text.empty()) return std::nullopt;
  for (const Screen& s : kScreens)
    if (s.word == text) return s.view;
  return std::nullopt;
}

}  // namespace ui::window
