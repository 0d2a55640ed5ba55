#pragma once
// The tasks note: the one note that tasks added without a note of their own go to, found by its
// title. The Tasks screen and the MCP tools both write to it.
#include <string_view>

#include "base/error.hpp"
#include "store/records.hpp"

namespace store {

class Store;

inline constexpr std::string_view TASKS_TITLE = "T\u00e2ches";

// The live note titled exactly TASKS_TITLE (most recently modified first), created when none
// exists. Looked up and created in one write transaction (joining one already open), so two writers
// that find none make one note.
Result<Note> tasks_note(Store& st);

}  // namespace store
