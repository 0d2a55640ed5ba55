// The editing road: opening a note into the inputs, autosave, save, new note and following the
// stored note (the picture paste is in editing_paste.cpp).
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QBuffer>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "store/i18n.hpp"
#include "store/merge.hpp"
#include "store/recovery.hpp"
#include "mcp/mcp.hpp"
#include "platform/images.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/notes/editing.hpp"
#include "ui/ground/session.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::notes {

std::string not_saved_text(std::string_view cause) {
  return fmt::format("{}{}", i18n::tr("Note non enregistrée : ", "Note not saved: "), cause);
}

}  // namespace ui::notes

namespace ui::notes {

using ground::facts_of;
using ground::new_note_fields;
using ground::NoteFacts;
using ground::restore_toast;
using notes::not_saved_text;
using notes::strip_spacers;

namespace {

// Said when a save kept both versions of lines that another writer changed at the same place.
std::string both_kept_text() {
  return i18n::tr("Modifiée ailleurs au même endroit : les deux versions sont gardées, la tienne d'abord.",
                  "Changed elsewhere at the same place: both versions are kept, yours first.");
}

}  // namespace

EditingState::EditingState(ground::SessionParts session, Host& host, QObject* parent)
    : QObject(parent), session_(std::move(session)), host_(host) {}

EditingState::~EditingState() = default;

void EditingState::take_inputs(QLineEdit* title, QPlainTextEdit* body) {
  title_input = title;
  body_input = body;
  connect(body_input, &QPlainTextEdit::textChanged, this, [this] {
    // The raw text is compared: a change of formats alone (highlighting) is no edit. It is
    // recorded while the program writes the text too, so a later format change compares
    // against what the editor really holds.
    if (notes::TextMirror* mirror = notes::TextMirror::of(body_input->document())) {
      if (!mirror->take_changed()) return;
    } else {
      QString now = body_input->document()->toRawText();
      if (now == body_seen_) return;
      body_seen_ = std::move(now);
    }
    if (!loading_) on_body_changed();
  });
  connect(body_input->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { on_editor_scrolled(); });
  connect(title_input, &QLineEdit::textChanged, this, [this] {
    if (!loading_) on_body_changed();
  });
}

int64_t EditingState::seconds_open() const {
  return std::chrono::duration_cast<std::chrono::seconds>(host_.now() - opened_at).count();
}

void EditingState::dismiss_pasted_image() {
  pasted_image.reset();
  session_.notify();
}

void EditingState::write_quietly(const std::function<void()>& write) {
  const bool was_loading = loading_;
  loading_ = true;
  write();
  loading_ = was_loading;
}

void EditingState::on_editor_scrolled() {
  auto* editor = dynamic_cast<notes::BodyEditor*>(body_input.data());
  if (!editor) return;
  const float y = static_cast<float>(editor->verticalScrollBar()->value() * editor->line_height());
  if (y == editor_scroll_) return;
  if (std::getenv("MORAVEL_DEBUG_RENDERS")) std::fprintf(stderr, "scroll %gpx -> %gpx\n", editor_scroll_, y);
  editor_scroll_ = y;
  // The inline pictures and marks of the editor follow; no other screen draws this.
  session_.notify(ground::Change::OpenNote);
}

void EditingState::end_background_work() {
  for (ground::Lane* lane : {&clipboard_reads, &text_reads, &picture_writes}) lane->close();
  saves_.close();
}

void EditingState::open_note(const std::string& id) {
  if (!save_before_leaving()) return;
  const store::Note* found = session_.mirror.find_note(id);
  if (!found) return;
  const store::Note note = *found;
  host_.set_current(note.id);
  open_in_trash.reset();
  opened_at = host_.now();
  pasted_image.reset();
  show_tasks = false;
  host_.opened();
  load_inputs(note.title, note.body);
  host_.analyse();
  host_.show_editor();
  host_.current_changed();
  session_.notify();
}

bool EditingState::save_before_leaving() {
  save_current();
  if (!dirty || !host_.current()) return true;
  // Inputs that show the stored note again hold nothing that leaving would lose.
  if (loaded_.id == *host_.current() && inputs_show(loaded_.stored_title, *loaded_.stored_body)) {
    dirty = false;
    return true;
  }
  host_.show_editor();
  session_.toast(
      fmt::format("{} {}", not_saved_text(save_failure_),
                  i18n::tr("La note reste ouverte avec tes modifications.", "It stays open with your edits.")));
  session_.notify();
  return false;
}

std::optional<EditingState::Kept> EditingState::keep_before_leaving() {
  finish_pastes();
  save_current();
  if (!dirty || !host_.current() || !title_input || !body_input) return std::nullopt;
  if (loaded_.id == *host_.current() && inputs_show(loaded_.stored_title, *loaded_.stored_body)) {
    dirty = false;
    return std::nullopt;
  }
  const bool based = loaded_.id == *host_.current();
  store::Recovery edits{*host_.current(), title_input->text().toStdString(), body_text(),
                        based ? loaded_.stored_title : std::string(), based ? *loaded_.stored_body : std::string()};
  const std::string cause = save_failure_.empty() ? std::string("?") : save_failure_;
  auto file = store::keep_recovery(session_.store.dir(), edits);
  if (!file)
    return Kept{fmt::format(fmt::runtime(i18n::tr("Tes modifications n'ont pas pu être enregistrées ({}) ni gardées "
                                                  "ailleurs ({}) : quitter les perd.",
                                                  "Your edits could not be saved ({}) nor kept elsewhere ({}): "
                                                  "quitting loses them.")),
                            cause, file.error().message()),
                std::nullopt};
  dirty = false;
  return Kept{fmt::format(fmt::runtime(i18n::tr("Tes modifications n'ont pas pu être enregistrées ({}). Elles sont "
                                                "gardées dans {} et reviendront dans leur note au prochain démarrage.",
                                                "Your edits could not be saved ({}). They are kept in {} and go back "
                                                "into their note at the next start.")),
                          cause, file->string()),
              std::move(*file)};
}

void EditingState::unkeep(const Kept& kept) {
  if (!kept.file) return;
  std::error_code ec;
  std::filesystem::remove(*kept.file, ec);
  dirty = true;
}

void EditingState::close_open_note() {
  host_.set_current(std::nullopt);
  open_in_trash.reset();
  load_inputs("", "");
  dirty = false;
  host_.current_changed();
}

void EditingState::follow_own_write(store::Note note, std::optional<NoteFacts> facts, int64_t rev) {
  if (note.deleted) {
    if (open_in_trash && open_in_trash->id == note.id) open_in_trash = std::move(note);
  } else {
    session_.mirror.saved(std::move(note), std::move(facts), rev);
  }
  // The mirror's data version stays: this connection's own writes never move it, and a
  // commit of another connection since the last reload must still reach the next tick.
  session_.wrote();
}

void EditingState::restore_open_note() {
  if (!host_.current() || !open_in_trash) return;
  // What was typed goes back with the note; edits that cannot be saved yet stay pending.
  save_current();
  const std::string id = *host_.current();
  const Status restored = session_.store.restore_note(id);
  session_.reload();
  if (restored && session_.mirror.find_note(id)) open_in_trash.reset();
  session_.wrote();
  session_.toast(restore_toast(restored, i18n::is_english()));
  session_.notify();
}

void EditingState::save_if_open_in_trash(const std::string& id) {
  if (host_.current() == id && open_in_trash) save_current();
}

void EditingState::restored_from_trash(const std::string& id) {
  if (host_.current() == id && session_.mirror.find_note(id)) open_in_trash.reset();
}

void EditingState::purged_from_trash(const std::optional<std::string>& id) {
  if (!open_in_trash) return;
  if (id) {
    if (host_.current() == *id) close_open_note();
  } else if (auto row = session_.store.note(open_in_trash->id); row && (!*row || (*row)->purged)) {
    close_open_note();
  }
}

void EditingState::close_trashed_note() {
  if (!host_.current() || !open_in_trash) return;
  if (!save_before_leaving()) return;
  close_open_note();
  session_.notify();
}

void EditingState::load_inputs(const std::string& title, const std::string& body) {
  loading_ = true;
  title_input->setText(QString::fromStdString(title));
  notes::load_text(*body_input, editor_text(body));
  loading_ = false;
  remember_loaded(title, body);
  // The suggestions of the note shown before go: a long body's own come from the worker.
  host_.clear_suggestions();
  host_.refresh_suggestions();
}

namespace {

// Changes a line input's text in place, over the span that differs, as one undo step: the caret
// and the selection stay with the text around them.
void edit_line(QLineEdit& input, const QString& text) {
  const QString old = input.text();
  if (old == text) return;
  const qsizetype shorter = std::min(old.size(), text.size());
  qsizetype head = 0;
  while (head < shorter && old[head] == text[head]) ++head;
  if (head > 0 && head < old.size() && old[head].isLowSurrogate()) --head;
  qsizetype tail = 0;
  while (tail < shorter - head && old[old.size() - 1 - tail] == text[text.size() - 1 - tail]) ++tail;
  if (tail > 0 && old[old.size() - tail].isLowSurrogate()) --tail;
  const qsizetype removed_to = old.size() - tail, added = text.size() - head - tail;
  auto carry = [&](qsizetype at) {
    if (at <= head) return at;
    if (at >= removed_to) return at + added - (removed_to - head);
    return head + added;
  };
  const bool selected = input.hasSelectedText();
  const qsizetype start = input.selectionStart(), end = selected ? input.selectionEnd() : start;
  const qsizetype caret = input.cursorPosition();
  input.setSelection(static_cast<int>(head), static_cast<int>(removed_to - head));
  input.insert(text.mid(head, added));
  if (selected) {
    const qsizetype from = carry(caret == start ? end : start), to = carry(caret);
    input.setSelection(static_cast<int>(from), static_cast<int>(to - from));
  } else {
    input.setCursorPosition(static_cast<int>(carry(caret)));
  }
}

}  // namespace

void EditingState::apply_stored(const std::string& title, const std::string& body) {
  loading_ = true;
  edit_line(*title_input, QString::fromStdString(title));
  notes::edit_body(*body_input, body, [this](std::string_view id) { return spacer_count(id); });
  loading_ = false;
  remember_loaded(title, body);
  host_.refresh_suggestions();
}

void EditingState::remember_loaded(const std::string& title, const std::string& body) {
  std::shared_ptr<const std::string> shown = body_shared();
  // A body shown exactly as stored is held once.
  std::shared_ptr<const std::string> stored = *shown == body ? shown : std::make_shared<const std::string>(body);
  loaded_ = {host_.current().value_or(std::string()), title, std::move(stored), title_input->text().toStdString(),
             std::move(shown)};
}

bool EditingState::inputs_show(const std::string& title, const std::string& body) {
  const std::string shown_title = title_input->text().toStdString();
  if (shown_title != title && shown_title != QString::fromStdString(title).toStdString()) return false;
  const std::shared_ptr<const std::string> shown_body = body_shared();
  if (*shown_body == body) return true;
  // A body the editor holds exactly, with no zero-width space of its own, is shown only as itself.
  if (notes::kept_exactly(body) && body.find("\u200B") == std::string::npos) return false;
  return *shown_body == strip_spacers(notes::plain_text_round_trip(editor_text(body)));
}

void EditingState::on_body_changed() {
  dirty = true;
  host_.refresh_suggestions();
  const uint64_t counter = ++edit_counter_;
  auto due = [self = QPointer<EditingState>(this), counter] {
    if (self && self->edit_counter_ == counter) self->autosave();
  };
  auto later = [this](std::chrono::milliseconds wait, std::function<void()> run) {
    if (autosave_delay)
      autosave_delay(wait, std::move(run));
    else
      QTimer::singleShot(wait, this, std::move(run));
  };
  later(kAutosaveDelay, std::move(due));
  // Keys that keep coming postpone the pause's autosave for ever: the first edit since the last
  // such deadline also sets one, so every edit is saved within kAutosaveLongest.
  if (!longest_wait_armed_) {
    longest_wait_armed_ = true;
    later(kAutosaveLongest, [self = QPointer<EditingState>(this)] {
      if (!self) return;
      self->longest_wait_armed_ = false;
      if (self->dirty) self->autosave();
    });
  }
  session_.notify();
}

namespace {

// Notes at least this long (typed or stored) are autosaved on the worker.
constexpr std::size_t kSaveOnWorkerBytes = 256 * 1024;

// Reads the open note and writes the typed title and body into it, in one store change, so no
// other writer's change falls between; when another writer changed it since the inputs took it,
// its changes and the typed ones are merged against what the inputs then showed, by lines and
// inside a line; lines both changed at the same words stand in both versions, the typed one
// first, and `both_kept` says so. The note written, or none when it is gone.
Result<std::optional<store::Note>> write_typed(store::Store& st, const std::string& id, const std::string& typed_title,
                                               const std::string& typed_body, const std::string& loaded_id,
                                               const std::string& loaded_title, const std::string& loaded_body,
                                               const std::string& shown_title, const std::string& shown_body,
                                               bool& both_kept) {
  both_kept = false;
  return st.change_note(id, [&](store::Note& note) -> Result<bool> {
    if (loaded_id == note.id && (note.title != loaded_title || note.body != loaded_body)) {
      analysis::Merge title = analysis::merge_texts(shown_title, note.title, typed_title);
      analysis::Merge body = analysis::merge_texts(shown_body, note.body, typed_body);
      // A title is one line: its two versions stand side by side.
      if (title.both_kept)
        for (std::size_t at = title.text.find('\n'); at != std::string::npos; at = title.text.find('\n', at))
          title.text.replace(at, 1, " / ");
      note.title = std::move(title.text);
      note.body = std::move(body.text);
      both_kept = title.both_kept || body.both_kept;
    } else {
      note.title = typed_title;
      note.body = typed_body;
    }
    return true;
  });
}

}  // namespace

// One autosave on the worker: what the inputs held, and what the write did.
struct EditingState::SaveOnWorker {
  std::string id, typed_title;
  std::shared_ptr<const std::string> typed_body;
  // What the inputs were loaded from; an autosave started while the one before it is not yet
  // taken finds it in that save instead (`before`), once that one has run.
  Loaded loaded;
  std::shared_ptr<SaveOnWorker> before;
  std::optional<Error> error;
  std::optional<store::Note> saved;
  int64_t rev = 0;  // the revision of the saved row
  // The saved note's facts, read on the worker for `facts_day`.
  std::optional<NoteFacts> facts;
  timeutil::Date facts_day{};
  bool both_kept = false;
  bool taken = false;
};

void EditingState::autosave() {
  if (!dirty || !title_input || !body_input || !host_.current()) return save_current();
  std::shared_ptr<const std::string> body = body_shared();
  if (body->size() < kSaveOnWorkerBytes && loaded_.stored_body->size() < kSaveOnWorkerBytes) return save_current();
  if (!ground::own_connection(save_store_, session_.store)) return save_current();
  dirty = false;
  auto save = std::make_shared<SaveOnWorker>();
  save->id = *host_.current();
  save->typed_title = title_input->text().toStdString();
  save->typed_body = std::move(body);
  // The save before, not yet taken, wrote (or failed to write) the text that these inputs now
  // stand on: its outcome is their base, not what they were loaded from before it.
  if (!saves_waiting_.empty() && saves_waiting_.back()->id == save->id)
    save->before = saves_waiting_.back();
  else
    save->loaded = loaded_;
  save->facts_day = timeutil::today_local();
  saves_waiting_.push_back(save);
  QPointer<EditingState> self(this);
  saves_.run([save, st = save_store_, self] {
    // One worker runs the saves in order: the one before has run. When it wrote, the stored note
    // holds what it typed (and any line another writer merged in, which merges again from
    // there); else it left what it was loaded from.
    if (save->before) {
      const SaveOnWorker& b = *save->before;
      if (b.saved)
        save->loaded = {b.id, b.typed_title, b.typed_body, b.typed_title, b.typed_body};
      else
        save->loaded = b.loaded;
      save->before.reset();
    }
    const Loaded& l = save->loaded;
    auto written = write_typed(*st, save->id, save->typed_title, *save->typed_body, l.id, l.stored_title,
                               *l.stored_body, l.shown_title, *l.shown_body, save->both_kept);
    if (written) {
      save->saved = std::move(*written);
      if (save->saved) save->rev = st->last_note_rev();
    } else {
      save->error = written.error();
    }
    if (save->saved && !save->saved->deleted) save->facts = facts_of(*save->saved, save->facts_day);
    // Taken on the UI thread, unless a save_current took it first.
    QMetaObject::invokeMethod(
        self.data(),
        [self, save] {
          if (!self) return;
          std::erase(self->saves_waiting_, save);
          self->take_save(*save);
        },
        Qt::QueuedConnection);
  });
}

void EditingState::fill_ended() { host_.refresh_suggestions(); }

void EditingState::finish_saves() {
  if (saves_waiting_.empty()) return;
  saves_.wait();
  for (const auto& save : std::exchange(saves_waiting_, {})) take_save(*save);
}

bool EditingState::saving_on_worker(const std::string& id) const {
  for (const auto& save : saves_waiting_)
    if (save->id == id && !save->taken) return true;
  return false;
}

void EditingState::take_save(SaveOnWorker& save) {
  if (std::exchange(save.taken, true)) return;
  if (save.error) {
    if (host_.current() != save.id) return;
    return save_failed(*save.error, true);
  }
  save_went_through();
  if (!save.saved) return;
  std::optional<NoteFacts> facts = std::move(save.facts);
  if (save.facts_day != timeutil::today_local()) facts.reset();
  // The note goes to the mirror as it is, not copied; merged with another writer's change, the
  // inputs still need it.
  const bool merged = save.saved->title != save.typed_title || save.saved->body != *save.typed_body;
  std::optional<store::Note> stored;
  if (merged) stored = *save.saved;
  follow_own_write(std::move(*save.saved), std::move(facts), save.rev);
  save.saved.reset();
  if (save.both_kept) session_.toast(both_kept_text());
  host_.count_words();
  if (host_.current() != save.id) return;
  const bool typed_since =
      dirty || title_input->text().toStdString() != save.typed_title || body_shared() != save.typed_body;
  if (merged && !typed_since) {
    // The merged lines of the other writer join the text in place, where they stand in the note.
    apply_stored(stored->title, stored->body);
  } else {
    // Written as typed, or typed over since a merge (the next save then merges the stored note
    // again, against what was written): the base is the typed text itself.
    loaded_ = {save.id, save.typed_title, save.typed_body, save.typed_title, save.typed_body};
  }
  host_.analyse();
  session_.notify();
}

void EditingState::save_failed(const Error& e, bool announce) {
  // The edits stay in the inputs and stay marked unsaved, so the next save tries again.
  dirty = true;
  save_failure_ = e.message();
  if (announce) session_.toast(not_saved_text(save_failure_));
  session_.notify();
}

void EditingState::save_went_through() {
  if (save_failure_.empty()) return;
  // Saved at last: the failure's toast no longer holds.
  host_.withdraw_toast([&](const std::string& text) { return text.starts_with(not_saved_text(save_failure_)); });
  save_failure_.clear();
  session_.notify();
}

void EditingState::save_current() { save_edits(true); }

bool EditingState::retry_failed_save(bool announce) {
  if (!dirty || !host_.current() || save_failure_.empty()) return false;
  save_edits(announce);
  return true;
}

void EditingState::save_edits(bool announce) {
  // What the worker's autosaves did comes first: the inputs' base for a merge follows it.
  finish_saves();
  if (!dirty) return;
  if (!title_input || !body_input) return;  // the window is gone: nothing to read the edits from
  dirty = false;
  if (!host_.current()) return;
  // A store that could not be written (its file or folder made read-only) is opened again once
  // it can be: SQLite would keep this connection read-only.
  if (!save_failure_.empty()) (void)session_.store.reopen_if_writable_again();
  const std::string typed_title = title_input->text().toStdString();
  const std::shared_ptr<const std::string> typed_body = body_shared();
  // Read, merged and written in one store change, so no other writer's change falls between.
  bool both_kept = false;
  auto written =
      write_typed(session_.store, *host_.current(), typed_title, *typed_body, loaded_.id, loaded_.stored_title,
                  *loaded_.stored_body, loaded_.shown_title, *loaded_.shown_body, both_kept);
  if (!written) {
    return save_failed(written.error(), announce);
  }
  save_went_through();
  if (!*written) return;
  const int64_t rev = session_.store.last_note_rev();
  store::Note note = std::move(**written);
  // The merged lines of the other writer join the text in place, where they stand in the note.
  if (note.title != typed_title || note.body != *typed_body)
    apply_stored(note.title, note.body);
  else
    loaded_ = {note.id, note.title, typed_body, typed_title, typed_body};
  follow_own_write(std::move(note), std::nullopt, rev);
  if (both_kept) session_.toast(both_kept_text());
  host_.count_words();
  host_.analyse();
}

std::string EditingState::body_text() const { return *body_shared(); }

std::shared_ptr<const std::string> EditingState::body_shared() const {
  // Read raw: toPlainText() would turn non-breaking spaces into plain ones.
  const notes::TextMirror* mirror = notes::TextMirror::of(body_input->document());
  if (!mirror) return std::make_shared<const std::string>(strip_spacers(notes::editor_utf8(*body_input)));
  // The whole text, also while a long one still comes into the editor in slices. With no spacer
  // line nor zero-width space the stored form is the editor text itself, not kept here too: the
  // mirror edits it in place while no one else holds it.
  const notes::WholeText whole = notes::whole_text_state(*body_input);
  if (!whole.zero_width) {
    body_cache_.reset();
    return notes::whole_text(*body_input);
  }
  if (!body_cache_ || body_generation_ != whole.generation) {
    body_cache_ = std::make_shared<const std::string>(strip_spacers(*notes::whole_text(*body_input)));
    body_generation_ = whole.generation;
  }
  return body_cache_;
}

void EditingState::replace_body(const std::string& body) {
  // Edited in place where the text changes, so the caret, the scroll position and undo stay;
  // counted as one edit and saved at once.
  loading_ = true;
  notes::edit_body(*body_input, body, [this](std::string_view id) { return spacer_count(id); });
  loading_ = false;
  on_body_changed();
  save_current();
}

void EditingState::new_note() {
  if (!save_before_leaving()) return;
  auto [folder, body] = new_note_fields(host_.filter());
  auto note = store::Note::create("", std::move(body), std::move(folder));
  (void)session_.store.save_note(note);
  session_.reload();
  open_note(note.id);
  body_input->setFocus(Qt::OtherFocusReason);
}

void EditingState::follow_open_note() {
  // The live note is read where the mirror holds it: a long one is not copied.
  const store::Note* stored = session_.mirror.find_note(*host_.current());
  if (stored) {
    open_in_trash.reset();  // restored elsewhere
  } else if (auto row = session_.store.note(*host_.current()); row && *row && (*row)->deleted && !(*row)->purged) {
    // Moved to the trash by another program while open: the note stays open, its banner says so
    // and offers to restore it, and what is typed goes on into it.
    open_in_trash = std::move(**row);
    stored = &*open_in_trash;
  } else if (!dirty) {
    close_open_note();
    return;
  }
  if (dirty || !stored) return;
  // An autosave of this note still on the worker holds what the inputs show beyond the stored
  // text: it is taken (and merged with what the store holds) once it ends, never written over.
  if (saving_on_worker(*host_.current())) return;
  // Applied through the document, so the caret, the view and undo stay where they were.
  if (!inputs_show(stored->title, stored->body))
    apply_stored(stored->title, stored->body);
  else if (stored->title != loaded_.stored_title || stored->body != *loaded_.stored_body)
    remember_loaded(stored->title, stored->body);
}

std::string EditingState::follow_new_file(std::optional<store::Note> open_note) {
  std::string said;
  if (host_.current() && title_input && body_input) {
    const bool in_new_file = session_.mirror.find_note(*host_.current()) != nullptr;
    if (in_new_file) {
      const store::Note stored = *session_.mirror.find_note(*host_.current());
      if (inputs_show(stored.title, stored.body)) {
        dirty = false;
        remember_loaded(stored.title, stored.body);
      } else {
        // The new file holds another version (an older copy put back, say): what the editor
        // shows, saved into the old file or typed since, is kept beside it as a conflict copy,
        // never merged away as if another writer had taken it out.
        store::Note copy = store::Note::create(store::conflict_copy_title(title_input->text().toStdString()),
                                               body_text(), stored.folder);
        if (auto written = session_.store.save_note(copy); written) {
          dirty = false;
          session_.reload();
          apply_stored(stored.title, stored.body);
          said += i18n::tr(" La note ouverte y était différente : ton texte est gardé dans une copie en conflit.",
                           " The open note differed there: your text is kept in a conflict copy.");
        } else {
          dirty = true;
          said +=
              fmt::format("{}{}", i18n::tr(" Note non enregistrée : ", " Note not saved: "), written.error().message());
        }
      }
    } else if (dirty && open_note) {
      // The typed text is not lost with the old file: the note goes into the new one.
      store::Note note = std::move(*open_note);
      note.title = title_input->text().toStdString();
      note.body = body_text();
      auto written = session_.store.batch_writes([&]() -> Status {
        TRY(row, session_.store.note(note.id));
        if (row) return {};  // written meanwhile by another program: the next save merges into it
        return session_.store.save_note(note);
      });
      if (written) {
        dirty = false;
        session_.reload();
        remember_loaded(note.title, note.body);
        said += i18n::tr(" La note ouverte y a été ajoutée.", " The open note was added to it.");
      } else {
        said +=
            fmt::format("{}{}", i18n::tr(" Note non enregistrée : ", " Note not saved: "), written.error().message());
      }
    } else {
      host_.set_current(std::nullopt);
      host_.current_changed();
    }
  }
  return said;
}

void EditingState::drop_save_store() {
  finish_saves();
  save_store_.reset();
}

}  // namespace ui::notes
