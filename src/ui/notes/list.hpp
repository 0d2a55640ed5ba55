#pragma once
// The list pane of the Notes screen: the tabs Notes and Due (with the due badge), the filter's
// name, the search box and the note rows. Rows are built only for the part of the list in view
// (plus 600 px above and below) and reused while scrolling, so long lists stay cheap.
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/timeutil.hpp"
#include "ui/ground/logic.hpp"

namespace ui::inline ground {
class ListBody;
class Session;
}  // namespace ui::inline ground
namespace ui::notes {
class EditingState;
}
namespace ui::ai {
class AiState;
}

class QLabel;
class QStackedWidget;

namespace ui::notes {

class NoteRow;
class ListTab;

class NoteList : public QWidget {
 public:
  // Its rows open notes through the editing road; its Due tab shows the assistant's due view.
  NoteList(ground::Session& session, notes::EditingState& editing, ai::AiState& ai, QWidget* parent = nullptr);
  // Draws from the session: filter name, visible notes (replacing the id list and scrolling to the
  // top only when it changed), due count, tabs and rows.
  void refresh();
  // The rows currently built, in index order (for tests and the narrow drawer).
  std::vector<NoteRow*> rows() const;
  // The due badge's count.
  std::size_t due_count() const { return due_count_; }
  // How many notes the list holds: those found so far while a search goes through the notes.
  std::size_t shown() const { return visible_.size(); }

 private:
  // The visible notes again when the notes, the filter or the query changed since the last time.
  void update_visible(const std::string& query);
  // Tests the notes of the search under way from where it stopped, for about `budget`; the rest
  // is tested in the next turn of the event loop. `first`: the first slice of the search.
  void filter_notes(std::chrono::steady_clock::duration budget, bool first);
  // Row offsets of the whole list again (the visible notes or a row's height changed).
  void update_offsets();
  // Shows the note of visible row i in its row widget, at `slot`.
  void fill_row(NoteRow& row, std::size_t i, const QRect& slot);

  ground::Session& session_;
  notes::EditingState& editing_;
  ai::AiState& ai_;
  ListTab* notes_tab_ = nullptr;
  ListTab* due_tab_ = nullptr;
  QLabel* header_ = nullptr;
  QWidget* search_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  ground::ListBody* body_ = nullptr;  // the rows in view, by index
  QLabel* empty_ = nullptr;
  std::size_t due_count_ = 0;

  // What the visible notes were made from; they are made again only when one of these moved.
  struct VisibleKey {
    uint64_t generation = 0;
    ground::ListFilter filter;
    std::string query;
    bool operator==(const VisibleKey&) const = default;
  };
  std::optional<VisibleKey> visible_key_;
  std::vector<std::size_t> visible_;  // positions in the mirror's notes, in list order
  // The ids of the whole list as last made, and their hash: a list made again that differs goes
  // back to its top.
  std::shared_ptr<const std::vector<std::string>> ids_ = std::make_shared<std::vector<std::string>>();
  uint64_t ids_hash_ = 0;
  // Filter and search results by note id, with the stamp of the record they were made from;
  // emptied when the filter or the query changes.
  std::unordered_map<std::string, std::pair<uint64_t, bool>> passes_;
  // A search still going through the notes: where it stopped, and its results so far (visible_
  // holds the notes found).
  struct Pass {
    std::size_t next = 0;
    std::unordered_map<std::string, std::pair<uint64_t, bool>> passes;
    std::shared_ptr<const std::vector<std::string>> before;  // the list's ids when it began
    uint64_t before_hash = 0;
    bool went_top = false;  // the list went back to its top at the first slice
  };
  std::optional<Pass> pass_;
  // The time a slice of a search takes before the window turns to its events again.
  static constexpr std::chrono::milliseconds kSlice{8};
  int row_h2_ = 0, row_h3_ = 0;  // the heights of a row of two lines and of three
  // The day and language the built rows were drawn for, and whether a layout draws every row again.
  timeutil::Date rows_today_{};
  bool rows_english_ = false;
  bool redraw_all_ = false;
};

}  // namespace ui::notes
