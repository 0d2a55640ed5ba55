// The editor's suggestions: the refresh after every change of the body, the banners' simple
// answers and their three actions that change notes (mark a password, convert bullets, split).
#include "ui/notes/suggestions.hpp"

#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "ui/notes/banners.hpp"
#include "ui/notes/body_fill.hpp"
#include "ui/notes/editing.hpp"
#include "ui/notes/highlighter.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/notes/body_editor.hpp"

namespace ui::notes {

namespace {

// Bodies shorter than this are read for suggestions at once, on the keystroke.
constexpr std::size_t kSuggestAtOnceBytes = 128 * 1024;

std::string not_saved(const Error& e) { return notes::not_saved_text(e.message()); }

}  // namespace

SuggestionsState::SuggestionsState(ground::SessionParts session, Host& host, QObject* parent)
    : QObject(parent), session_(std::move(session)), host_(host) {}

void SuggestionsState::refresh() {
  QPlainTextEdit* editor = host_.body_input();
  if (!editor) return;
  // One highlighter for the body editor's life; it recolours each changed line by itself.
  if (!decorations_) decorations_ = new notes::BodyHighlighter(editor->document());
  const notes::TextMirror* mirror = notes::TextMirror::of(editor->document());
  // A text still coming in is long: while the worker reads an earlier one, the next read waits
  // for it; a text typed in since it began to come is read once it is in (see BodyFill's end),
  // so that its whole text is not made for the keys typed meanwhile.
  if (const notes::BodyFill* fill = notes::BodyFill::of(*editor); mirror && fill && fill->running()) {
    if (running_) {
      generation_ = mirror->generation();
      return;
    }
    if (!fill->whole_made()) {
      generation_ = 0;
      return;
    }
  }
  std::shared_ptr<const std::string> body = host_.body();
  // A short body is read at once; a long one on the worker, which reads only the newest text
  // when it comes free, so typing never waits for a read of the whole note.
  if (body->size() < kSuggestAtOnceBytes || !mirror) {
    generation_ = 0;
    apply(body, 0, suggest(*body));
    return;
  }
  const uint64_t generation = mirror->generation();
  if (generation_ == generation) return;
  generation_ = generation;
  if (running_) return;
  running_ = true;
  using Read = std::pair<std::shared_ptr<const std::string>, Suggestions>;
  ground::run_on_worker(
      this, host_.text_reads(),
      [body = std::move(body)]() mutable {
        // Read from a copy of its own, made here: the editor's text is let go at once, so the
        // keys typed meanwhile edit it in place.
        auto own = std::make_shared<const std::string>(*body);
        body.reset();
        Suggestions read = suggest(*own);
        return Read{std::move(own), std::move(read)};
      },
      [this, generation](Read read) {
        running_ = false;
        if (!host_.body_input()) return;
        // Read for an older text: the newest one is read now, these are dropped.
        if (generation != generation_ || text_generation() != generation) {
          if (generation_ != 0) {
            generation_ = 0;
            refresh();
          }
          return;
        }
        apply(std::move(read.first), generation, std::move(read.second));
        session_.notify();
      });
}

uint64_t SuggestionsState::text_generation() const {
  const notes::TextMirror* mirror =
      host_.body_input() ? notes::TextMirror::of(host_.body_input()->document()) : nullptr;
  return mirror ? mirror->generation() : 0;
}

const std::string& SuggestionsState::body() const {
  static const std::string none;
  return source_ ? *source_ : none;
}

bool SuggestionsState::read_from(const std::shared_ptr<const std::string>& text) const {
  if (!source_) return false;
  return source_ == text || (source_generation_ != 0 && source_generation_ == text_generation());
}

void SuggestionsState::settle() {
  if (!host_.body_input()) return;
  std::shared_ptr<const std::string> body = host_.body();
  if (this->body().size() == body->size() && this->body() == *body) return;
  generation_ = 0;
  apply(body, 0, suggest(*body));
}

void SuggestionsState::clear() {
  bullets_.clear();
  credentials_.clear();
  split_.reset();
  source_.reset();
  source_generation_ = 0;
}

void SuggestionsState::apply(std::shared_ptr<const std::string> body, uint64_t generation, Suggestions&& read) {
  source_ = std::move(body);
  source_generation_ = generation;
  bullets_ = std::move(read.bullets);
  credentials_ = std::move(read.credentials);
  split_ = std::move(read.split);
}

void SuggestionsState::reveal_secret(const std::string& fingerprint) { revealed_secret_ = fingerprint; }

void SuggestionsState::conceal_secret(const std::string& fingerprint) {
  if (revealed_secret_ == fingerprint) revealed_secret_.reset();
}

void SuggestionsState::conceal_secrets() { revealed_secret_.reset(); }

void SuggestionsState::dismiss_bullets(const std::string& note_id, std::size_t start) {
  dismissed_bullets_.insert({note_id, start});
  session_.notify();
}

void SuggestionsState::postpone_split(const std::string& note_id) {
  split_later_.insert(note_id);
  session_.notify();
}

void SuggestionsState::mark_secret(const std::string& value, bool hide) {
  host_.save();
  if (!host_.current()) return;
  // The answer joins the marks as stored now, in the transaction that reads them.
  auto written = session_.store.change_note(*host_.current(), [&](store::Note& note) -> Result<bool> {
    note.secrets = answer_secret(std::move(note.secrets), value, hide);
    return true;
  });
  // The mark is what keeps the password out of the previews, the AI requests, the MCP answers,
  // exports and sync: memory follows the store, never the other way round.
  if (!written) {
    session_.toast(not_saved(written.error()));
    session_.notify();
    return;
  }
  if (!*written) return;
  // Its copy, its title and its due rows, which mask the password from now on.
  host_.follow_write(**written);
  refresh();
  session_.notify();
}

void SuggestionsState::convert_bullets(std::size_t start, std::size_t end) {
  if (!host_.body_input()) return;
  // The banner may show the runs of a text typed over since: the run is converted only when it
  // is one of the text shown now.
  const bool current_runs = body() == *host_.body();
  settle();
  if (!current_runs && std::find(bullets_.begin(), bullets_.end(), std::pair{start, end}) == bullets_.end()) {
    session_.notify();
    return;
  }
  host_.replace_body(analysis::bullets_to_tasks(*host_.body(), start, end));
  // A failed save has shown its own error and kept the edit marked unsaved.
  if (!host_.dirty()) session_.toast(i18n::tr("Transformé en tâches", "Turned into tasks"));
  session_.notify();
}

void SuggestionsState::split_note() {
  if (host_.body_input()) settle();
  if (!split_ || !host_.body_input()) return;
  const std::vector<analysis::Section> sections = *split_;
  host_.save();
  const store::Note* open = host_.open_note();
  if (!open) return;
  const store::Note note = *open;
  // The editor holds the text the user sees, also when the last save failed.
  const std::string body = *host_.body();

  std::vector<analysis::FolderTags> others;
  for (const auto& n : session_.mirror.notes())
    if (n.id != note.id) others.emplace_back(n.folder, analysis::hashtags(n.body));
  const SplitPlan plan = plan_split(body, sections, note.folder, others);

  // Every new note is stored before the open one loses a line: a failure keeps the whole text,
  // marked unsaved, and says so.
  std::size_t created = 0;
  for (const auto& part : plan.created) {
    store::Note fresh = store::Note::create(part.title, part.body, part.folder);
    fresh.secrets = note.secrets;
    if (auto saved = session_.store.save_note(fresh); !saved) {
      host_.dirty() = true;
      session_.reload();
      session_.toast(not_saved(saved.error()));
      if (created > 0) session_.wrote();
      session_.notify();
      return;
    }
    ++created;
  }
  split_later_.insert(note.id);
  host_.replace_body(plan.first_text);
  // The sections now live in their own notes: undo must not bring them back into this one.
  host_.body_input()->document()->clearUndoRedoStacks();
  session_.reload();
  if (!host_.dirty())
    session_.toast(i18n::trs(fmt::format("{} nouvelle(s) note(s) créée(s) et classée(s)", created),
                             fmt::format("{} new note(s) created and filed", created)));
  session_.notify();
}

}  // namespace ui::notes
