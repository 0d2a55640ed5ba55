#pragma once
// The editing road of the open note: its inputs, whether they hold unsaved edits, opening a note
// into them, the autosave and the save (merged with what other writers stored meanwhile), a new
// note, replacing the body, and the paste pipeline (pictures and another program's clipboard).
// Made by the window; the session keeps the open note's id (`current`) that every screen reads;
// the editor, its banners and the screens change this state only through its methods.
#include <QObject>
#include <QRectF>
#include <QPointer>
#include <QString>
#include <QTextCursor>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "store/analysis.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "ui/ground/lane.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/note_facts.hpp"
#include "ui/ground/paste.hpp"
#include "ui/ground/session_parts.hpp"

class QLineEdit;
class QPlainTextEdit;

namespace ui::inline ground {
class PictureCopies;
}

namespace ui::notes {
// "Note non enregistrée : {cause}" / "Note not saved: {cause}".
std::string not_saved_text(std::string_view cause);
}  // namespace ui::notes

namespace ui::notes {

// How long the autosave waits after the last edit.
inline constexpr std::chrono::milliseconds kAutosaveDelay{500};
// The longest an edit waits for its autosave while keys keep coming: a crash or a kill loses at
// most that much of steady typing.
inline constexpr std::chrono::milliseconds kAutosaveLongest{1000};

class EditingState : public QObject {
  Q_OBJECT

 public:
  // What the editing road needs of the window beyond the session parts; the window implements it.
  class Host {
   public:
    virtual ~Host() = default;
    // The open note's id, kept by the session: every screen reads it; this state alone sets it.
    virtual const std::optional<std::string>& current() const = 0;
    virtual void set_current(std::optional<std::string> id) = 0;
    // The note list's filter: a new note goes into its folder or takes its hashtag.
    virtual const ground::ListFilter& filter() const = 0;
    // The session's time now, for the opening time (tests replace the session's clock).
    virtual ground::Clock::time_point now() const = 0;
    // The copies of the pictures: a pasted picture gets its small copy at once.
    virtual ui::ground::PictureCopies& pictures() = 0;
    // A note was opened: the remembering panel closes.
    virtual void opened() = 0;
    // The Notes screen shows the editor (in the narrow layout too).
    virtual void show_editor() = 0;
    // `current` changed (a note was opened or forgotten).
    virtual void current_changed() = 0;
    // Schedules the open note's analysis.
    virtual void analyse() = 0;
    // Recounts the words and tasks of the live notes.
    virtual void count_words() = 0;
    // Where the body editor lies in the window, as last laid out; none before.
    virtual std::optional<QRectF> editor_bounds() const = 0;
    // A picture viewer or the scribble editor lies over the editor.
    virtual bool overlay_open() const = 0;
    // The open note's suggestions follow its text, or are dropped when another note opens.
    virtual void refresh_suggestions() = 0;
    virtual void clear_suggestions() = 0;
    // The toast goes when its text passes the test; does not redraw.
    virtual void withdraw_toast(const std::function<bool(const std::string&)>& gone) = 0;
  };

  // `host` outlives this state.
  EditingState(ground::SessionParts session, Host& host, QObject* parent = nullptr);
  ~EditingState() override;

  // ---- The open note's editing state
  // The open note's record when another program moved it to the trash while it was open: it
  // stays open (what is typed is saved into it, in the trash) until restored or closed.
  std::optional<store::Note> open_in_trash;
  ground::Clock::time_point opened_at = ground::Clock::now();
  bool dirty = false;
  std::optional<std::string> pasted_image;
  bool show_tasks = false;  // the editor shows the open note's task list instead of its body
  // The editor's move-to-trash question is open; it is about the note open when it was asked and
  // closes once that note or the editor is left (see close_trash_question_left).
  bool confirm_trash = false;
  // Whole seconds since the open note was opened, by the session's clock.
  int64_t seconds_open() const;
  // The pasted-picture offer closes; redraws.
  void dismiss_pasted_image();
  // How the autosave waits its 500 ms after the last edit; Qt's timers unless a test sets it.
  ground::Delay autosave_delay;

  // ---- The note's task lines and the tasks note

