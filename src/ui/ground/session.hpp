#pragma once
// The session every screen stands on: the UI thread's store connection, the copy of the store
// the screens draw from (`mirror`), the list filter, the open note's id, the screen shown and the
// layout, the toast, the picture copies, the sync node and the refresh loop. It knows no screen:
// what it needs of the screens' states above it (the open note's editing road, the questions,
// the settings page's caches) it asks through the pure virtual methods at its end, which the
// window implements (ui/window/moravel.hpp). Screens draw from it when a signal says their data
// changed and call its operations; they never keep their own copy of this state. Everything here
// runs on the UI thread.
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/records.hpp"
#include "store/store.hpp"
#include "sync/node.hpp"
#include "ui/ground/changes.hpp"
#include "ui/ground/clipboard_gate.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/ground/notes_mirror.hpp"
#include "ui/ground/session_parts.hpp"
#include "ui/ground/word_counter.hpp"
#include "ui/ground/toast.hpp"
#include "ui/ground/work_counts.hpp"

class QLineEdit;
class QTimer;
class QWidget;

namespace ui::inline ground {
class PictureCopies;
}

namespace ui::inline ground {

// What a copied value is: ordinary text, or a secret (a password) that clipboard managers are
// asked not to keep.
enum class Copied : uint8_t { Plain, Secret };

class Session : public QObject {
  Q_OBJECT

 public:
  // Opens the session on an open store: applies the stored language, makes the picture copies,
  // the clipboard gate and the timers. Its start (start()) comes once the window has made the
  // screens' states it asks.
  explicit Session(store::Store opened, QObject* parent = nullptr);
  // Ends the background work first (see end_background_work).
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- The store and the copy of it the screens draw from
  ListFilter filter;
  store::Store store;
  WorkCounts work;
  // The live notes, their facts, pictures, trash ids, points and due rows as the last reload
  // read them (and as this view's own saves changed them). Screens read it; reload refills it.
  NotesMirror mirror{store, work};
  // The parts a screen's state object is lent (see SessionParts).
  SessionParts parts();

  // ---- The open note
  // The id of the open note; none when no note is open. Only the editing state changes it (see
  // set_current), and says so (current_changed).
  const std::optional<std::string>& current() const { return current_; }
  // The open note as the screens draw it: its copy in the mirror, or its record in the trash;
  // null when no note is open.
  const store::Note* current_note() const;

  // ---- Text inputs: created by the window, never replaced. A screen places an input in its own
  // layout (setParent); inputs no screen has taken are deleted with the session.
  QPointer<QLineEdit> search_input;
  QPointer<QLineEdit> task_input;

  // ---- Pictures
  // The copies of the pictures that the screens draw (small and fitted copies, their sizes and
  // file checks) and the workers that make them; the screens ask it, not the session.
  ui::ground::PictureCopies& pictures() { return *pictures_; }

  // ---- Layout
  std::optional<QRectF> editor_bounds;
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
  void toggle_drawer();
  void close_drawer();
  void narrow_back();  // saves pending edits, then the list again

  // ---- Screen choice
  View screen = View::Timeline;
  ListTab list_tab = ListTab::Notes;
  TaskFilter task_filter = TaskFilter::Pending;
  void set_task_filter(TaskFilter f);

  // ---- Sync
  std::optional<synchro::Node> sync_node;
  // How the sync node runs (tests keep it on loopback).
  synchro::NodeOptions node_options;
  // Long rows another connection wrote, read for the refresh tick on a connection of their own.
  Lane long_reads{"long rows", 1, true};

  // ---- Status and counters
  // The status message: its text, its hover and its whole text.
  ToastState toast;
  // The word and task counter of the status bar.
  WordCounter counter;

  // ---- Drawing

