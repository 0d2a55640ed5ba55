// The session's construction and start, first-start link, drawing requests and screen switches.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "mcp/claude_link.hpp"
#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "sync/peers.hpp"
#include "ui/ground/session.hpp"
#include "store/recovery.hpp"
#include "store/settings.hpp"
#include "ui/ground/picture_copies.hpp"

namespace ui::inline ground {

namespace {

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

// The session's side of SessionParts: what a state object is lent of it.
struct Session::Parts final : SessionHost {
  explicit Parts(Session& session) : session_(session) {}
  void reload() override { session_.reload(); }
  void wrote() override { session_.wrote(); }
  void toast(std::string text) override { session_.show_toast(std::move(text)); }
  void notify(Changes what) override { session_.notify(what); }

 private:
  Session& session_;
};

Session::Session(store::Store opened, QObject* parent)
    : QObject(parent),
      store(std::move(opened)),
      pictures_(std::make_unique<ground::PictureCopies>(
          [this](std::string_view id, ground::Which which) {
            return which == ground::Which::Base ? store.image_original_path(id) : store.image_path(id);
          },
          ground::copies_folder())),
      parts_(std::make_unique<Parts>(*this)) {
  clipboard_gate_ = std::make_unique<ClipboardGate>([this](std::string text) {
    show_toast(std::move(text));
    notify(Change::Toast);
  });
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
}

void Session::start(bool start_sync) {
  // What a killed write left among the pictures goes, and edits a window could not save as it
  // went come back into their notes, before the first read.
  (void)store.clean_left_behind();
  auto recovered = store::restore_recoveries(store);
  reload();
  counter.words_shown = static_cast<double>(counter.words_target);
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

std::string Session::recovered_text(bool conflict_copy) {
  return conflict_copy ? i18n::tr(
                             "Modifications non enregistrées récupérées : la note avait changé entre-temps, elles "
                             "sont dans une copie en conflit.",
                             "Unsaved edits recovered: the note had changed meanwhile, they are in a conflict copy.")
                       : i18n::tr("Modifications non enregistrées récupérées dans leur note.",
                                  "Unsaved edits recovered into their note.");
}

Session::~Session() {
  stop();
  // Inputs that no screen took into its layout belong to the session.
  for (QWidget* w : std::initializer_list<QWidget*>{search_input, task_input})
    if (w && !w->parent()) delete w;
}

void Session::stop() {
  refresh_timer_->stop();
  counter_timer_->stop();
  end_background_work();
}

void Session::wrote() {
  if (sync_node) sync_node->changed(store);
}

void Session::end_background_work() {
  // The picture copies last, since the other jobs may ask them for a copy.
  index_slices_.close();
  long_reads.close();
  clipboard_gate_->end_background_work();
  if (pictures_) pictures_->end_background_work();
}

void Session::make_welcome_note() {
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
  open_note(id);
  screen = View::Notes;
}

void Session::move_former_credentials() {
  // Credentials that an earlier version kept in the settings table in clear go to the keychain;
  // one that cannot be moved is still read from the table, and tried again at the next start.
  if (auto moved = remember::move_former_ai_key(store); !moved)
    std::fprintf(stderr, "moravel : clé IA laissée dans les réglages : %s\n", moved.error().message().c_str());
  if (auto moved = synchro::move_former_code(store); !moved)
    std::fprintf(stderr, "moravel : code du coffre laissé dans les réglages : %s\n", moved.error().message().c_str());
}

void Session::first_start_link() {
  if (store.meta(store::settings::CLAUDE_LINKED) || env_present("MORAVEL_NO_LINK")) return;
  std::string joined;
  for (const auto& line : mcp::claude_link::link_all()) joined += (joined.empty() ? "" : " ; ") + line;
  std::fprintf(stderr, "moravel : %s\n", joined.c_str());
  (void)store.set_meta(store::settings::CLAUDE_LINKED, "1");
  links_written();
}

void Session::schedule_refresh() { refresh_timer_->start(1000); }

void Session::notify(Changes what) {
  const bool queued = !pending_.empty();
  pending_ |= what;
  if (queued) return;
  QMetaObject::invokeMethod(
      this, [this] { flush(); }, Qt::QueuedConnection);
}

void Session::flush() {
  if (pending_.empty()) return;
  const Changes what = std::exchange(pending_, Changes());
  if (what.any(Change::Screen | Change::OpenNote)) close_questions_left();
  ++work.redraws;
  emit changed(what);
}


SessionParts Session::parts() { return SessionParts{store, mirror, work, *parts_}; }

const store::Note* Session::current_note() const {
  if (!current_) return nullptr;
  if (const store::Note* live = mirror.find_note(*current_)) return live;
  const std::optional<store::Note>& open_in_trash = note_open_in_trash();
  if (open_in_trash && open_in_trash->id == *current_) return &*open_in_trash;
  return nullptr;
}

void Session::keep_focus_under_overlay() {
  // An overlay opened from another one (which holds no keys) keeps the widget under that one.
  QWidget* now = QApplication::focusWidget();
  if (now || !focus_under_overlay_) focus_under_overlay_ = now;
}

void Session::give_focus_back() {
  QPointer<QWidget> under = focus_under_overlay_;
  focus_under_overlay_.clear();
  flush();
  if (under && under->isVisible() && under->isEnabled()) under->setFocus(Qt::OtherFocusReason);
}

void Session::show_toast(std::string text) { toast.show(std::move(text), clock()); }

void Session::show_toast_whole(bool open) {
  toast.set_whole(open);
  notify(Change::Toast);
}

// ---- Screen switches

void Session::set_view(View v) {
  screen = v;
  screen_entered(v);
  notify();
}

void Session::focus_search() {
  screen = View::Notes;
  // The keys go to the field on screen: the search box stands on the Notes tab only, and in the
  // narrow layout only with the list (the open note stays open, its autosave running).
  list_tab = ListTab::Notes;
  narrow_editor = false;
  notify();
  flush();
  search_input->setFocus(Qt::ShortcutFocusReason);
}

void Session::show_timeline() {
  save_open_note();
  set_view(View::Timeline);
}

void Session::show_all_notes() {
  filter = ListFilter::none();
  set_view(View::Notes);
}

void Session::show_tasks_view() {
  save_open_note();
  set_view(View::Tasks);
}

void Session::show_photos() {
  save_open_note();
  set_view(View::Photos);
}

void Session::filter_folder(const std::string& path) {
  filter = ListFilter::folder(path);
  set_view(View::Notes);
}

void Session::filter_hashtag(const std::string& tag) {
  filter = ListFilter::hashtag(tag);
  set_view(View::Notes);
}

void Session::show_trash() {
  save_open_note();
  set_view(View::Trash);
}

void Session::show_settings() {
  save_open_note();
  set_view(View::Settings);
}

void Session::select_notes_tab() {
  list_tab = ListTab::Notes;
  notify();
}

void Session::select_due_tab() {
  save_open_note();
  list_tab = ListTab::Due;
  notify();
}

void Session::set_task_filter(TaskFilter f) {
  task_filter = f;
  notify();
}

// ---- Narrow layout

void Session::record_root_bounds(const QRectF& bounds) {
  if (root_bounds_ && root_bounds_->topLeft() == bounds.topLeft()) return;
  root_bounds_ = bounds;
  notify();
}

void Session::set_narrow(bool now_narrow) {
  if (now_narrow == narrow) return;
  narrow = now_narrow;
  drawer_open_ = false;
  notify();
}

void Session::toggle_drawer() {
  drawer_open_ = !drawer_open_;
  notify();
}

void Session::close_drawer() {
  drawer_open_ = false;
  notify();
}

void Session::narrow_back() {
  save_open_note();
  narrow_editor = false;
  notify();
}

// ---- Clipboard

void Session::copy_with_toast(const std::string& text, const std::string& label, Copied kind) {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  // Clipboard managers that honour this hint keep no history of the value.
  if (kind == Copied::Secret) data->setData("x-kde-passwordManagerHint", QByteArray("secret"));
  QGuiApplication::clipboard()->setMimeData(data);
  show_toast(i18n::trs(fmt::format("{} copié", label), fmt::format("{} copied", label)));
  notify(Change::Toast);
}

}  // namespace ui::inline ground
