#pragma once
// The list pane of the Notes screen: the tabs Notes and Due (with the due badge), the filter's
// name, the search box and the note rows. Rows are built only for the part of the list in view
// (plus 600 px above and below) and reused while scrolling, so long lists stay cheap.
#include <QWidget>

#include <map>
#include <vector>

namespace ui::app {
class Moravel;
}  // namespace ui::app

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace ui {

class NoteRow;
class ListTab;

class NoteList : public QWidget {
 public:
  explicit NoteList(app::Moravel& view, QWidget* parent = nullptr);
  // Draws from the view: filter name, visible notes (replacing the id list and scrolling to the
  // top only when it changed), due count, tabs and rows.
  void refresh();
  // The rows currently built, in index order (for tests and the narrow drawer).
  std::vector<NoteRow*> rows() const;
  // The due badge's count.
  std::size_t due_count() const { return due_count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layout_rows();

  app::Moravel& view_;
  ListTab* notes_tab_ = nullptr;
  ListTab* due_tab_ = nullptr;
  QLabel* header_ = nullptr;
  QWidget* search_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QLabel* empty_ = nullptr;
  std::map<std::size_t, NoteRow*> rows_;  // index -> row in view
  std::vector<NoteRow*> spare_;
  std::map<std::string, std::pair<int64_t, bool>> third_line_;  // id -> (modified, has it)
  std::size_t due_count_ = 0;
};

}  // namespace ui
