// The window's session: the screens' states made on the ground session, the text inputs, the
// start-up variables, and what the session asks of the states.
#include "ui/window/moravel.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdlib>

#include "base/text.hpp"
#include "store/i18n.hpp"
#include "ui/ai/state.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/widgets.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/timeline/state.hpp"
#include "ui/window/hosts.hpp"
#include "ui/window/screens.hpp"

namespace ui::window {

namespace {

// A variable read as a value: set and valid UTF-8 (the empty text included).
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!text::valid_utf8(s)) return std::nullopt;
  return s;
}

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

Moravel::Moravel(store::Store opened, bool start_sync, QObject* parent)
    : Session(std::move(opened), parent), hosts_(std::make_unique<Hosts>(*this)) {
  trash_ = std::make_unique<trash::TrashState>(parts(), hosts_->trash);
  settings_ = std::make_unique<settings::SettingsState>(parts(), hosts_->settings);
  photos_ = std::make_unique<photos::PhotosState>(parts(), hosts_->photos);
  ai_ = std::make_unique<ai::AiState>(*this, hosts_->ai);
  editing_ = std::make_unique<notes::EditingState>(parts(), hosts_->editing);
  suggestions_ = std::make_unique<notes::SuggestionsState>(parts(), hosts_->suggestions);
  scribble_ = std::make_unique<scribble::ScribbleState>(*this, hosts_->scribble);
  timeline_ = std::make_unique<timeline::TimelineState>(*this);
  create_inputs();
  editing_->opened_at = Clock::now();
  start(start_sync);
}

Moravel::~Moravel() {
  // A paste not finished by now keeps nothing; its worker stops at its next cancel point.
  editing_->cancel_pastes();
  stop();
  // Inputs that no screen took into its layout belong to the window.
  for (QWidget* w : std::initializer_list<QWidget*>{editing_->title_input, editing_->body_input})
    if (w && !w->parent()) delete w;
}

void Moravel::end_background_work() {
  // The editing road's reads, writes and autosaves land before the window goes, then the
  // session's own lanes and the picture copies, which the other jobs may ask for a copy.
  ai_->end_background_work();
  editing_->end_background_work();
  settings_->end_background_work();
  Session::end_background_work();
}

void Moravel::create_inputs() {
  using i18n::tr;
  QPlainTextEdit* body_input = notes::make_body_editor(*this, *editing_);
  editing_->take_inputs(line_input("titre", tr("Titre", "Title")), body_input);
  body_input->setObjectName("corps");
  body_input->setPlaceholderText(
      q(tr("Écris… #hashtag pour classer, - pour une liste", "Write… #hashtag to file, - for a list")));
  search_input = line_input("recherche", tr("Rechercher", "Search"));
  task_input = line_input("nouvelle-tache", tr("Nouvelle tâche…", "New task…"));

  connect(search_input, &QLineEdit::textChanged, this, [this] {
    if (screen != View::Notes) screen = View::Notes;
    notify();
  });
  connect(task_input, &QLineEdit::returnPressed, this, [this] {
    const std::string typed = task_input->text().toStdString();
    const std::string trimmed(text::trim(typed));
    if (trimmed.empty()) return;
    editing_->add_task(trimmed);
    task_input->clear();
  });
}

void Moravel::apply_environment() {
  if (auto v = env_value("MORAVEL_OPEN")) {
    for (const auto& note : mirror.notes())
      if (note.title.starts_with(*v)) {
        editing_->open_note(std::string(note.id));
        break;
      }
  }
  if (auto v = env_value("MORAVEL_VIEW"))
    if (auto parsed = parse_view(*v)) screen = *parsed;
  if (auto v = env_value("MORAVEL_SCRUB"))
    if (auto scrub = parse_scrub(*v)) timeline_->hold_scrub(*scrub);
  if (env_value("MORAVEL_TAB") == std::optional<std::string>("due")) {
    list_tab = ListTab::Due;
    screen = View::Notes;
  }
  if (env_present("MORAVEL_PHONE_TASKS")) editing_->show_tasks = true;
  if (env_present("MORAVEL_AI_OPEN")) ai_->panel_open = true;
  if (env_present("MORAVEL_SPLIT_NOW")) editing_->opened_at = clock() - std::chrono::seconds(180);
}

bool Moravel::close_topmost() {
  // The panel lies beside the open note, on screen only while its editor is.
  const bool editor_shown = screen == View::Notes && current_note() && (!narrow || narrow_editor);
  OverlaysShown shown;
  shown.toast_text = toast.shown() && toast.whole();
  shown.scribble = scribble_->editor() != nullptr;
  shown.photo = photos_->selected_photo().has_value();
  shown.drawer = narrow && drawer_open();
  shown.panel = ai_->panel_open && editor_shown;
  switch (topmost_overlay(shown)) {
    case Overlay::None: return false;
    case Overlay::ToastText: show_toast_whole(false); break;
    case Overlay::Scribble: scribble_->close(); break;
    case Overlay::Photo: photos_->close_photo(); break;
    case Overlay::Drawer: close_drawer(); break;
    case Overlay::Panel: ai_->close_panel(); break;
  }
  return true;
}

// ---- What the session asks of the states

void Moravel::open_note(const std::string& id) { editing_->open_note(id); }

void Moravel::save_open_note() { editing_->save_current(); }

const std::optional<store::Note>& Moravel::note_open_in_trash() const { return editing_->open_in_trash; }

void Moravel::follow_open_note() {
  if (editing_->title_input && editing_->body_input) editing_->follow_open_note();
}

bool Moravel::retry_failed_save(bool announce) { return editing_->retry_failed_save(announce); }

bool Moravel::saving_on_worker(const std::string& id) const { return editing_->saving_on_worker(id); }

void Moravel::drop_worker_connections() { editing_->drop_save_store(); }

std::string Moravel::follow_new_file(std::optional<store::Note> open_note) {
  return editing_->follow_new_file(std::move(open_note));
}

std::optional<std::string> Moravel::work_under_way() const {
  // While an import or export runs, its toast stays up (or comes back after another one).
  if (const auto& job = settings_->file_job()) return *job;
  if (editing_->paste_busy()) return paste_busy_text();
  return std::nullopt;
}

void Moravel::screen_entered(View v) {
  if (v == View::Trash) trash_->close_questions();
  if (v == View::Settings) {
    settings_->reread_links();
    settings_->forget_credentials();
  }
}

void Moravel::close_questions_left() {
  const bool editor_shown = screen == View::Notes && (!narrow || narrow_editor);
  editing_->close_trash_question_left(editor_shown);
  if (screen != View::Trash)
    trash_->close_questions();
  else
    trash_->close_stale_question();
}

void Moravel::vault_status_moved() { settings_->forget_vault(); }

void Moravel::links_written() { settings_->reread_links(); }

}  // namespace ui::window
