#pragma once
// Recovery files: the open note's edits that could not be saved when the window had to go (the
// data folder read-only or gone, the store unwritable), kept in a file of their own and put back
// into their note at the next start.
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace store {

class Store;
namespace fs = std::filesystem;

struct Recovery {
  std::string note_id;
  // What was typed, and the stored note the inputs stood on when it was typed.
  std::string title, body;
  std::string base_title, base_body;
};

// Where recovery files of a data folder go when the folder itself takes none:
// $XDG_STATE_HOME/moravel (an absolute value only), else ~/.local/state/moravel.
fs::path recovery_fallback_dir();

// Writes the edits to a new file (mode 0600) beside the store in data_dir, else, when that folder
// cannot take it, in recovery_fallback_dir(); the file written.
Result<fs::path> keep_recovery(const fs::path& data_dir, const Recovery& edits);

// What putting a recovery file back did.
struct Recovered {
  std::string note_id;         // the note that now holds the edits
  bool conflict_copy = false;  // written as a copy beside a note that changed meanwhile
};

// Puts every recovery file of this store's data folder back (those beside it, and those of the
// fallback folder that name it): into its note when the note still holds what the edits stood
// on, else as a conflict copy beside it. A file is removed once its edits are in the store; one
// that cannot be read or written stays for the next start.
Result<std::vector<Recovered>> restore_recoveries(Store& store);

// The title of a conflict copy of a note titled `title`.
std::string conflict_copy_title(std::string_view title);

}  // namespace store
