#pragma once
// One row of the note list: pin mark, title, time of the last change, a one-line preview with
// confirmed passwords masked, and the folder and task groups when there is something to show.
// It paints its texts itself (cut with "…") so a long list stays cheap; a click opens the note.
#include <QWidget>

#include "ui/notes/logic.hpp"

namespace ui::notes {
class EditingState;
}

namespace ui::notes {

class NoteRow : public QWidget {
 public:
  explicit NoteRow(notes::EditingState& editing, QWidget* parent = nullptr);

  // Shows that note as row `index` (objectName "note-{index}"); `stamp` names the record the
  // texts were made from.
  void show_row(std::size_t index, notes::RowTexts texts, uint64_t stamp);
  // The same texts as row `index`.
  void show_row(std::size_t index);
  const notes::RowTexts& texts() const { return texts_; }
  uint64_t stamp() const { return stamp_; }
  std::size_t index() const { return index_; }
  // The row's height with or without its third line.
  static int height_for(const QFont& base, bool third_line);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  notes::EditingState& editing_;
  notes::RowTexts texts_;
  std::size_t index_ = 0;
  uint64_t stamp_ = 0;
  bool hovered_ = false;
  bool pressed_ = false;
};

}  // namespace ui::notes
