#pragma once
// The main view: the session every screen shares. It owns the UI thread's store connection,
// the copy of the store the screens draw from (`mirror`), the screen shown, the open note's id,
// the sync node and the status toast, and the state objects of the screens that have their own
// (editing(), trash(), settings(), photos(), suggestions(): each holds its screen's fields and
// actions and is lent only the SessionParts and its own Host interface, which Moravel::Hosts
// implements). Screens are widgets that draw from these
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
#include "ui/ground/clipboard_gate.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/ground/paste.hpp"
#include "ui/ground/notes_mirror.hpp"
#include "ui/ground/session_parts.hpp"
#include "ui/ground/work_counts.hpp"
#include "ui/notes/editing.hpp"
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

// A cell shared between the view and the widgets or helpers it hands it to.
template <class T>
using Shared = std::shared_ptr<T>;

// What a copied value is: ordinary text, or a secret (a password) that clipboard managers are
// asked not to keep.
enum class Copied : uint8_t { Plain, Secret };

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
  // The id of the open note; none when no note is open.
  std::optional<std::string> current;
  // The editing road of the open note: its inputs, flags, save, open, replace and pastes.
  ui::notes::EditingState& editing() { return *editing_; }
  const ui::notes::EditingState& editing() const { return *editing_; }
  bool show_tasks = false;  // the editor shows the open note's task list instead of its body
  // The editor's move-to-trash question is open; it is about the note open when it was asked and
  // closes once that note or the editor is left (see close_questions_left).
  bool confirm_trash = false;

  // ---- Text inputs: created by the constructor, never replaced. A screen places an input in
  // its own layout (setParent); inputs no screen has taken are deleted with the view. The title
  // and body inputs are the editing road's.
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
  // The narrow layout (under kWideLeast px, root_layout.hpp). Set by set_narrow as the window's
  // width crosses it.
  bool narrow = false;
  // The window's width crossed the narrow threshold: the layout follows, the drawer closes and the
  // screens redraw; nothing when `narrow` is already so.
  void set_narrow(bool narrow);
  // Whether the narrow layout's drawer (the rail over the screen) is open.
  bool drawer_open() const { return drawer_open_; }
  bool narrow_editor = false;

  // ---- Screen choice and dialogs
  View screen = View::Timeline;
  ListTab list_tab = ListTab::Notes;
  TaskFilter task_filter = TaskFilter::Pending;

  // ---- AI, sync and links
  bool ai_panel_open = false;
  std::set<std::string> points_seen;
  std::set<std::string> ai_jobs;
  // The last AI failure, in the language of the moment it happened, and the note whose analysis
  // gave it (none for the deadline finder); the remembering panel shows it beside that note.
  std::optional<std::string> ai_error;
  std::optional<std::string> ai_error_note;
  uint64_t analysis_generation = 0;
  std::optional<synchro::Node> sync_node;
  // The requests to the AI provider (the open note's analysis, the deadline finder, a picture's
  // words), a few at once; those not sent yet when the view goes are dropped.
  Lane ai_requests{"AI requests", 4, true};
  // The search index catching up with a long write, a slice at a time, on its own connection.
  Lane index_slices{"search index", 1, true};
  // Long rows another connection wrote, read for the refresh tick on a connection of their own.
  Lane long_reads{"long rows", 1, true};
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
  // What the start says of edits a window could not save and kept, now put back into their notes
  // (or, `conflict_copy`, beside a note that changed meanwhile).
  static std::string recovered_text(bool conflict_copy);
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

  // ---- Editing road (see editing())

  // The open note as the screens draw it: its copy in the mirror, or its record in the trash
  // (EditingState::open_in_trash); null when no note is open.
  const store::Note* current_note() const;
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
  // The gate in front of every text field's paste and context menu: another program's clipboard
  // is read on a worker, never on this thread.
  ClipboardGate& clipboard_gate() { return *clipboard_gate_; }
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
  // Ticks every open task line of a note; toasts how many it ticked when it was saved.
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

  // ---- Editor pane: the banners' answers that are the view's and the narrow toggle (defined
  // with the editor pane)

  // The time source of the split banner's wait; tests replace it.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };
  void open_scribble(const std::string& image_id);  // the scribble editor on that picture
  // The narrow layout's toggle: the task list (pending edits saved first) or the body.
  void show_note_tasks();
  void show_note_body();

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
  // Closes the questions whose subject is no longer on screen: the move-to-trash question once
  // its note is no longer the one in the editor, or the editor is not shown; the Trash screen's
  // once that screen is left. Run before every redraw, whatever changed the screen or the note.
  void close_questions_left();
  void apply_environment();
  void move_former_credentials();
  void first_start_link();
  void make_welcome_note();
  void schedule_refresh();
  void set_view(View v);
  // Saves the open note's pending edits, then rewrites the note's body; false when nothing was
  // written because a save failed or the checked task line no longer holds the drawn task.
  bool rewrite_tasks(const std::string& id, const std::optional<std::pair<std::size_t, analysis::Task>>& check,
                     const std::function<std::string(std::string_view)>& rewrite);
  std::unique_ptr<ui::photos::PictureCopies> pictures_;
  // The view's side of each state object's Host interface (app_hosts.hpp): made before the
  // states below and gone after them.
  struct Hosts;
  std::unique_ptr<Hosts> hosts_;
  std::unique_ptr<ClipboardGate> clipboard_gate_;
  std::unique_ptr<ui::trash::TrashState> trash_;
  // The note the move-to-trash question was asked about.
  std::optional<std::string> trash_asked_for_;
  // The parts of the view a screen's state object is lent (see SessionParts).
  SessionParts session_parts();
  std::unique_ptr<ui::settings::SettingsState> settings_;
  std::unique_ptr<ui::photos::PhotosState> photos_;
  std::unique_ptr<ui::banners::SuggestionsState> suggestions_;
  std::unique_ptr<ui::notes::EditingState> editing_;

  // Starts a slice of the search index's catching up when it lags and none runs; the next one
  // follows when that one leaves more.
  void follow_text_index();
  std::shared_ptr<store::Store> index_store_;
  bool index_slice_running_ = false;
  // The tick's reload (NotesMirror::reload_unless_long): done at once, or once the long rows it
  // leaves are read on long_reads (the next tick tries again while an autosave of such a note is
  // still to be taken, which puts it into the mirror itself); redraws after a reload.
  void follow_store();
  // The sync node's count of applied changes now (0 without a node).
  uint64_t applied_total() const;
  // After a reload of the mirror begun at `start`: says so (notes_reloaded) and recounts words.
  void reloaded(Clock::time_point start);
  std::shared_ptr<store::Store> long_store_;
  bool long_read_running_ = false;
  // Set as the view goes: AI requests under way stop.
  std::atomic<bool> ai_cancel_{false};
  // The node status seen at the last tick: a vault joined or left elsewhere changes it.
  std::string seen_status_;
  // The highest revisions of notes and pictures seen at the last tick that found the store
  // changed: when they moved and sync applied nothing meanwhile, another program wrote, and the
  // node announces it as it does the window's own changes.
  std::pair<int64_t, int64_t> seen_tops_{};
  void announce_outside_changes();
  QTimer* refresh_timer_ = nullptr;
  QTimer* counter_timer_ = nullptr;
  bool notify_pending_ = false;
  QPointer<QWidget> focus_under_overlay_;  // see keep_focus_under_overlay
  bool toast_hovered_ = false;             // see toast_hovered
  bool toast_whole_ = false;
  std::vector<std::pair<QRectF, bool>> row_bounds_;  // see row_bounds
  std::optional<QRectF> root_bounds_;                // see root_bounds
  bool drawer_open_ = false;                         // see drawer_open
};

}  // namespace ui::app