  // Asks the screens that draw what changed to redraw; the changes of an event-loop turn are said
  // once (`changed`). With no argument: anything may have changed, every screen redraws.
  void notify(Changes what = Changes::all());
  // Says the pending changes now (used before giving focus to a widget of another screen).
  void flush();
  // As an overlay that takes the keys opens (the photo viewer, the remembering panel): remembers
  // the widget that held them.
  void keep_focus_under_overlay();
  // As that overlay closes: redraws now (the overlay goes), then gives the keys back to that
  // widget when it is still on screen.
  void give_focus_back();
  // The keys go to a note that opens, not back under an overlay.
  void forget_focus_under_overlay() { focus_under_overlay_.clear(); }

  // ---- Status (the status bar draws these)

  // Replaces the toast with (text, now) and closes the former one's whole text; does not redraw.
  void show_toast(std::string text);
  // What the start says of edits a window could not save and kept, now put back into their notes
  // (or, `conflict_copy`, beside a note that changed meanwhile).
  static std::string recovered_text(bool conflict_copy);
  // Opens or closes the toast's whole text over the screen (a click on a cut toast, until a click
  // on it or Escape), then redraws.
  void show_toast_whole(bool open);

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
  // The sync node, when one runs, learns of a write of this window.
  void wrote();

  // ---- Word and task counter

  // Recounts words and tasks of the live notes and starts the easing when the total moved.
  void update_word_count();

  // ---- Navigation (rail entries and keys)

  // The Notes screen with its list and Notes tab shown, search input focused; nothing saved.
  void focus_search();
  void show_timeline();                         // saves, then Timeline
  void show_all_notes();                        // filter None, Notes; no save
  void show_tasks_view();                       // saves, then Tasks
  void show_photos();                           // saves, then Photos
  void filter_folder(const std::string& path);  // Notes, Folder(path); no save
  void filter_hashtag(const std::string& tag);  // Notes, Hashtag(tag); no save
  void show_trash();                            // saves, Trash
  void show_settings();                         // saves, Settings
  void select_notes_tab();                      // Notes tab; nothing saved
  void select_due_tab();                        // saves pending edits, then the Due tab

  // ---- Background work and clipboard

  // Closes every lane of the session, of the screens' states and of the picture copies: jobs not
  // started are dropped where their lane says so and run otherwise, running ones finish;
  // afterwards no job runs and none is taken. The window's destructor does this before anything
  // the jobs use goes.
  virtual void end_background_work();
  // The gate in front of every text field's paste and context menu: another program's clipboard
  // is read on a worker, never on this thread.
  ClipboardGate& clipboard_gate() { return *clipboard_gate_; }
  // Writes the text to the clipboard as plain text (a secret marked with the clipboard-manager
  // hint "x-kde-passwordManagerHint" = "secret") and toasts "{label} copié" / "{label} copied".
  void copy_with_toast(const std::string& text, const std::string& label, Copied kind = Copied::Plain);
  // The time source of the split banner's wait, of a note's opening and of the toast's 4 s; tests
  // replace it.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };

  // ---- What the screens' states above do for the session; the window gives them

  // Opens a note into the editor (its pending edits saved first), or saves the open note's
  // pending edits.
  virtual void open_note(const std::string& id) = 0;
  virtual void save_open_note() = 0;

 signals:
  // What changed since the last time: a screen redraws when something it draws is among them.
  void changed(ui::ground::Changes what);
  // The mirror (and the lists derived from it) was refilled by a reload.
  void notes_reloaded();
  // `current` changed (a note was opened or forgotten).
  void current_changed();

 protected:
  // The start, once the window made the states: cleans what a killed write left, puts recovered
  // edits back, reloads, makes the welcome note when no live note exists, applies the start-up
  // variables, moves credentials an earlier version kept, links the MCP server once (unless
  // MORAVEL_NO_LINK), starts the 1 s refresh loop and the sync node. A store whose reading fails
  // gets none of these writes (see NotesMirror::read_failure): the window shows the failure in
  // place of its screens. `start_sync` false leaves the sync node off (tests and benchmarks).
  void start(bool start_sync);
  // The editing state opened a note or closed it.
  void set_current(std::optional<std::string> id) { current_ = std::move(id); }
  // The start-up variables (MORAVEL_OPEN, MORAVEL_VIEW, MORAVEL_TAB and those of the screens).
  virtual void apply_environment() = 0;
  // Stops the timers and closes the lanes; the window calls it first as it goes.
  void stop();

