#pragma once
// The main view: the session every screen shares. It owns the UI thread's store connection,
// the copy of the store the screens draw from (`mirror`), the screen shown, the open note and its
// editing state, the sync node and the status toast, and the state objects of the screens that
// have their own (trash(), settings(), photos(), suggestions(): each holds its screen's fields and
// actions and is lent only the SessionParts it needs). Screens are widgets that draw from these
// when `changed` is emitted and call the operations; they never keep their own copy of this
// state. Everything here runs on the UI thread.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include "store/analysis.hpp"
#include "store/records.hpp"
#include "store/point.hpp"
#include "store/secrets.hpp"
#include "store/store.hpp"
#include "sync/node.hpp"
#include "remember/remember.hpp"
#include "ui/shell/logic.hpp"
#include "ui/shell/jobs.hpp"
#include "ui/shell/paste.hpp"
#include "ui/shell/notes_mirror.hpp"
#include "ui/shell/session_parts.hpp"
#include "ui/shell/work_counts.hpp"
#include "ui/timeline/state.hpp"

class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QWidget;

namespace ui::photos {
class PictureCopies;
class PhotosState;
}  // namespace ui::photos
namespace ui::settings {
class SettingsState;
}
namespace ui::trash {
class TrashState;
}
namespace ui::banners {
class SuggestionsState;
}
namespace ui::scribble {
class Scribble;
struct ScribbleEvent;
}  // namespace ui::scribble

namespace ui::app {

using Clock = std::chrono::steady_clock;

// A cell shared between the view and the widgets or helpers it hands it to.
template <class T>
using Shared = std::shared_ptr<T>;

// What a copied value is: ordinary text, or a secret (a password) that clipboard managers are
// asked not to keep.
enum class Copied : uint8_t { Plain, Secret };
// Runs a callback on the UI thread after a delay: Qt's timers, or a clock a test advances.
using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
// How long the autosave waits after the last edit.
inline constexpr std::chrono::milliseconds kAutosaveDelay{500};

// The status message and when it was set.
struct Toast {
  std::string text;
  Clock::time_point at;
};

class Moravel : public QObject {
  Q_OBJECT

 public:
  // Builds the view on an open store: applies the stored language, creates the inputs, reloads,
  // makes the welcome note when no live note exists, applies the start-up variables, links the
  // MCP server once (unless MORAVEL_NO_LINK), starts the 1 s refresh loop and the sync node. A
  // store whose reading fails gets none of these writes (see NotesMirror::read_failure): the
  // window shows the failure in place of its screens.
  // `start_sync` false leaves the sync node off (tests and benchmarks).
  explicit Moravel(store::Store opened, bool start_sync = true, QObject* parent = nullptr);
  // Ends the background work first (see end_background_work).
  ~Moravel() override;
  Moravel(const Moravel&) = delete;
  Moravel& operator=(const Moravel&) = delete;

  // ---- The store and the copy of it the screens draw from
  ListFilter filter;
  store::Store store;
  WorkCounts work;
  // The live notes, their facts, pictures, trash ids, points and due rows as the last reload
  // read them (and as this view's own saves changed them). Screens read it; reload refills it.
  NotesMirror mirror{store, work};
  // The sync node's count of applied changes as the last tick that found a change read it.
  uint64_t seen_applied = 0;

  // ---- Open note and editing
  std::optional<std::string> current;
  // The open note's record when another program moved it to the trash while it was open: it
  // stays open (what is typed is saved into it, in the trash) until restored or closed.
  std::optional<store::Note> open_in_trash;
  Clock::time_point opened_at = Clock::now();
  bool dirty = false;
  bool loading = false;  // the program is writing the inputs: their change events are ignored
  uint64_t edit_counter = 0;
  std::optional<std::string> pasted_image;
  bool show_tasks = false;  // the editor shows the open note's task list instead of its body
  bool confirm_trash = false;
  float editor_scroll = 0;
  bool editor_refresh_pending = false;

  // ---- Text inputs: created by the constructor, never replaced. A screen places an input in
  // its own layout (setParent); inputs no screen has taken are deleted with the view.
  QPointer<QLineEdit> title_input;
  QPointer<QPlainTextEdit> body_input;  // made by make_body_editor; holds the editor form
  QPointer<QLineEdit> search_input;
  QPointer<QLineEdit> task_input;

