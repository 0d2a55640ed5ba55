#include "store/tasks_note.hpp"

#include "store/store.hpp"

namespace store {

Result<Note> tasks_note(Store& st) {
  Note found;
  TRYV(st.batch_writes([&]() -> Status {
    TRY(notes, st.notes());
    for (auto& n : notes)
      if (n.title == TASKS_TITLE) {
        found = std::move(n);
        return {};
      }
    found = Note::create(std::string(TASKS_TITLE), "", "");
    bump(found);
    return st.put_note(found);
  }));
  return found;
}

}  // namespace store
