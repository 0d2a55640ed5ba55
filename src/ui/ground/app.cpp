// The main view's construction, start-up variables, first-start link, drawing requests and
// screen switches.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "mcp/claude_link.hpp"
#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "base/text.hpp"
#include "sync/peers.hpp"
#include "ui/ground/app.hpp"
#include "ui/window/app_hosts.hpp"
#include "store/recovery.hpp"
#include "store/settings.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/settings/logic.hpp"
#include "ui/photos/state.hpp"
#include "ui/settings/state.hpp"
#include "ui/notes/suggestions.hpp"
#include "ui/trash/state.hpp"
#include "ui/ground/theme.hpp"
#include "ui/window/translations.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::app {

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
    : QObject(parent),
      store(std::move(opened)),
      pictures_(std::make_unique<photos::PictureCopies>(
          [this](std::string_view id, photos::Which which) {
            return which == photos::Which::Base ? store.image_original_path(id) : store.image_path(id);
          },
          photos::copies_folder())),
      hosts_(std::make_unique<Hosts>(*this)) {
  clipboard_gate_ = std::make_unique<ClipboardGate>([this](std::string text) {
    show_toast(std::move(text));
    notify();
  });
  trash_ = std::make_unique<trash::TrashState>(session_parts(), hosts_->trash);
  settings_ = std::make_unique<settings::SettingsState>(session_parts(), hosts_->settings);
  photos_ = std::make_unique<photos::PhotosState>(session_parts(), hosts_->photos);
  editing_ = std::make_unique<notes::EditingState>(session_parts(), hosts_->editing);
  suggestions_ = std::make_unique<banners::SuggestionsState>(session_parts(), hosts_->suggestions);
  create_inputs();
  editing_->opened_at = Clock::now();

  refresh_timer_ = new QTimer(this);
  refresh_timer_->setSingleShot(true);
  connect(refresh_timer_, &QTimer::timeout, this, [this] {
    refresh_tick();
    schedule_refresh();
  });
  counter_timer_ = new QTimer(this);
  counter_timer_->setInterval(16);
  connect(counter_timer_, &QTimer::timeout, this, [this] {
    if (!ease_word_count()) counter_timer_->stop();
  });

  // What a killed write left among the pictures goes, and edits a window could not save as it
  // went come back into their notes, before the first read.
  (void)store.clean_left_behind();
  auto recovered = store::restore_recoveries(store);
  reload();
  words_shown = static_cast<double>(words_target);
  // A store that cannot be read is not an empty one: nothing is written into it.
  const bool readable = !mirror.read_failure();
  if (readable && mirror.notes().empty()) make_welcome_note();
  narrow_editor = false;
  apply_environment();
  if (readable) move_former_credentials();
  if (readable) first_start_link();
  if (recovered && !recovered->empty()) {
    const bool copies =
        std::any_of(recovered->begin(), recovered->end(), [](const auto& r) { return r.conflict_copy; });
    show_toast(recovered_text(copies));
  } else if (!recovered) {
    show_toast(fmt::format("{}{}", i18n::tr("Modifications à récupérer illisibles : ", "Edits to recover unreadable: "),
                           recovered.error().message()));
  }
  // What the store holds now, the welcome note included, is no change of another program.
  if (auto tops = store.top_revisions()) seen_tops_ = *tops;
  schedule_refresh();
  if (readable && start_sync && !sync_node) sync_node = synchro::Node::start(store.dir());
}

std::string Moravel::recovered_text(bool conflict_copy) {
  return conflict_copy ? i18n::tr(
                             "Modifications non enregistrées récupérées : la note avait changé entre-temps, elles "
                             "sont dans une copie en conflit.",
                             "Unsaved edits recovered: the note had changed meanwhile, they are in a conflict copy.")
                       : i18n::tr("Modifications non enregistrées récupérées dans leur note.",
                                  "Unsaved edits recovered into their note.");
}