  // ---- Suggestions of the open note: its bullet runs, passwords and split proposal, the
  // answers given to them and the banners' actions
  ui::banners::SuggestionsState& suggestions() { return *suggestions_; }

  // ---- Pictures and photos
  // The copies of the pictures that the screens draw (small and fitted copies, their sizes and
  // file checks) and the workers that make them; the screens ask it, not the view.
  ui::photos::PictureCopies& pictures() { return *pictures_; }
  // The Photos screen: the viewer's picture, its inputs and actions.
  ui::photos::PhotosState& photos() { return *photos_; }
  QPointer<ui::scribble::Scribble> scribble;  // the open scribble editor, drawn over everything
  // The writes of pastes and of Done off the UI thread, one at a time in the order they were
  // asked (all finish before the view goes).
  Lane picture_writes{"picture writes", 1, false};
  // The first step of a paste from another program: reading its list of formats and its text,
  // apart from the writes, so an owner that does not answer holds up nothing else.
  Lane clipboard_reads{"clipboard reads", 1, false};
  // How long a paste waits for another program's answer before it gives up.
  std::chrono::milliseconds paste_patience{10000};
  // The suggestions of a long body, read off the UI thread one text at a time.
  Lane text_reads{"text reads", 1, true};
  int pastes_waiting = 0;  // pastes whose picture or text is still on its way

  // ---- Lists, timeline and layout
  // The Timeline's rows, scroll place and slider drag.
  TimelineState timeline{*this};
  Shared<std::optional<QRectF>> editor_bounds = std::make_shared<std::optional<QRectF>>();
  // The note list's rows in view, in window coordinates, and whether each is the selected one:
  // the narrow drawer draws their frosted shapes beneath it. The list empties them when it lays
  // its rows out and adds each row it fills.
  const std::vector<std::pair<QRectF, bool>>& row_bounds() const { return row_bounds_; }
  void clear_row_bounds() { row_bounds_.clear(); }
  void add_row_bound(const QRectF& bounds, bool selected) { row_bounds_.emplace_back(bounds, selected); }
  // Where the drawer's panel lies in the window; none before it was first shown.
  const std::optional<QRectF>& root_bounds() const { return root_bounds_; }
  // The drawer's panel moved: records where it lies and redraws, so the row shapes line up with
  // the list under it; a change of size alone is not recorded.
  void record_root_bounds(const QRectF& bounds);
  // The narrow layout (under 700 px). Set by set_narrow as the window's width crosses it.
  bool narrow = false;
  // The window's width crossed the narrow threshold: the layout follows, the drawer closes and the
  // screens redraw; nothing when `narrow` is already so.
  void set_narrow(bool narrow);
  // Whether the narrow layout's drawer (the rail over the screen) is open.
  bool drawer_open() const { return drawer_open_; }
  bool narrow_editor = false;

  // ---- Screen choice and dialogs
  View view = View::Timeline;
  ListTab list_tab = ListTab::Notes;
  TaskFilter task_filter = TaskFilter::Pending;

  // ---- AI, sync and links
  bool ai_panel_open = false;
  std::set<std::string> points_seen;
  std::set<std::string> ai_jobs;
  std::optional<std::string> ai_error;
  uint64_t analysis_generation = 0;
  std::optional<synchro::Node> sync_node;
  // The requests to the AI provider (the open note's analysis, the deadline finder, a picture's
  // words), a few at once; those not sent yet when the view goes are dropped.
  Lane ai_requests{"AI requests", 4, true};
  // The endpoint of those requests: the default one, whose requests stop once the view goes.
  remember::Endpoint ai_endpoint() const;

  // ---- Status and counters
  std::optional<Toast> toast;
  uint64_t words_target = 0;
  double words_shown = 0;
  uint64_t tasks_done = 0;
  uint64_t tasks_total = 0;
  int64_t words_added = 0;
  std::optional<Clock::time_point> words_added_at;
  bool counter_running = false;

  // ---- Drawing

  // Asks every screen to redraw from the fields; coalesced into one `changed` per event-loop turn.
  void notify();
  // Emits a pending `changed` now (used before giving focus to a widget of another screen).
  void flush();
  // Escape: closes the topmost of what lies over the screen (the toast's whole text, the
  // scribble editor as its Close button does, the photo viewer, the drawer, the remembering
  // panel); false when nothing was open.
  bool close_topmost();
  // As an overlay that takes the keys opens (the photo viewer, the remembering panel): remembers
  // the widget that held them.
  void keep_focus_under_overlay();
  // As that overlay closes: redraws now (the overlay goes), then gives the keys back to that
  // widget when it is still on screen.
  void give_focus_back();

