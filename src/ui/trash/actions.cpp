// The handlers of the trash screen: restore, delete forever with its per-row question, and empty
// the trash with its question. Each write is followed by a reload and the sync signal.
#include "store/i18n.hpp"
#include "ui/shell/app.hpp"
#include "ui/trash/logic.hpp"

namespace ui::app {

void Moravel::restore_from_trash(const std::string& id) {
  // The open note, moved to the trash elsewhere, is saved with its edits before it comes back.
  if (current == id && open_in_trash) save_current();
  const Status restored = store.restore_note(id);
  reload();
  if (current == id && mirror.find_note(id)) open_in_trash.reset();
  if (sync_node) sync_node->changed(store);
  show_toast(restore_toast(restored, i18n::is_english()));
  notify();
}

void Moravel::ask_purge(const std::string& id) {
  trash_confirm = id;
  notify();
}

void Moravel::purge_from_trash(const std::string& id) {
  const Status purged = store.purge_note(id);
  trash_confirm.reset();
  reload();
  if (purged && current == id && open_in_trash) close_open_note();
  if (sync_node) sync_node->changed(store);
  if (auto message = purge_toast(purged, i18n::is_english())) show_toast(*message);
  notify();
}

void Moravel::cancel_purge() {
  trash_confirm.reset();
  notify();
}

void Moravel::ask_empty_trash() {
  confirm_empty_trash = true;
  notify();
}

void Moravel::empty_trash() {
  // Note by note, so that a failure can say how many were purged before it.
  std::size_t purged = 0;
  std::optional<Error> failure;
  if (auto trashed = store.trash(); !trashed) {
    failure = trashed.error();
  } else {
    for (const auto& note : *trashed) {
      if (auto done = store.purge_note(note.id); !done) {
        failure = done.error();
        break;
      }
      ++purged;
    }
  }
  confirm_empty_trash = false;
  reload();
  if (open_in_trash) {
    if (auto row = store.note(open_in_trash->id); row && (!*row || (*row)->purged)) close_open_note();
  }
  if (sync_node) sync_node->changed(store);
  show_toast(empty_trash_toast(purged, failure, i18n::is_english()));
  notify();
}

void Moravel::cancel_empty_trash() {
  confirm_empty_trash = false;
  notify();
}

}  // namespace ui::app