Moravel::~Moravel() {
  refresh_timer_->stop();
  counter_timer_->stop();
  // A paste not finished by now keeps nothing; its worker stops at its next cancel point.
  editing_->cancel_pastes();
  end_background_work();
  // Inputs that no screen took into its layout belong to the view.
  for (QWidget* w :
       std::initializer_list<QWidget*>{editing_->title_input, editing_->body_input, search_input, task_input})
    if (w && !w->parent()) delete w;
  if (scribble && !scribble->parent()) delete scribble.data();
}

remember::Endpoint Moravel::ai_endpoint() const {
  remember::Endpoint endpoint = remember::default_endpoint();
  endpoint.cancel = &ai_cancel_;
  return endpoint;
}

void Moravel::end_background_work() {
  // The editing road's reads, writes and autosaves land before the view goes; the picture
  // copies last, since the view's jobs may ask them for a copy.
  // An AI request under way stops rather than running out its time-out.
  ai_cancel_ = true;
  ai_requests.close();
  index_slices.close();
  long_reads.close();
  editing_->end_background_work();
  settings_->end_background_work();
  clipboard_gate_->end_background_work();
  if (pictures_) pictures_->end_background_work();
}

void Moravel::create_inputs() {
  using i18n::tr;
  QPlainTextEdit* body_input = ui::make_body_editor(*this);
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
    add_task(trimmed);
    task_input->clear();
  });
}

void Moravel::make_welcome_note() {
  const std::string id(kWelcomeNoteId);
  auto row = store.note(id);
  if (row && *row && (*row)->deleted && !(*row)->purged) {
    // The welcome note lies in the trash, maybe with the user's edits: it comes back as it is.
    (void)store.restore_note(id);
  } else {
    auto note = store::Note::create("Moravel", welcome_body(i18n::is_english()), "");
    note.id = id;
    note.created = note.modified = kWelcomeNoteTime;
    (void)store.put_note(note);
  }
  reload();
  editing_->open_note(id);
  screen = View::Notes;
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
    if (auto scrub = parse_scrub(*v)) timeline.hold_scrub(*scrub);
  if (env_value("MORAVEL_TAB") == std::optional<std::string>("due")) {
    list_tab = ListTab::Due;
    screen = View::Notes;
  }
  if (env_present("MORAVEL_PHONE_TASKS")) show_tasks = true;
  if (env_present("MORAVEL_AI_OPEN")) ai_panel_open = true;
  if (env_present("MORAVEL_SPLIT_NOW")) editing_->opened_at = clock() - std::chrono::seconds(180);
}

void Moravel::move_former_credentials() {
  // Credentials that an earlier version kept in the settings table in clear go to the keychain;
  // one that cannot be moved is still read from the table, and tried again at the next start.
  if (auto moved = remember::move_former_ai_key(store); !moved)
    std::fprintf(stderr, "moravel : clé IA laissée dans les réglages : %s\n", moved.error().message().c_str());
  if (auto moved = synchro::move_former_code(store); !moved)
    std::fprintf(stderr, "moravel : code du coffre laissé dans les réglages : %s\n", moved.error().message().c_str());
}

void Moravel::first_start_link() {
  if (store.meta(store::settings::CLAUDE_LINKED) || env_present("MORAVEL_NO_LINK")) return;
  std::string joined;
  for (const auto& line : mcp::claude_link::link_all()) joined += (joined.empty() ? "" : " ; ") + line;
  std::fprintf(stderr, "moravel : %s\n", joined.c_str());
  (void)store.set_meta(store::settings::CLAUDE_LINKED, "1");
  settings_->reread_links();
}

void Moravel::schedule_refresh() { refresh_timer_->start(1000); }

void Moravel::notify() {
  if (notify_pending_) return;
  notify_pending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { flush(); }, Qt::QueuedConnection);
}

void Moravel::flush() {
  if (!notify_pending_) return;
  notify_pending_ = false;
  close_questions_left();
  ++work.redraws;
  emit changed();
}