  // ---- Status (the status bar draws these)

  // Replaces the toast with (text, now) and closes the former one's whole text; does not redraw.
  void show_toast(std::string text);
  // A toast stays past its 4 s while the pointer is over it or its whole text is shown (a click
  // on a cut toast shows it over the screen, until a click on it or Escape).
  bool toast_hovered() const { return toast_hovered_; }
  bool toast_whole() const { return toast_whole_; }
  // The pointer entered or left the toast; does not redraw.
  void hover_toast(bool over);
  // Opens or closes the toast's whole text over the screen, then redraws.
  void show_toast_whole(bool open);
  // The sync line of the status bar and the settings page; empty when there is nothing to say.
  std::string sync_status_line();

  // ---- Refresh loop and reload

  // Brings the mirror in line with the store (NotesMirror::reload), says so (notes_reloaded) and
  // recounts words and tasks; never fails; does not redraw.
  void reload();
  // One tick: reloads when another connection or the sync node changed something, brings the
  // open note's stored text back when it has no unsaved edits, ages the toast out, redraws.
  void refresh_tick();
  // When another file was moved onto the store's path: stops the sync node, reopens the store
  // there, reloads, keeps the open note's unsaved text (written into the new file when that file
  // lacks the note) and says so; when it cannot reopen yet, says why and tries at the next tick.
  void follow_replaced_file();

  // ---- Editing road

  // Saves pending edits, then opens the live note with that id (unknown id: nothing more). When
  // the edits cannot be saved, the open note stays (see save_before_leaving).
  void open_note(const std::string& id);
  // The open note as the screens draw it: its copy in the mirror, or its record in the trash
  // (open_in_trash); null when no note is open.
  const store::Note* current_note() const;
  // Saves pending edits before the open note is left; true when the note may be left. When they
  // cannot be saved (and the inputs differ from the stored note), the note stays open on the
  // Notes screen with them, the toast says why, and false is returned.
  bool save_before_leaving();
  // The banner of a note moved to the trash elsewhere: brings it back (edits saved first), or
  // closes it, leaving it in the trash with what was typed (unless the edits cannot be saved).
  void restore_open_note();
  void close_trashed_note();
  // Puts a title and a stored body into the inputs without marking an edit.
  void load_inputs(const std::string& title, const std::string& body);
  // A change of the title or body that the program did not make: marks it, schedules the save.
  void on_body_changed();
  // Writes pending edits of the open note, merged with what other writers stored meanwhile, in
  // one store change. A failed read or write keeps them marked unsaved (`dirty` stays true) and
  // shows a toast; the refresh tick tries again. A note that no longer exists drops them.
  void save_current();
  // The autosave after a pause in typing: save_current, except that a long note is written on a
  // worker with its own store connection, so the window never waits for that write; a later
  // save_current first takes what such writes did.
  void autosave();
  // The body input's text in stored form (spacer lines removed).
  std::string body_text() const;
  // The same, shared: made at most once per change of the text.
  std::shared_ptr<const std::string> body_shared() const;
  // Replaces the body with a stored body, in place where it differs (caret, scroll position and
  // undo kept), and saves at once.
  void replace_body(const std::string& body);
  // Saves pending edits, creates a note in the filter's folder or with its hashtag, opens it and
  // gives the focus to the body.
  void new_note();
  // Puts a clipboard picture into the open note (creating a note when none is open); false when
  // the clipboard holds no picture or its header is no picture's, so the text paste may run.
  // Another program's picture is fetched, and every picture decoded and stored, on a worker;
  // `pasted` applies the end.
  bool paste_image();
  // A paste of what another X client holds as the clipboard (or, `primary`, the selection a
  // middle click pastes): read on a worker over an X connection of its own, so an owner that
  // stalls never holds the window up, and Qt's own reading of it (which blocks, and crashes on
  // an empty clipboard) is never used. Text goes where the caret stood, before what was typed
  // since; a picture as paste_image does. False when this process holds it itself or the window
  // does not run on X: the ordinary paste then runs.
  bool paste_from_other_program(bool primary);
  // The end of a paste, on the UI thread: the pasted block goes where the cursor stood (the
  // cursor followed the edits made meanwhile) when the note is still open, else at the end of
  // the stored note; then the offer, reload and sync. A failure is toasted.
  void pasted(const std::string& note_id, QTextCursor at, Result<store::ImageInfo> image);
  // As the window closes: pastes whose picture is still being fetched or decoded are dropped
  // (nothing stored), those being written are waited for and applied, so every stored picture
  // has its reference in its note once the pending edits are saved.
  void finish_pastes();
  // Appends the open task line "- [ ] {text}" to the tasks note (made when missing).
  void add_task(const std::string& text);

