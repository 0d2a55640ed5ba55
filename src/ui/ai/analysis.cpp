#include "ui/ai/analysis.hpp"

#include <QTimer>

#include <fmt/format.h>

#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "ui/ai/logic.hpp"
#include "ui/settings/state.hpp"
#include "ui/ground/app.hpp"
#include "ui/ground/jobs.hpp"

namespace ui::ai {

namespace {

// Runs work on the view's lane of AI requests and hands its result to done on the UI thread,
// unless the view is gone by then.
template <class T>
void in_background(QPointer<app::Moravel> app, std::function<T()> work,
                   std::function<void(app::Moravel&, const T&)> done) {
  if (!app) return;
  app::Moravel* owner = app.data();
  app::run_on_worker(owner, owner->ai_requests, std::move(work),
                     [owner, done = std::move(done)](T result) { done(*owner, result); });
}

// A note that may be sent: live, neither in the trash nor purged.
Result<std::optional<store::Note>> live_note(store::Store& st, const std::string& id) {
  TRY(row, st.note(id));
  if (row && (row->deleted || row->purged)) return std::optional<store::Note>{};
  return row;
}

}  // namespace

void analysis_task(std::string id, std::string key, uint64_t generation, QPointer<app::Moravel> app) {
  if (!app) return;
  auto run = [id, key = std::move(key), generation, app] {
    if (!app || !analysis_still_wanted(*app, id, generation)) return;
    mark_analysis_running(*app, id);
    in_background<Result<bool>>(
        app, [id, key, endpoint = app->ai_endpoint()] { return refresh_one(id, key, endpoint); },
        [id](app::Moravel& v, const Result<bool>& outcome) { finish_analysis(v, id, outcome); });
  };
  if (app->delay)
    app->delay(kAnalysisDelay, std::move(run));
  else
    QTimer::singleShot(kAnalysisDelay, app.data(), std::move(run));
}

bool analysis_still_wanted(const app::Moravel& app, const std::string& id, uint64_t generation) {
  return app.analysis_generation == generation && !app.editing().dirty && !app.ai_jobs.contains(id);
}

void mark_analysis_running(app::Moravel& app, const std::string& id) {
  app.ai_jobs.insert(id);
  app.notify();
}

Result<bool> refresh_one(const std::string& id, const std::string& key, const remember::Endpoint& endpoint) {
  TRY(st, store::Store::open_default());
  TRY(note, live_note(st, id));
  if (!note) return fail("note");
  return remember::refresh_note(st, key, *note, endpoint);
}

void finish_analysis(app::Moravel& app, const std::string& id, const Result<bool>& outcome) {
  app.ai_jobs.erase(id);
  if (!outcome) {
    // Said in the window's language, on the settings page and beside the note it was about.
    app.ai_error = failure_text(outcome.error(), i18n::is_english());
    app.ai_error_note = app.ai_error ? std::optional<std::string>(id) : std::nullopt;
  } else {
    app.ai_error.reset();
    app.ai_error_note.reset();
    // The cache holds live notes only: a note trashed meanwhile keeps none.
    if (app.mirror.find_note(id)) {
      auto points = app.store.points_of(id);
      app.mirror.keep_points(id, points ? std::move(*points) : std::vector<store::Point>{});
    }
    app.mirror.refresh_due_items();
  }
  app.notify();
}

void find_deadlines_task(std::vector<std::string> ids, std::string key, QPointer<app::Moravel> app) {
  in_background<Result<std::size_t>>(
      std::move(app),
      [ids = std::move(ids), key = std::move(key), endpoint = app->ai_endpoint()] {
        return refresh_many(ids, key, endpoint);
      },
      [](app::Moravel& v, const Result<std::size_t>& outcome) { finish_find_deadlines(v, outcome); });
}

Result<std::size_t> refresh_many(const std::vector<std::string>& ids, const std::string& key,
                                 const remember::Endpoint& endpoint) {
  TRY(st, store::Store::open_default());
  std::size_t count = 0;
  for (const auto& id : ids) {
    TRY(note, live_note(st, id));
    if (!note) continue;
    TRY(renewed, remember::refresh_note(st, key, *note, endpoint));
    count += renewed;
  }
  return count;
}

void finish_find_deadlines(app::Moravel& app, const Result<std::size_t>& outcome) {
  app.ai_jobs.erase("*");
  if (!outcome) {
    // The user asked from the due view: the toast answers there.
    app.ai_error = failure_text(outcome.error(), i18n::is_english());
    app.ai_error_note.reset();
    if (app.ai_error) app.show_toast(*app.ai_error);
  } else
    app.show_toast(fmt::format("{} {}", *outcome, i18n::tr("note(s) analysée(s)", "note(s) analysed")));
  app.reload();
  app.notify();
}

}  // namespace ui::ai

namespace ui::app {

void Moravel::start_analysis() {
  // Read afresh: this also runs right after the key was saved or removed.
  const auto key = settings().read_ai_key();
  if (!key || !current) return;
  const uint64_t generation = ++analysis_generation;
  ai::analysis_task(*current, *key, generation, QPointer<Moravel>(this));
}

void Moravel::find_deadlines() {
  const auto key = settings().ai_key();
  if (!key || ai_jobs.contains("*")) return;
  auto ids = ai::recent_note_ids(mirror.notes(), ai::kDeadlineNotes);
  ai_jobs.insert("*");
  notify();
  ai::find_deadlines_task(std::move(ids), *key, QPointer<Moravel>(this));
}

}  // namespace ui::app