  // Flips the box of one task line of a note, then reloads and redraws. The open note's pending
  // edits are saved first and the line must still hold the task as drawn (the one of the note
  // list of the last reload, or `drawn`); when it does not, nothing is written.
  void toggle_task(const std::string& id, std::size_t line);
  void toggle_task(const std::string& id, std::size_t line, const analysis::Task& drawn);
  // Ticks every open task line of a note; toasts how many it ticked when it was saved.
  void mark_all_done(const std::string& id);
  // Appends the open task line "- [ ] {text}" to the tasks note (made when missing).
  void add_task(const std::string& text);

  // ---- The editor header's actions

  void ask_trash();     // opens the move-to-trash question
  void cancel_trash();  // closes it
  // Closes the question and moves the open note to the trash (its pending edits saved first),
  // empties the inputs, toasts "Note mise à la corbeille" / "Note moved to trash". When the edits
  // or the move cannot be written, the note stays open as it was and the toast says why.
  void move_to_trash();
  // The question closes once its note is no longer the one in the editor or the editor is not
  // shown.
  void close_trash_question_left(bool editor_shown);
  // Saves pending edits, then inverts the open note's pinned flag in the store and reloads; a
  // missing note ends it silently.
  void toggle_pin();
  // The narrow layout's toggle: the task list (pending edits saved first) or the body.
  void show_note_tasks();
  void show_note_body();
  // Gives the keyboard back to the body editor, at its caret, after a click on a banner, a task
  // row or a tick that changed the open note; nothing when the body is not on screen or a picture
  // viewer or the scribble editor lies over it.
  void return_focus_to_body();

  // ---- Inline pictures

  // The editor form of a stored body: spacer lines after every picture reference line.
  std::string editor_text(std::string_view body);
  // How many spacer lines reserve the height of that picture in the editor.
  std::size_t spacer_count(std::string_view image_id);
  // The picture's (width, height) in px, read once (pictures().size); none when unreadable.
  std::optional<std::pair<int, int>> image_size(std::string_view image_id);
  // Rebuilds the spacer lines under the body's picture references for the editor's width.
  void normalize_image_refs();

  // ---- Text inputs: given once by the window (take_inputs), never replaced. A screen places an
  // input in its own layout (setParent); inputs no screen has taken are deleted with the window.
  QPointer<QLineEdit> title_input;
  QPointer<QPlainTextEdit> body_input;  // made by make_body_editor; holds the editor form
  // Takes the title and body inputs and follows their changes: an edit the program did not make
  // marks the note and schedules the save.
  void take_inputs(QLineEdit* title, QPlainTextEdit* body);
  // Runs a write of the program into the inputs: their change events are ignored meanwhile.
  void write_quietly(const std::function<void()>& write);

  // ---- The body editor's place and width
  // The body editor's scroll offset in px, as last recorded.
  float editor_scroll() const { return editor_scroll_; }
  // The body editor scrolled: records the offset and redraws (traced with MORAVEL_DEBUG_RENDERS).
  void on_editor_scrolled();
  // The body editor's width changed: its picture spacers are rebuilt at the next refresh.
  void editor_width_changed() { editor_refresh_pending_ = true; }
  // True once after the width changed (the caller rebuilds the spacers).
  bool take_editor_refresh() { return std::exchange(editor_refresh_pending_, false); }

  // ---- Lanes of the paste pipeline and of the suggestions
  // The writes of pastes and of Done off the UI thread, one at a time in the order they were
  // asked (all finish before the window goes).
  ground::Lane picture_writes{"picture writes", 1, false};
  // The first step of a paste from another program: reading its list of formats and its text,
  // apart from the writes, so an owner that does not answer holds up nothing else.
  ground::Lane clipboard_reads{"clipboard reads", 1, false};
  // How long a paste waits for another program's answer before it gives up.
  std::chrono::milliseconds paste_patience{10000};
  // The suggestions of a long body, read off the UI thread one text at a time.
  ground::Lane text_reads{"text reads", 1, true};
  int pastes_waiting = 0;  // pastes whose picture or text is still on its way
  // Closes the lanes: the reads first, so that a paste waiting on another program's answer
  // stops before the writes are waited for; the autosaves land last.
  void end_background_work();
  // As the window goes: a paste not finished by now keeps nothing; its worker stops at its next
  // cancel point.
  void cancel_pastes();