  // ---- Word and task counter

  // Recounts words and tasks of the live notes and starts the easing when the total moved.
  void update_word_count();
  // One 16 ms frame of the easing; returns whether it still runs.
  bool ease_word_count();

  // ---- Navigation (rail entries and keys)

  // The Notes screen with its list and Notes tab shown, search input focused; nothing saved.
  void focus_search();
  void show_timeline();                         // saves, then Timeline
  void show_all_notes();                        // filter None, Notes; no save
  void show_tasks_view();                       // saves, then Tasks
  void show_photos();                           // saves, then Photos
  void filter_folder(const std::string& path);  // Notes, Folder(path); no save
  void filter_hashtag(const std::string& tag);  // Notes, Hashtag(tag); no save
  void show_trash();                            // saves, closes the trash confirmations, Trash
  void show_settings();                         // saves, re-reads the Claude link flags, Settings

  // ---- Clipboard

  // Closes every lane of the view and of its picture copies: jobs not started are dropped where
  // their lane says so and run otherwise, running ones finish; afterwards no job runs and none
  // is taken. The destructor does this before anything the jobs use goes.
  void end_background_work();
  // Writes the text to the clipboard as plain text (a secret marked with the clipboard-manager
  // hint "x-kde-passwordManagerHint" = "secret") and toasts "{label} copié" / "{label} copied".
  void copy_with_toast(const std::string& text, const std::string& label, Copied kind = Copied::Plain);
  // How the sync node runs (tests keep it on loopback).
  synchro::NodeOptions node_options;
  // The sync node was stopped for a store file replaced on disk, and starts again once reopened.
  bool sync_waits_reopen_ = false;

  // ---- Settings page: its inputs, language, links, credential caches and actions
  ui::settings::SettingsState& settings() { return *settings_; }

  // ---- Trash screen: its questions and actions
  ui::trash::TrashState& trash() { return *trash_; }

  // ---- Narrow layout

  void toggle_drawer();
  void close_drawer();
  void dismiss_drawer();
  void narrow_back();  // saves pending edits, then the list again

  // ---- Tasks (defined with the Tasks screen)

  // Flips the box of one task line of a note, then reloads and redraws. The open note's pending
  // edits are saved first and the line must still hold the task as drawn (the one of the note
  // list of the last reload, or `drawn`); when it does not, nothing is written.
  void toggle_task(const std::string& id, std::size_t line);
  void toggle_task(const std::string& id, std::size_t line, const analysis::Task& drawn);
  // Ticks every open task line of a note; toasts "All tasks done" when it was saved.
  void mark_all_done(const std::string& id);
  void set_task_filter(TaskFilter f);

  // ---- AI assistant (defined in ui/ai)

  // Schedules the analysis of the open note 4 s from now (with a key and an open note); only the
  // last request survives, and only when no edit is pending and the note is not being analysed.
  void start_analysis();
  // The deadline finder over the first 30 notes of the list (with a key; none while one runs).
  void find_deadlines();
  // The cached points of the note that are neither done nor put off, in stored order.
  std::vector<store::Point> visible_points(const std::string& id);
  // Stores a point's mark ("fait", or "plus_tard" for 3 hours; none removes it), then redraws.
  void set_point_mark(const std::string& key, std::optional<std::string> mark);
  // The sparkle button: flips the panel and records the signature drawn with it.
  void toggle_ai_panel(const std::string& seen_key);
  void close_ai_panel();
  // The due view's checkbox (a task is toggled, a point marked done or unmarked) and row click.
  void tick_due_item(const remember::DueItem& item);
  void open_due_item(const std::string& id);

  // How the AI analysis waits its 4 s; Qt's timers unless a test sets it.
  Delay delay;
  // How the autosave waits its 500 ms after the last edit; Qt's timers unless a test sets it.
  Delay autosave_delay;