  // The record of the open note when it lies in the trash (opened from the Trash screen).
  virtual const std::optional<store::Note>& note_open_in_trash() const = 0;
  // After a reload of the mirror: the open note's stored text comes back into the editor when it
  // holds no unsaved edits.
  virtual void follow_open_note() = 0;
  // Edits whose save failed are tried again; `announce` when the toast is free to say so. True
  // when a save was tried.
  virtual bool retry_failed_save(bool announce) = 0;
  // An autosave of that note is still to be taken on its worker.
  virtual bool saving_on_worker(const std::string& id) const = 0;
  // The store's file was replaced: the autosaves' own connection goes first, then the open note
  // follows the new file (what it says is appended to the toast).
  virtual void drop_worker_connections() = 0;
  virtual std::string follow_new_file(std::optional<store::Note> open_note) = 0;
  // What a long job under way says in the toast while nothing else is said (an import, a paste).
  virtual std::optional<std::string> work_under_way() const = 0;
  // A screen was entered through the navigation (its questions close, its caches are re-read).
  virtual void screen_entered(View v) = 0;
  // Run before every redraw: questions whose subject is no longer on screen close.
  virtual void close_questions_left() = 0;
  // The node's status moved (a vault joined or left, here or elsewhere), or the links were
  // written: what the settings page keeps of them is read again.
  virtual void vault_status_moved() = 0;
  virtual void links_written() = 0;

 private:
  void set_view(View v);
  std::optional<std::string> current_;  // see current
  void move_former_credentials();
  void first_start_link();
  void make_welcome_note();
  void schedule_refresh();
  std::unique_ptr<ui::ground::PictureCopies> pictures_;
  // The session's side of SessionParts.
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::unique_ptr<ClipboardGate> clipboard_gate_;

  // Starts a slice of the search index's catching up when it lags and none runs; the next one
  // follows when that one leaves more.
  void follow_text_index();
  // The search index catching up with a long write, a slice at a time, on its own connection.
  Lane index_slices_{"search index", 1, true};
  std::shared_ptr<store::Store> index_store_;
  // The sync node's count of applied changes as the last tick that found a change read it.
  uint64_t seen_applied_ = 0;
  // The sync node was stopped for a store file replaced on disk, and starts again once reopened.
  bool sync_waits_reopen_ = false;
  bool index_slice_running_ = false;
  // The tick's reload (NotesMirror::reload_unless_long): done at once, or once the long rows it
  // leaves are read on long_reads (the next tick tries again while an autosave of such a note is
  // still to be taken, which puts it into the mirror itself); redraws after a reload. True when
  // the mirror was reloaded now, not left to long_reads or to an autosave.
  bool follow_store();
  // The sync node's count of applied changes now (0 without a node).
  uint64_t applied_total() const;
  // After a reload of the mirror begun at `start`: says so (notes_reloaded) and recounts words.
  void reloaded(Clock::time_point start);
  std::shared_ptr<store::Store> long_store_;
  bool long_read_running_ = false;
  // The node status seen at the last tick: a vault joined or left elsewhere changes it.
  std::string seen_status_;
  // The highest revisions of notes and pictures seen at the last tick that found the store
  // changed: when they moved and sync applied nothing meanwhile, another program wrote, and the
  // node announces it as it does the window's own changes.
  std::pair<int64_t, int64_t> seen_tops_{};
  void announce_outside_changes();
  // One 16 ms frame of the counter's easing; returns whether it still runs.
  bool ease_word_count();
  QTimer* refresh_timer_ = nullptr;
  QTimer* counter_timer_ = nullptr;
  Changes pending_;                        // the changes not said yet (see notify)
  QPointer<QWidget> focus_under_overlay_;  // see keep_focus_under_overlay
  std::vector<std::pair<QRectF, bool>> row_bounds_;  // see row_bounds
  std::optional<QRectF> root_bounds_;                // see root_bounds
  bool drawer_open_ = false;                         // see drawer_open
};

}  // namespace ui::inline ground
