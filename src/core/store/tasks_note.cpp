#include "store/tasks_note.hpp"

#include "store/store.hpp"

namespace store {

Result<Note> tasks_note(Store& st) {
  Note found;
  TRYV(st.batch_writes([&]() -> Status {
    // The newest note of that title, as the list of notes shows them first; the rows after it
    // are not read.
    bool seen = false;
    TRYV(st.for_each_note([&](const Note& n) {
      if (n.title != TASKS_TITLE) return true;
      found = n;
      seen = true;
      return false;
    }));
    if (seen) return {};
    found = Note::create(std::string(TASKS_TITLE), "", "");
    bump(found);
    return st.put_note(found);
  }));
  return found;
}

}  // namespace store