  // ---- Editor pane: the banners' answers that are the view's, the narrow toggle, the scroll
  // (defined with the editor pane)

  // Whole seconds since the open note was opened, by `clock`.
  int64_t seconds_open() const;
  // The time source of the split banner's wait; tests replace it.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };
  void open_scribble(const std::string& image_id);  // the scribble editor on that picture
  void dismiss_pasted_image();
  // The narrow layout's toggle: the task list (pending edits saved first) or the body.
  void show_note_tasks();
  void show_note_body();
  // The body editor scrolled: records the offset and redraws (traced with MORAVEL_DEBUG_RENDERS).
  void on_editor_scrolled();

  // ---- Inline pictures (defined with the body editor)

  // The editor form of a stored body: spacer lines after every picture reference line.
  std::string editor_text(std::string_view body);
  // How many spacer lines reserve the height of that picture in the editor.
  std::size_t spacer_count(std::string_view image_id);
  // The picture's (width, height) in px, read once (pictures().size); none when unreadable.
  std::optional<std::pair<int, int>> image_size(std::string_view image_id);
  // Rebuilds the spacer lines under the body's picture references for the editor's width.
  void normalize_image_refs();

  // ---- Editor header and list tabs (defined with the editor pane and the list pane)

  void ask_trash();     // opens the move-to-trash question
  void cancel_trash();  // closes it
  // Closes the question and moves the open note to the trash (its pending edits saved first),
  // empties the inputs, toasts "Note mise à la corbeille" / "Note moved to trash". When the edits
  // or the move cannot be written, the note stays open as it was and the toast says why.
  void move_to_trash();
  // Saves pending edits, then inverts the open note's pinned flag in the store and reloads; a
  // missing note ends it silently.
  void toggle_pin();
  void select_notes_tab();  // Notes tab; nothing saved
  void select_due_tab();    // saves pending edits, then the Due tab

  // ---- The scribble editor

  // Opens the scribble editor on a stored picture, over every screen (an open editor is
  // replaced, its drawing dropped). A missing picture or base file: nothing happens.
  void start_scribble(const std::string& image_id);
  // The editor's Done (the editor says it is saving while a worker burns the strokes in and
  // stores them; then `scribble_saved`) and Close (nothing stored; the offer closes).
  void on_scribble_event(ui::scribble::Scribble& editor, const ui::scribble::ScribbleEvent& event);
  // The end of a Done, on the UI thread: reload and sync told; saved, the editor (when it is
  // still the one open) closes with the pasted-picture offer; failed, the editor stays open with
  // its strokes and the error is shown.
  void scribble_saved(QPointer<ui::scribble::Scribble> editor, std::vector<store::Stroke> strokes, const Status& saved);

 signals:
  // The state changed: every screen redraws from the fields.
  void changed();
  // The mirror (and the lists derived from it) was refilled by a reload.
  void notes_reloaded();
  // `current` changed (a note was opened or forgotten).
  void current_changed();

 private:
  void create_inputs();
  void apply_environment();
  void first_start_link();
  void make_welcome_note();
  void schedule_refresh();
  void set_view(View v);
  // save_current; a failure is toasted when `announce` (the refresh tick's retries toast only
  // when no other toast is up).
  void save_edits(bool announce);
  // A save that failed: the edits stay pending, the cause kept (and shown when `announce`).
  void save_failed(const Error& e, bool announce);
  // A save that went through: a failure said before no longer holds.
  void save_went_through();
  // The view's copies follow a note record this view just wrote: the mirror's, or the open
  // trashed note's; the sync node is told.
  void follow_own_write(const store::Note& note, std::optional<NoteFacts> facts = std::nullopt);
  // After a reload: the open note's stored text comes into the inputs when they hold no unsaved
  // edits; a note moved to the trash elsewhere stays open (open_in_trash); one gone for good is
  // forgotten unless it holds unsaved edits.
  void follow_open_note();
  // Forgets the open note: inputs emptied, nothing saved.
  void close_open_note();
  // The message of the last failed save of the open note's edits; empty once one succeeded.
  std::string save_failure_;
  // Saves the open note's pending edits, then rewrites the note's body; false when nothing was
  // written because a save failed or the checked task line no longer holds the drawn task.
  bool rewrite_tasks(const std::string& id, const std::optional<std::pair<std::size_t, analysis::Task>>& check,
                     const std::function<std::string(std::string_view)>& rewrite);
  std::unique_ptr<ui::photos::PictureCopies> pictures_;
  std::unique_ptr<ui::trash::TrashState> trash_;
  // The parts of the view a screen's state object is lent (see SessionParts).
  SessionParts session_parts();
  // The Trash's hooks on the open note (see TrashState::OpenNote).
  void save_if_open_in_trash(const std::string& id);
  void restored_from_trash(const std::string& id);
  void purged_from_trash(const std::optional<std::string>& id);
  std::unique_ptr<ui::settings::SettingsState> settings_;
  std::unique_ptr<ui::photos::PhotosState> photos_;
  std::unique_ptr<ui::banners::SuggestionsState> suggestions_;

