// The handlers of the trash screen: restore, delete forever with its per-row question, and empty
// the trash with its question. Each write is followed by a reload and the sync signal.
#include <vector>

#include "store/i18n.hpp"
#include "ui/ground/notes_mirror.hpp"
#include "ui/trash/logic.hpp"
#include "ui/trash/state.hpp"

namespace ui::trash {

TrashState::TrashState(ground::SessionParts session, Host& host) : session_(std::move(session)), host_(host) {}

namespace {

std::set<std::string> ids_of(const std::vector<store::Note>& notes) {
  std::set<std::string> ids;
  for (const auto& note : notes) ids.insert(note.id);
  return ids;
}

}  // namespace

void TrashState::close_questions() {
  confirm_empty_trash_ = false;
  asked_.clear();
  trash_confirm_.reset();
}

void TrashState::close_stale_question() {
  if (!confirm_empty_trash_ || ids_of(session_.mirror.trash()) == asked_) return;
  confirm_empty_trash_ = false;
  asked_.clear();
}

void TrashState::restore_from_trash(const std::string& id) {
  // The open note, moved to the trash elsewhere, is saved with its edits before it comes back.
  host_.save_if_open_in_trash(id);
  const Status restored = session_.store.restore_note(id);
  session_.reload();
  host_.restored_from_trash(id);
  session_.wrote();
  session_.toast(ground::restore_toast(restored, i18n::is_english()));
  session_.notify();
}

void TrashState::ask_purge(const std::string& id) {
  trash_confirm_ = id;
  session_.notify();
}

void TrashState::purge_from_trash(const std::string& id) {
  // Only the note whose question is open: a yes left over from a closed question does nothing.
  if (trash_confirm_ != id) return session_.notify();
  const Status purged = session_.store.purge_note(id);
  trash_confirm_.reset();
  session_.reload();
  if (purged) host_.purged_from_trash(id);
  session_.wrote();
  if (auto message = trash::purge_toast(purged, i18n::is_english())) session_.toast(*message);
  session_.notify();
}

void TrashState::cancel_purge() {
  trash_confirm_.reset();
  session_.notify();
}

void TrashState::ask_empty_trash() {
  confirm_empty_trash_ = true;
  asked_ = ids_of(session_.mirror.trash());
  session_.notify();
}

void TrashState::empty_trash() {
  if (!confirm_empty_trash_) return session_.notify();
  // Note by note, so that a failure can say how many were purged before it. The store is read,
  // not the mirror: what is purged is what the trash holds now of what the question was about (a
  // note restored meanwhile stays, one trashed since is not purged unasked).
  std::size_t purged = 0;
  std::optional<Error> failure;
  if (auto trashed = session_.store.trash(); !trashed) {
    failure = trashed.error();
  } else {
    for (const auto& note : *trashed) {
      if (!asked_.contains(note.id)) continue;
      if (auto done = session_.store.purge_note(note.id); !done) {
        failure = done.error();
        break;
      }
      ++purged;
    }
  }
  confirm_empty_trash_ = false;
  asked_.clear();
  session_.reload();
  host_.purged_from_trash(std::nullopt);
  session_.wrote();
  session_.toast(trash::empty_trash_toast(purged, failure, i18n::is_english()));
  session_.notify();
}

void TrashState::cancel_empty_trash() {
  confirm_empty_trash_ = false;
  asked_.clear();
  session_.notify();
}

}  // namespace ui::trash
