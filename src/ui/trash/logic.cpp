/*
 * Turns trashed notes and the results of purges into the texts the trash screen shows, in French
 * or English. The functions keep no state: the caller passes the note, the open question, the
 * result and mostly the language, and gets finished strings back.
 */
#include "ui/trash/logic.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "store/i18n.hpp"
#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "store/redact.hpp"
#include "ui/notes/logic.hpp"

namespace ui::trash {

std::string trash_preview(const store::Note& note) {
  // Masking comes before the cut, so that the cut cannot split a password before it is looked for.
  const std::string masked = store::redact(note);
  std::string out;
  std::size_t chars = 0;
  for (std::string_view word : notes::collect_words(masked)) {
    if (chars >= kTrashPreviewChars) break;
    if (!out.empty()) {
      out += ' ';
      // The joining space counts towards the limit: after 100 characters it makes 101, and the
      // next word may add at most 59. Counts are in characters, not bytes.
      if (++chars >= kTrashPreviewChars) break;
    }
    std::string_view part = text::take_chars(word, kTrashPreviewChars - chars);
    out += part;
    chars += text::char_count(part);
  }
  return out;
}

std::string trash_deleted_line(int64_t modified_ms, bool english) {
  return fmt::format("{}{}", i18n::pick(english, "supprimée ", "deleted "),
                     timeutil::format_local(notes::representable_ms(modified_ms), "%Y-%m-%d %H:%M"));
}

std::string trash_count_line(std::size_t count) { return fmt::format("{} note(s)", count); }

std::string empty_trash_question(std::size_t count, bool english) {
  if (english) return fmt::format("Delete {} note(s) forever?", count);
  return fmt::format("Supprimer {} note(s) pour toujours?", count);
}

TrashRow trash_row(const store::Note& note, const std::optional<std::string>& confirm, bool english) {
  TrashRow row;
  row.id = note.id;
  row.title = remember::masked_title(note);
  row.preview = trash_preview(note);
  row.deleted = trash_deleted_line(note.modified, english);
  // False when no question is open, since an empty optional matches no id.
  row.confirming = confirm && *confirm == note.id;
  return row;
}


std::optional<std::string> purge_toast(const Status& result, bool english) {
  if (result) return std::nullopt;
  return fmt::format("{}{}", i18n::pick(english, "Note non supprimée : ", "Note not deleted: "),
                     result.error().message());
}

std::string empty_trash_toast(std::size_t purged, const std::optional<Error>& failure, bool english) {
  // Without a failure, purged is the whole result; with one, it counts the notes deleted before
  // the error.
  if (!failure) {
    if (english) return fmt::format("{} note(s) deleted", purged);
    return fmt::format("{} note(s) supprimée(s)", purged);
  }
  if (english) return fmt::format("{} note(s) deleted, then failed: {}", purged, failure->message());
  return fmt::format("{} note(s) supprimée(s), puis échec : {}", purged, failure->message());
}

}  // namespace ui::trash