  // ---- Editing road

  // Saves pending edits, then opens the live note with that id (unknown id: nothing more). When
  // the edits cannot be saved, the open note stays (see save_before_leaving).
  void open_note(const std::string& id);
  // Saves pending edits before the open note is left; true when the note may be left. When they
  // cannot be saved (and the inputs differ from the stored note), the note stays open on the
  // Notes screen with them, the toast says why, and false is returned.
  bool save_before_leaving();
  // Edits that cannot be saved, kept in a recovery file as the window goes for good.
  struct Kept {
    std::string said;                           // what to tell the user: why, and where they are
    std::optional<std::filesystem::path> file;  // none when no file could take them either
  };
  // As the window goes for good: waits for the pastes being written, saves pending edits, and
  // when they cannot be saved writes them to a recovery file, which the next start puts back into
  // their note. None when nothing was left unsaved.
  std::optional<Kept> keep_before_leaving();
  // The user stays after all: the recovery file goes, the edits are pending again.
  void unkeep(const Kept& kept);
  // Forgets the open note: inputs emptied, nothing saved.
  void close_open_note();
  // The session's copies follow a note record this window just wrote (at revision `rev`, when known):
  // the mirror's, or the open trashed note's; the sync node is told.
  void follow_own_write(store::Note note, std::optional<ground::NoteFacts> facts = std::nullopt, int64_t rev = 0);
  // The banner of a note moved to the trash elsewhere: brings it back (edits saved first), or
  // closes it, leaving it in the trash with what was typed (unless the edits cannot be saved).
  void restore_open_note();
  void close_trashed_note();
  // What the Trash's actions do to the open note (see TrashState::OpenNote): its edits are saved
  // before it is restored when it lies in the trash; it leaves the trash once live again; it
  // closes when it lay in the trash and was purged (with an id: that note was purged; without:
  // it is looked up in the store).
  void save_if_open_in_trash(const std::string& id);
  void restored_from_trash(const std::string& id);
  void purged_from_trash(const std::optional<std::string>& id);
  // Puts a title and a stored body into the inputs without marking an edit.
  void load_inputs(const std::string& title, const std::string& body);
  // Puts a stored title and body into the inputs in place, without marking an edit: caret,
  // selection, scroll position and undo stay with the text around them.
  void apply_stored(const std::string& title, const std::string& body);
  // A change of the title or body that the program did not make: marks it, schedules the save.
  void on_body_changed();
  // The autosave after a pause in typing: save_current, except that a long note is written on a
  // worker with its own store connection, so the window never waits for that write; a later
  // save_current first takes what such writes did.
  void autosave();
  // The last slice of a long text is in the body: the suggestions read what was typed meanwhile.
  void fill_ended();
  // Waits for the autosaves on the worker and takes what each did, in order.
  void finish_saves();
  // Whether an autosave of that note runs or waits on the worker, not yet taken.
  bool saving_on_worker(const std::string& id) const;
  // Writes pending edits of the open note, merged with what other writers stored meanwhile, in
  // one store change. A failed read or write keeps them marked unsaved (`dirty` stays true) and
  // shows a toast; the refresh tick tries again. A note that no longer exists drops them.
  void save_current();
  // The refresh tick's retry of edits whose save failed; its failure is toasted when `announce`.
  bool retry_failed_save(bool announce);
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
  // After a reload: the open note's stored text comes into the inputs when they hold no unsaved
  // edits; a note moved to the trash elsewhere stays open (open_in_trash); one gone for good is
  // forgotten unless it holds unsaved edits.
  void follow_open_note();
  // The store file was replaced on disk: the autosaves on the worker end, and their own
  // connection opens again on the new file.
  void drop_save_store();
  // Once the new file is open and read: the open note follows it. When the new file holds another
  // version of it, what the editor shows (saved or not) is kept as a conflict copy and the new
  // file's version comes into the inputs; when the new file lacks the note (`open_note` as the old
  // file held it), unsaved edits go into it with the note, and without edits the note is
  // forgotten. What the toast adds about the open note.
  std::string follow_new_file(std::optional<store::Note> open_note);

