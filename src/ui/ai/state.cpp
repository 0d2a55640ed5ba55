// The assistant's state: the remembering panel's and the due view's operations, the analysis
// and the deadline finder started.
#include <QApplication>
#include <QWidget>

#include "store/store.hpp"
#include "ui/ai/logic.hpp"
#include "ui/ai/analysis.hpp"
#include "ui/ai/state.hpp"
#include "ui/ground/session.hpp"

namespace ui::ai {

AiState::AiState(ground::Session& session, Host& host) : session_(session), host_(host) {}

remember::Endpoint AiState::endpoint() const {
  remember::Endpoint endpoint = remember::default_endpoint();
  endpoint.cancel = &cancel_;
  return endpoint;
}

void AiState::end_background_work() {
  // A request under way stops rather than running out its time-out.
  cancel_ = true;
  requests.close();
}

void AiState::start_analysis() {
  // Read afresh: this also runs right after the key was saved or removed.
  const auto key = host_.read_ai_key();
  if (!key || !session_.current()) return;
  const uint64_t gen = ++generation;
  analysis_task(*session_.current(), *key, gen, QPointer<AiState>(this));
}

void AiState::find_deadlines() {
  const auto key = host_.ai_key();
  if (!key || jobs.contains("*")) return;
  auto ids = recent_note_ids(session_.mirror.notes(), kDeadlineNotes);
  jobs.insert("*");
  session_.notify();
  find_deadlines_task(std::move(ids), *key, QPointer<AiState>(this));
}


std::vector<store::Point> AiState::visible_points(const std::string& id) {
  const auto& cache = session_.mirror.points_cache();
  auto it = cache.find(id);
  if (it == cache.end() || it->second.empty()) return {};
  // The marks as last read: every write of a mark reads them again, and so does the reload
  // after another program's write.
  return collect_visible_points(session_.mirror.marks(), store::now_ms(), id, it->second);
}

void AiState::set_point_mark(const std::string& key, std::optional<std::string> mark) {
  if (mark)
    (void)session_.store.set_point_mark(key, stored_mark(*mark, store::now_ms()));
  else
    (void)session_.store.set_point_mark(key, std::nullopt);
  session_.mirror.refresh_due_items();
  session_.notify();
}

void AiState::toggle_panel(const std::string& seen_key) {
  points_seen.insert(seen_key);
  if (panel_open) return close_panel();
  session_.keep_focus_under_overlay();
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  panel_open = true;
  session_.notify();
}

void AiState::close_panel() {
  panel_open = false;
  session_.notify();
  session_.give_focus_back();
}

void AiState::tick_due_item(const remember::DueItem& item) {
  if (const auto* task = std::get_if<remember::TaskSource>(&item.source)) {
    // The row was drawn from the due items of the last reload: the line must still hold it.
    host_.toggle_task(item.note_id, task->line, analysis::Task{item.text, task->line, item.done});
    return;
  }
  const auto& point = std::get<remember::PointSource>(item.source);
  set_point_mark(point.key, item.done ? std::nullopt : std::optional<std::string>("fait"));
}

void AiState::open_due_item(const std::string& id) {
  session_.list_tab = ground::ListTab::Due;
  session_.open_note(id);
  session_.screen = ground::View::Notes;
  session_.notify();
}

}  // namespace ui::ai
