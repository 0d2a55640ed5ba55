#pragma once
// What the trash screen shows and decides, without Qt: the rows' texts, the header's lines and
// questions, and the toasts of restore, purge and empty. The widgets only draw these.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/records.hpp"

namespace ui::trash {

inline constexpr std::size_t kTrashPreviewChars = 160;

// The body with confirmed passwords masked, its words joined by single spaces, cut to its first
// 160 characters (no ellipsis).
std::string trash_preview(const store::Note& note);
// "supprimée YYYY-MM-DD HH:MM" / "deleted …" of the note's modified time in local time; a time
// outside the representable range shows 1970-01-01 00:00 UTC in local time.
std::string trash_deleted_line(int64_t modified_ms, bool english);
// "{n} note(s)", the same in both languages.
std::string trash_count_line(std::size_t count);
// "Supprimer {n} note(s) pour toujours?" / "Delete {n} note(s) forever?".
std::string empty_trash_question(std::size_t count, bool english);

// Everything one row draws.
struct TrashRow {
  std::string id;
  std::string title;        // the display title, confirmed passwords masked
  std::string preview;      // trash_preview
  std::string deleted;      // trash_deleted_line
  bool confirming = false;  // its delete-forever question is open
  bool operator==(const TrashRow&) const = default;
};
TrashRow trash_row(const store::Note& note, const std::optional<std::string>& confirm, bool english);

// None after a purge that worked (it shows no toast), else "Note non supprimée : {error}" /
// "Note not deleted: {error}".
std::optional<std::string> purge_toast(const Status& result, bool english);
// "{n} note(s) supprimée(s)" / "{n} note(s) deleted"; after a failure, the notes purged before it
// and the error: "{n} note(s) supprimée(s), puis échec : {error}" / "{n} note(s) deleted, then
// failed: {error}".
std::string empty_trash_toast(std::size_t purged, const std::optional<Error>& failure, bool english);

}  // namespace ui::trash