  // ---- The paste pipeline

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
  // A paste has run long enough for its toast to say it is on its way, and not ended.
  bool paste_busy() const { return paste_busy_; }

 private:
  // save_current; a failure is toasted when `announce` (the refresh tick's retries toast only
  // when no other toast is up).
  void save_edits(bool announce);
  // A save that failed: the edits stay pending, the cause kept (and shown when `announce`).
  void save_failed(const Error& e, bool announce);
  // A save that went through: a failure said before no longer holds.
  void save_went_through();

  // Records that the inputs now stand on that stored title and body.
  void remember_loaded(const std::string& title, const std::string& body);
  // True when the inputs show that title and stored body, or what the editor makes of them
  // (it cannot hold a carriage return or a zero-width space exactly).
  bool inputs_show(const std::string& title, const std::string& body);

  ground::SessionParts session_;
  Host& host_;

  bool loading_ = false;       // the program is writing the inputs: their change events are ignored
  uint64_t edit_counter_ = 0;  // counts the edits: only the last one's autosave runs
  bool longest_wait_armed_ = false;  // an autosave is due kAutosaveLongest after an earlier edit
  float editor_scroll_ = 0;
  bool editor_refresh_pending_ = false;
  // The message of the last failed save of the open note's edits; empty once one succeeded.
  std::string save_failure_;
  // The body text last seen by the change handler: format-only changes (highlighting) of the
  // editor's document leave it equal and are not edits. Used only for an editor whose document
  // has no text mirror.
  QString body_seen_;
  // The stored form of the body, for the editor text of generation `body_generation_`.
  mutable std::shared_ptr<const std::string> body_cache_;
  mutable uint64_t body_generation_ = 0;
  // The open note as the inputs last took it from the store or wrote it there: as stored (a
  // stored note that differs was changed by another writer since) and as the inputs showed it
  // (the base against which the typed text and that writer's are merged).
  // The bodies are shared, never null: a long note's are the typed text itself, not copies.
  struct Loaded {
    std::string id, stored_title;
    std::shared_ptr<const std::string> stored_body = std::make_shared<const std::string>();
    std::string shown_title;
    std::shared_ptr<const std::string> shown_body = std::make_shared<const std::string>();
  };
  Loaded loaded_;
  // The autosaves of long notes on the worker, oldest first, and its store connection.
  struct SaveOnWorker;
  std::vector<std::shared_ptr<SaveOnWorker>> saves_waiting_;
  std::shared_ptr<store::Store> save_store_;
  ground::Lane saves_{"saves", 1, false};
  void take_save(SaveOnWorker& save);

  // Pastes whose picture is still on the worker, oldest first.
  std::vector<ground::PasteJob> pastes_;
  uint64_t paste_serial_ = 0;
  void paste_done(uint64_t id);
  // The first step of a paste from another program ended: its text goes in, its picture goes on
  // to be stored, a failure is toasted. `closing`: the window goes, nothing more is started.
  void selection_fetched(uint64_t id, bool closing);
  // Puts a paste's text where it was asked (or at the end of its note when another is open).
  void paste_text(ground::PasteJob& job, const std::string& text, const QString& editor_text);
  // Records a paste into the open note whose picture or text is on its way (its cursor where the
  // caret stands, its text going to `text_at`) and says so after a moment; its id and work.
  std::pair<uint64_t, std::shared_ptr<ground::PasteWork>> begin_paste(QTextCursor text_at);
  // A paste still under way after a moment says so in a toast, until the last one ends.
  void paste_started(uint64_t id);
  void paste_ended();
  bool paste_busy_ = false;
  // Rewrites a note's body after saving the open note's pending edits; false when nothing was
  // written because a save failed or the checked task line no longer holds the drawn task.
  bool rewrite_tasks(const std::string& id, const std::optional<std::pair<std::size_t, analysis::Task>>& check,
                     const std::function<std::string(std::string_view)>& rewrite);
  // The note the move-to-trash question was asked about.
  std::optional<std::string> trash_asked_for_;
};

}  // namespace ui::notes
