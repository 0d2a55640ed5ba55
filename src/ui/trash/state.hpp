#pragma once
// The Trash screen's state: its two questions (empty the whole trash, delete one note forever)
// and the actions of its buttons. Owned by the window; the screen draws from it and from the
// mirror's copy of the trash, and changes it only through these actions.
#include <optional>
#include <set>
#include <string>

#include "ui/ground/session_parts.hpp"

namespace ui::trash {

class TrashState {
 public:
  // What the Trash does to the note open in the editor, which another program may have moved to
  // the trash while it was open (the editing road keeps it); the window implements it.
  class Host {
   public:
    virtual ~Host() = default;
    // Saves its pending edits when it is that note and lies in the trash.
    virtual void save_if_open_in_trash(const std::string& id) = 0;
    // After a restore was reloaded: when it is that note and is live again, it leaves the trash.
    virtual void restored_from_trash(const std::string& id) = 0;
    // After purges were reloaded: it closes when it lay in the trash and was purged (with an id:
    // that note was purged; without: it is looked up in the store).
    virtual void purged_from_trash(const std::optional<std::string>& id) = 0;
  };

  // `host` outlives this state.
  TrashState(ground::SessionParts session, Host& host);

  // The question "empty the trash?" is open.
  bool confirm_empty_trash() const { return confirm_empty_trash_; }
  // The note whose "delete forever?" question is open.
  const std::optional<std::string>& trash_confirm() const { return trash_confirm_; }
  // Closes both questions (the screen is shown again); does not redraw.
  void close_questions();
  // Closes the empty-trash question once the trash no longer holds exactly the notes it was
  // asked about (another device or program trashed or restored one): its count would no longer
  // be what the user said yes to. Does not redraw.
  void close_stale_question();

  // Each action below is followed by a redraw; the writes by a reload, the sync signal and a toast.
  void restore_from_trash(const std::string& id);
  void ask_purge(const std::string& id);
  void purge_from_trash(const std::string& id);
  void cancel_purge();
  void ask_empty_trash();
  // Purges the notes of the trash the question was asked about (those still there); a failure
  // stops it and is reported with what was purged.
  void empty_trash();
  void cancel_empty_trash();

 private:
  ground::SessionParts session_;
  Host& host_;
  bool confirm_empty_trash_ = false;
  std::set<std::string> asked_;  // the trash's notes when the empty question was asked
  std::optional<std::string> trash_confirm_;
};

}  // namespace ui::trash
