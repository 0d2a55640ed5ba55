// The editor's suggestions: the refresh after every change of the body, the banners' simple
// handlers and their three actions that change notes (mark a password, convert bullets, split).
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "ui/notes/banners.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/highlighter.hpp"
#include "ui/shell/app.hpp"

namespace ui::app {

namespace {

const store::Note* note_in(const std::vector<store::Note>& notes, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (auto& n : notes)
    if (n.id == *id) return &n;
  return nullptr;
}

// Bodies shorter than this are read for suggestions at once, on the keystroke.
constexpr std::size_t kSuggestAtOnceBytes = 128 * 1024;

std::string not_saved(const Error& e) { return not_saved_text(e.message()); }

}  // namespace

void Moravel::refresh_suggestions() {
  if (!body_input) return;
  // One highlighter for the view's life; it recolours each changed line by itself.
  if (!body_decorations) body_decorations = new ui::BodyHighlighter(body_input->document());
  std::shared_ptr<const std::string> body = body_shared();
  // A short body is read at once; a long one on the worker, which reads only the newest text
  // when it comes free, so typing never waits for a read of the whole note.
  if (body->size() < kSuggestAtOnceBytes || !ui::TextMirror::of(body_input->document())) {
    suggestions_generation_ = 0;
    apply_suggestions(body, banners::suggest(*body));
    return;
  }
  const uint64_t generation = body_generation_;
  if (suggestions_generation_ == generation) return;
  suggestions_generation_ = generation;
  if (suggestions_running_) return;
  suggestions_running_ = true;
  run_on_worker(
      this, text_reads, [body] { return banners::suggest(*body); },
      [this, body, generation](banners::Suggestions read) {
        suggestions_running_ = false;
        if (!body_input) return;
        // Read for an older text: the newest one is read now, these are dropped.
        if (generation != suggestions_generation_ || body_shared() != body) {
          if (suggestions_generation_ != 0) {
            suggestions_generation_ = 0;
            refresh_suggestions();
          }
          return;
        }
        apply_suggestions(body, std::move(read));
        notify();
      });
}

void Moravel::settle_suggestions() {
  if (!body_input) return;
  std::shared_ptr<const std::string> body = body_shared();
  if (suggestions_body.size() == body->size() && suggestions_body == *body) return;
  suggestions_generation_ = 0;
  apply_suggestions(body, banners::suggest(*body));
}

void Moravel::apply_suggestions(std::shared_ptr<const std::string> body, banners::Suggestions&& read) {
  suggestions_body = *body;
  suggestions_source = std::move(body);
  bullet_suggestions = std::move(read.bullets);
  credential_suggestions = std::move(read.credentials);
  split_sections = std::move(read.split);
}

int64_t Moravel::seconds_open() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock() - opened_at).count();
}

void Moravel::open_scribble(const std::string& image_id) {
  start_scribble(image_id);
  notify();
}

void Moravel::dismiss_pasted_image() {
  pasted_image.reset();
  notify();
}

void Moravel::dismiss_bullets(const std::string& note_id, std::size_t start) {
  dismissed_bullets.insert({note_id, start});
  notify();
}

void Moravel::postpone_split(const std::string& note_id) {
  split_later.insert(note_id);
  notify();
}

void Moravel::mark_secret(const std::string& value, bool hide) {
  save_current();
  if (!current) return;
  // The answer joins the marks as stored now, in the transaction that reads them.
  auto written = store.change_note(*current, [&](store::Note& note) -> Result<bool> {
    note.secrets = banners::answer_secret(std::move(note.secrets), value, hide);
    return true;
  });
  // The mark is what keeps the password out of the previews, the AI requests, the MCP answers,
  // exports and sync: memory follows the store, never the other way round.
  if (!written) {
    show_toast(not_saved(written.error()));
    notify();
    return;
  }
  if (!*written) return;
  // Its copy, its title and its due rows, which mask the password from now on.
  follow_own_write(**written);
  refresh_suggestions();
  notify();
}

void Moravel::convert_bullets(std::size_t start, std::size_t end) {
  if (!body_input) return;
  // The banner may show the runs of a text typed over since: the run is converted only when it
  // is one of the text shown now.
  const bool current_runs = suggestions_body == *body_shared();
  settle_suggestions();
  if (!current_runs && std::find(bullet_suggestions.begin(), bullet_suggestions.end(), std::pair{start, end}) ==
                           bullet_suggestions.end()) {
    notify();
    return;
  }
  replace_body(analysis::bullets_to_tasks(body_text(), start, end));
  // A failed save has shown its own error and kept the edit marked unsaved.
  if (!dirty) show_toast(i18n::tr("Transformé en tâches", "Turned into tasks"));
  notify();
}

void Moravel::split_note() {
  if (body_input) settle_suggestions();
  if (!split_sections || !body_input) return;
  const std::vector<analysis::Section> sections = *split_sections;
  save_current();
  const store::Note* open = current_note();
  if (!open) return;
  const store::Note note = *open;
  // The editor holds the text the user sees, also when the last save failed.
  const std::string body = body_text();

  std::vector<analysis::FolderTags> others;
  for (const auto& n : mirror.notes())
    if (n.id != note.id) others.emplace_back(n.folder, analysis::hashtags(n.body));
  const banners::SplitPlan plan = banners::plan_split(body, sections, note.folder, others);

  // Every new note is stored before the open one loses a line: a failure keeps the whole text,
  // marked unsaved, and says so.
  std::size_t created = 0;
  for (const auto& part : plan.created) {
    store::Note fresh = store::Note::create(part.title, part.body, part.folder);
    fresh.secrets = note.secrets;
    if (auto saved = store.save_note(fresh); !saved) {
      dirty = true;
      reload();
      show_toast(not_saved(saved.error()));
      if (created > 0 && sync_node) sync_node->changed(store);
      notify();
      return;
    }
    ++created;
  }
  split_later.insert(note.id);
  replace_body(plan.first_text);
  // The sections now live in their own notes: undo must not bring them back into this one.
  body_input->document()->clearUndoRedoStacks();
  reload();
  if (!dirty)
    show_toast(i18n::trs(fmt::format("{} nouvelle(s) note(s) créée(s) et classée(s)", created),
                         fmt::format("{} new note(s) created and filed", created)));
  notify();
}

void Moravel::show_note_tasks() {
  save_current();
  show_tasks = true;
  notify();
}

void Moravel::show_note_body() {
  show_tasks = false;
  notify();
}

void Moravel::on_editor_scrolled() {
  auto* editor = dynamic_cast<ui::BodyEditor*>(body_input.data());
  if (!editor) return;
  const float y = static_cast<float>(editor->verticalScrollBar()->value() * editor->line_height());
  if (y == editor_scroll) return;
  if (std::getenv("MORAVEL_DEBUG_RENDERS")) std::fprintf(stderr, "scroll %gpx -> %gpx\n", editor_scroll, y);
  editor_scroll = y;
  notify();
}

}  // namespace ui::app
