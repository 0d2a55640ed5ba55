#pragma once
// The trash screen: a header with the count and the empty-trash button or its question, then the
// trashed notes newest first, each with its title, masked preview and deletion time, and its
// restore and delete-forever buttons (or its question). Each redraw shows the mirror's copy of the
// trash and the questions of the TrashState it is given; row widgets are kept and refilled, so the
// scroll position survives the refresh tick.
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/records.hpp"
#include "ui/trash/logic.hpp"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui::inline ground {
class Session;
}
namespace ui::trash {
class TrashState;
}

namespace ui::trash {

class AskingLine;

class TrashRowWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TrashRowWidget(trash::TrashState& trash, QWidget* parent = nullptr);
  // Shows that row as row `index` (its buttons are "restaurer-{index}", "purger-{index}", ...),
  // drawn from the note as last modified at `modified` in that language.
  void show_row(std::size_t index, const trash::TrashRow& row, int64_t modified, bool english);
  // Whether it already shows that note, so drawn, at the same index.
  bool shows(const std::string& id, int64_t modified, bool confirming, bool english) const;
  const trash::TrashRow& row() const { return row_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  // The delete-forever question beside the texts where both fit, else under them.
  void place_question();

  trash::TrashState& trash_;
  trash::TrashRow row_;
  int64_t modified_ = 0;
  bool english_ = false;
  std::optional<std::size_t> index_;
  QLabel* title_;
  QLabel* preview_;
  QLabel* deleted_;
  QLabel* question_;
  QPushButton* restore_;
  QPushButton* purge_;
  QPushButton* yes_;
  QPushButton* no_;
  QGridLayout* grid_;
  trash::AskingLine* asking_;
  bool asking_under_ = false;
};

class TrashScreen : public QWidget {
  Q_OBJECT
 public:
  TrashScreen(ground::Session& session, trash::TrashState& trash, QWidget* parent = nullptr);
  // Reads the trash and draws it.
  void refresh();
  const std::vector<TrashRowWidget*>& rows() const { return rows_; }
  QScrollArea* list() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The empty-trash question beside the title where both fit, else on a line under it.
  void place_question();

  ground::Session& session_;
  trash::TrashState& trash_;
  QGridLayout* header_;
  trash::AskingLine* asking_;
  bool asking_under_ = false;
  QLabel* title_;
  QLabel* count_;
  QLabel* question_;
  QPushButton* empty_;
  QPushButton* yes_;
  QPushButton* no_;
  QScrollArea* list_;
  QVBoxLayout* rows_layout_;
  QWidget* empty_state_;
  QLabel* empty_text_;
  std::vector<TrashRowWidget*> rows_;
  // Previews by (note id, modified): masking a body is not redone at every tick.
  std::map<std::pair<std::string, int64_t>, std::string> previews_;
};

QWidget* make_trash_screen(ground::Session& session, trash::TrashState& trash, QWidget* parent);

}  // namespace ui::trash
