#pragma once
// Work the window did since the session was made, counted so that tests can check what an idle tick
// or a redraw costs by counting rather than timing. Qt-free.
#include <cstdint>

namespace ui::inline ground {

struct WorkCounts {
  uint64_t ticks = 0;         // refresh ticks
  uint64_t reloads = 0;       // reloads from the store
  uint64_t full_reads = 0;    // reloads that read every row
  uint64_t change_reads = 0;  // reloads that read only the rows written since the last one
  uint64_t redraws = 0;       // `changed` signals (each screen redraws from the fields)
  uint64_t due_rebuilds = 0;  // due lists assembled from the notes' rows
  uint64_t due_updates = 0;   // due lists updated for the rows of a few changed notes
  uint64_t list_filters = 0;  // notes put through the list pane's filter and search
  uint64_t row_layouts = 0;   // row offsets of the whole note list laid out again
  uint64_t rows_built = 0;    // note rows whose texts were made
  uint64_t vault_reads = 0;   // readings of the vault credential (the keychain)
  uint64_t trash_reads = 0;   // readings of every note of the trash
};

}  // namespace ui::inline ground
