#include "ui/ai/analysis.hpp"

#include <QTimer>

#include <fmt/format.h>

#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "ui/ai/logic.hpp"
#include "ui/ai/state.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/jobs.hpp"

namespace ui::ai {

namespace {

// Runs work on the assistant's lane of AI requests and hands its result to done on the UI
// thread, unless the assistant is gone by then.
template <class T>
void in_background(QPointer<AiState> app, std::function<T()> work,
                   std::function<void(AiState&, const T&)> done) {
  if (!app) return;
  AiState* owner = app.data();
  ground::run_on_worker(owner, owner->requests, std::move(work),
                        [owner, done = std::move(done)](T result) { done(*owner, result); });
}

// A note that may be sent: live, neither in the trash nor purged.
Result<std::optional<store::Note>> live_note(store::Store& st, const std::string& id) {
  TRY(row, st.note(id));
  if (row && (row->deleted || row->purged)) return std::optional<store::Note>{};
  return row;
}

}  // namespace

void analysis_task(std::string id, std::string key, uint64_t generation, QPointer<AiState> app) {
  if (!app) return;
  auto run = [id, key = std::move(key), generation, app] {
    if (!app || !analysis_still_wanted(*app, id, generation)) return;
    mark_analysis_running(*app, id);
    in_background<Result<bool>>(
        app, [id, key, endpoint = app->endpoint()] { return refresh_one(id, key, endpoint); },
        [id](AiState& v, const Result<bool>& outcome) { finish_analysis(v, id, outcome); });
  };
  if (app->delay)
    app->delay(kAnalysisDelay, std::move(run));
  else
    QTimer::singleShot(kAnalysisDelay, app.data(), std::move(run));
}

bool analysis_still_wanted(const AiState& app, const std::string& id, uint64_t generation) {
  return app.generation == generation && !app.note_dirty() && !app.jobs.contains(id);
}

void mark_analysis_running(AiState& app, const std::string& id) {
  app.jobs.insert(id);
  app.session().notify();
}

Result<bool> refresh_one(const std::string& id, const std::string& key, const remember::Endpoint& endpoint) {
  TRY(st, store::Store::open_default());
  TRY(note, live_note(st, id));
  if (!note) return fail("note");
  return remember::refresh_note(st, key, *note, endpoint);
}

void finish_analysis(AiState& app, const std::string& id, const Result<bool>& outcome) {
  app.jobs.erase(id);
  if (!outcome) {
    // Said in the window's language, on the settings page and beside the note it was about.
    app.error = failure_text(outcome.error(), i18n::is_english());
    app.error_note = app.error ? std::optional<std::string>(id) : std::nullopt;
  } else {
    app.error.reset();
    app.error_note.reset();
    // The cache holds live notes only: a note trashed meanwhile keeps none.
    if (app.session().mirror.find_note(id)) {
      auto points = app.session().store.points_of(id);
      app.session().mirror.keep_points(id, points ? std::move(*points) : std::vector<store::Point>{});
    }
    app.session().mirror.refresh_due_items();
  }
  app.session().notify();
}

void find_deadlines_task(std::vector<std::string> ids, std::string key, QPointer<AiState> app) {
  in_background<Result<std::size_t>>(
      std::move(app),
      [ids = std::move(ids), key = std::move(key), endpoint = app->endpoint()] {
        return refresh_many(ids, key, endpoint);
      },
      [](AiState& v, const Result<std::size_t>& outcome) { finish_find_deadlines(v, outcome); });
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

void finish_find_deadlines(AiState& app, const Result<std::size_t>& outcome) {
  app.jobs.erase("*");
  if (!outcome) {
    // The user asked from the due view: the toast answers there.
    app.error = failure_text(outcome.error(), i18n::is_english());
    app.error_note.reset();
    if (app.error) app.session().show_toast(*app.error);
  } else
    app.session().show_toast(fmt::format("{} {}", *outcome, i18n::tr("note(s) analysée(s)", "note(s) analysed")));
  app.session().reload();
  app.session().notify();
}

}  // namespace ui::ai