  // The body text last seen by the change handler: format-only changes (highlighting) of the
  // editor's document leave it equal and are not edits. Used only for an editor whose document
  // has no text mirror.
  QString body_seen_;
  // The stored form of the body, for the editor text of generation `body_generation_`.
  mutable std::shared_ptr<const std::string> body_cache_;
  mutable uint64_t body_generation_ = 0;
  // True when the inputs show that title and stored body, or what the editor makes of them
  // (it cannot hold a carriage return or a zero-width space exactly).
  bool inputs_show(const std::string& title, const std::string& body);
  // The open note as the inputs last took it from the store or wrote it there: as stored (a
  // stored note that differs was changed by another writer since) and as the inputs showed it
  // (the base against which the typed text and that writer's are merged).
  struct Loaded {
    std::string id, stored_title, stored_body, shown_title, shown_body;
  };
  Loaded loaded_;
  // The autosaves of long notes on the worker, oldest first, and its store connection.
  struct SaveOnWorker;
  std::vector<std::shared_ptr<SaveOnWorker>> saves_waiting_;
  std::shared_ptr<store::Store> save_store_;
  Lane saves_{"saves", 1, false};
  // Waits for the autosaves on the worker and takes what each did, in order.
  void finish_saves();
  // Whether an autosave of that note runs or waits on the worker, not yet taken.
  bool saving_on_worker(const std::string& id) const;
  // Set as the view goes: AI requests under way stop.
  std::atomic<bool> ai_cancel_{false};
  void take_save(SaveOnWorker& save);
  void remember_loaded(const std::string& title, const std::string& body);
  // Puts a stored title and body into the inputs in place, without marking an edit: caret,
  // selection, scroll position and undo stay with the text around them.
  void apply_stored(const std::string& title, const std::string& body);
  // The node status seen at the last tick: a vault joined or left elsewhere changes it.
  std::string seen_status_;
  QTimer* refresh_timer_ = nullptr;
  QTimer* counter_timer_ = nullptr;
  bool notify_pending_ = false;
  // Pastes whose picture is still on the worker, oldest first.
  std::vector<PasteJob> pastes_;
  uint64_t paste_serial_ = 0;
  void paste_done(uint64_t id);
  // The first step of a paste from another program ended: its text goes in, its picture goes on
  // to be stored, a failure is toasted. `closing`: the window goes, nothing more is started.
  void selection_fetched(uint64_t id, bool closing);
  // Puts a paste's text where it was asked (or at the end of its note when another is open).
  void paste_text(PasteJob& job, const std::string& text, const QString& editor_text);
  // A paste still under way after a moment says so in a toast, until the last one ends.
  // Records a paste into the open note whose picture or text is on its way (its cursor where the
  // caret stands, its text going to `text_at`) and says so after a moment; its id and work.
  std::pair<uint64_t, std::shared_ptr<PasteWork>> begin_paste(QTextCursor text_at);
  void paste_started(uint64_t id);
  void paste_ended();
  bool paste_busy_ = false;
  QPointer<QWidget> focus_under_overlay_;  // see keep_focus_under_overlay
  bool toast_hovered_ = false;             // see toast_hovered
  bool toast_whole_ = false;
  std::vector<std::pair<QRectF, bool>> row_bounds_;  // see row_bounds
  std::optional<QRectF> root_bounds_;                // see root_bounds
  bool drawer_open_ = false;                         // see drawer_open
};

// "Note non enregistrée : {cause}" / "Note not saved: {cause}".
std::string not_saved_text(std::string_view cause);

// The stored form of an editor body: the spacer lines removed (defined with the inline pictures).
std::string strip_spacers(std::string_view text);

}  // namespace ui::app