void Moravel::close_questions_left() {
  const bool editor_shown = screen == View::Notes && (!narrow || narrow_editor);
  if (confirm_trash && (!editor_shown || !current || current != trash_asked_for_)) {
    confirm_trash = false;
    trash_asked_for_.reset();
  }
  if (screen != View::Trash)
    trash_->close_questions();
  else
    trash_->close_stale_question();
}

bool Moravel::close_topmost() {
  // The panel lies beside the open note, on screen only while its editor is.
  const bool editor_shown = screen == View::Notes && current_note() && (!narrow || narrow_editor);
  OverlaysShown shown;
  shown.toast_text = toast && toast_whole_;
  shown.scribble = scribble != nullptr;
  shown.photo = photos_->selected_photo().has_value();
  shown.drawer = narrow && drawer_open_;
  shown.panel = ai_panel_open && editor_shown;
  switch (topmost_overlay(shown)) {
    case Overlay::None: return false;
    case Overlay::ToastText: show_toast_whole(false); break;
    case Overlay::Scribble: scribble->close(); break;
    case Overlay::Photo: photos_->close_photo(); break;
    case Overlay::Drawer: close_drawer(); break;
    case Overlay::Panel: close_ai_panel(); break;
  }
  return true;
}

SessionParts Moravel::session_parts() { return SessionParts{store, mirror, work, hosts_->session}; }

const store::Note* Moravel::current_note() const {
  if (!current) return nullptr;
  if (const store::Note* live = mirror.find_note(*current)) return live;
  const std::optional<store::Note>& open_in_trash = editing_->open_in_trash;
  if (open_in_trash && open_in_trash->id == *current) return &*open_in_trash;
  return nullptr;
}

void Moravel::keep_focus_under_overlay() {
  // An overlay opened from another one (which holds no keys) keeps the widget under that one.
  QWidget* now = QApplication::focusWidget();
  if (now || !focus_under_overlay_) focus_under_overlay_ = now;
}

void Moravel::give_focus_back() {
  QPointer<QWidget> under = focus_under_overlay_;
  focus_under_overlay_.clear();
  flush();
  if (under && under->isVisible() && under->isEnabled()) under->setFocus(Qt::OtherFocusReason);
}

void Moravel::show_toast(std::string text) {
  toast = Toast{std::move(text), Clock::now()};
  toast_whole_ = false;
}

void Moravel::hover_toast(bool over) { toast_hovered_ = over; }

void Moravel::show_toast_whole(bool open) {
  toast_whole_ = open;
  notify();
}

std::string Moravel::sync_status_line() {
  if (!sync_node || !settings_->vault_configured()) return "";
  return sync_status_text(true, true, sync_node->status(), i18n::is_english());
}

// ---- Screen switches

void Moravel::set_view(View v) {
  screen = v;
  notify();
}

void Moravel::focus_search() {
  screen = View::Notes;
  // The keys go to the field on screen: the search box stands on the Notes tab only, and in the
  // narrow layout only with the list (the open note stays open, its autosave running).
  list_tab = ListTab::Notes;
  narrow_editor = false;
  notify();
  flush();
  search_input->setFocus(Qt::ShortcutFocusReason);
}

void Moravel::show_timeline() {
  editing_->save_current();
  set_view(View::Timeline);
}

void Moravel::show_all_notes() {
  filter = ListFilter::none();
  set_view(View::Notes);
}

void Moravel::show_tasks_view() {
  editing_->save_current();
  set_view(View::Tasks);
}

void Moravel::show_photos() {
  editing_->save_current();
  set_view(View::Photos);
}

void Moravel::filter_folder(const std::string& path) {
  filter = ListFilter::folder(path);
  set_view(View::Notes);
}

void Moravel::filter_hashtag(const std::string& tag) {
  filter = ListFilter::hashtag(tag);
  set_view(View::Notes);
}

void Moravel::show_trash() {
  editing_->save_current();
  trash_->close_questions();
  set_view(View::Trash);
}

void Moravel::show_settings() {
  editing_->save_current();
  settings_->reread_links();
  settings_->forget_credentials();
  set_view(View::Settings);
}

}  // namespace ui::app
