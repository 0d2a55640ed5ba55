// The remembering panel's and the due view's operations of the main view.
#include <QApplication>
#include <QWidget>

#include "store/store.hpp"
#include "ui/ai/logic.hpp"
#include "ui/ground/app.hpp"

namespace ui::app {

std::vector<store::Point> Moravel::visible_points(const std::string& id) {
  const auto& cache = mirror.points_cache();
  auto it = cache.find(id);
  if (it == cache.end() || it->second.empty()) return {};
  // The marks as last read: every write of a mark reads them again, and so does the reload
  // after another program's write.
  return ai::collect_visible_points(mirror.marks(), store::now_ms(), id, it->second);
}

void Moravel::set_point_mark(const std::string& key, std::optional<std::string> mark) {
  if (mark)
    (void)store.set_point_mark(key, ai::stored_mark(*mark, store::now_ms()));
  else
    (void)store.set_point_mark(key, std::nullopt);
  mirror.refresh_due_items();
  notify();
}

void Moravel::toggle_ai_panel(const std::string& seen_key) {
  points_seen.insert(seen_key);
  if (ai_panel_open) return close_ai_panel();
  keep_focus_under_overlay();
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  ai_panel_open = true;
  notify();
}

void Moravel::close_ai_panel() {
  ai_panel_open = false;
  notify();
  give_focus_back();
}

void Moravel::tick_due_item(const remember::DueItem& item) {
  if (const auto* task = std::get_if<remember::TaskSource>(&item.source)) {
    // The row was drawn from the due items of the last reload: the line must still hold it.
    toggle_task(item.note_id, task->line, analysis::Task{item.text, task->line, item.done});
    return;
  }
  const auto& point = std::get<remember::PointSource>(item.source);
  set_point_mark(point.key, item.done ? std::nullopt : std::optional<std::string>("fait"));
}

void Moravel::open_due_item(const std::string& id) {
  list_tab = ListTab::Due;
  editing_->open_note(id);
  screen = View::Notes;
  notify();
}

}  // namespace ui::app
