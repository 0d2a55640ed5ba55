// The refresh tick, the reload from the store and the word and task counter.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "ui/settings/state.hpp"
#include "ui/shell/app.hpp"

namespace ui::app {

namespace {

// A duration in the short debug form: "812ns", "15.2µs", "3.406ms", "1.250s".
std::string debug_duration(Clock::duration d) {
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  if (ns >= 1e9) return fmt::format("{:.3f}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{:.3f}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{:.1f}µs", ns / 1e3);
  return fmt::format("{}ns", static_cast<long long>(ns));
}

}  // namespace

void Moravel::reload() {
  const auto start = Clock::now();
  mirror.reload();
  if (std::getenv("MORAVEL_DEBUG_RENDERS"))
    std::fprintf(stderr, "reload in %s\n", debug_duration(Clock::now() - start).c_str());
  emit notes_reloaded();
  update_word_count();
}

void Moravel::follow_replaced_file() {
  // The autosaves on the worker end first; their own connection opens again on the new file.
  notes::EditingState& editing = *editing_;
  editing.drop_save_store();
  // The sync threads' connections to the old file close before the new file opens.
  if (sync_node) {
    sync_node.reset();
    sync_waits_reopen_ = true;
  }
  std::optional<store::Note> open_note;
  if (current)
    if (const store::Note* n = mirror.find_note(*current)) open_note = *n;
  auto reopened = store.reopen_if_replaced();
  if (!reopened) {
    show_toast(
        fmt::format("{}{}", i18n::tr("Notes non enregistrées : ", "Notes not saved: "), reopened.error().message()));
    return;
  }
  mirror.forget_reading();
  reload();
  if (sync_waits_reopen_) {
    sync_waits_reopen_ = false;
    sync_node = synchro::Node::start(store.dir(), node_options);
  }
  std::string said =
      i18n::tr("Le fichier des notes a été remplacé sur le disque : les notes viennent du nouveau fichier.",
               "The notes file was replaced on disk: notes come from the new file.");
  if (current && editing.title_input && editing.body_input) {
    const bool in_new_file = mirror.find_note(*current) != nullptr;
    if (in_new_file && editing.dirty) {
      // Unsaved edits merge with the note as the new file holds it.
      editing.save_current();
    } else if (in_new_file) {
      const store::Note stored = *mirror.find_note(*current);
      if (!editing.inputs_show(stored.title, stored.body))
        editing.apply_stored(stored.title, stored.body);
      else
        editing.remember_loaded(stored.title, stored.body);
    } else if (editing.dirty && open_note) {
      // The typed text is not lost with the old file: the note goes into the new one.
      store::Note note = std::move(*open_note);
      note.title = editing.title_input->text().toStdString();
      note.body = editing.body_text();
      auto written = store.batch_writes([&]() -> Status {
        TRY(row, store.note(note.id));
        if (row) return {};  // written meanwhile by another program: the next save merges into it
        return store.save_note(note);
      });
      if (written) {
        editing.dirty = false;
        reload();
        editing.remember_loaded(note.title, note.body);
        said += i18n::tr(" La note ouverte y a été ajoutée.", " The open note was added to it.");
      } else {
        said +=
            fmt::format("{}{}", i18n::tr(" Note non enregistrée : ", " Note not saved: "), written.error().message());
      }
    } else {
      current.reset();
      emit current_changed();
    }
  }
  show_toast(std::move(said));
}

void Moravel::refresh_tick() {
  ++work.ticks;
  if (store.replaced()) follow_replaced_file();
  // While the old file's connection stays (the new file cannot be opened yet), nothing is
  // reloaded or saved through it.
  const bool stale = store.replaced();
  // Edits whose save failed are tried again, until the store takes them.
  if (!stale) editing_->retry_failed_save(!toast);
  const uint64_t applied = sync_node ? sync_node->applied_total() : 0;
  const int64_t version = store.data_version();
  if (!stale && (version != mirror.seen_data_version() || applied != seen_applied)) {
    seen_applied = applied;
    reload();
    if (current && editing_->title_input && editing_->body_input) editing_->follow_open_note();
  } else {
    mirror.follow_time();
  }
  if (sync_node) {
    // The node's status moves when a vault is joined or left, by this process or another one.
    std::string status = sync_node->status();
    if (status != seen_status_) {
      seen_status_ = std::move(status);
      settings_->forget_vault();
    }
  }
  if (toast && !toast_hovered_ && !toast_whole_ && Clock::now() - toast->at > std::chrono::seconds(4)) toast.reset();
  // While an import or export runs, its toast stays up (or comes back after another one).
  if (const auto& job = settings_->file_job(); !toast && job) show_toast(*job);
  if (!toast && editing_->paste_busy()) show_toast(paste_busy_text());
  notify();
}

void Moravel::update_word_count() {
  const Totals totals = mirror.facts().totals();
  tasks_total = totals.tasks_total;
  tasks_done = totals.tasks_done;
  if (totals.words == words_target) return;
  if (words_target != 0 && totals.words > words_target) {
    words_added = static_cast<int64_t>(totals.words - words_target);
    words_added_at = Clock::now();
  }
  words_target = totals.words;
  if (!counter_running) {
    counter_running = true;
    counter_timer_->start();
  }
}

bool Moravel::ease_word_count() {
  auto [shown, running] = ease_step(words_shown, words_target);
  words_shown = shown;
  counter_running = running;
  notify();
  return counter_running;
}

}  // namespace ui::app
