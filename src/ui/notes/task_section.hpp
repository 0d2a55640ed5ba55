#pragma once
// The open note's task list in the editor ("taches-note"): the count line, one clickable row per
// task line with its box and, for an open task, its due badge, and "Tout marquer fait" when two
// or more are open; and the narrow layout's Note / Tasks toggle.
#include <QFrame>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "ui/notes/tasks.hpp"

namespace ui::app {
class Moravel;
}

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui {

class TaskRow;

class TaskSection : public QWidget {
 public:
  explicit TaskSection(app::Moravel& app, QWidget* parent = nullptr);
  // Updates the rows that changed (a long list is never rebuilt for one edited line); its size
  // hint counts the new rows at once.
  void set(const app::note_tasks::Section& section);

 private:
  app::Moravel& app_;
  QVBoxLayout* column_ = nullptr;
  QLabel* count_ = nullptr;
  std::vector<TaskRow*> rows_;
  QFrame* mark_all_ = nullptr;
  QLabel* mark_all_label_ = nullptr;
  std::optional<app::note_tasks::Section> shown_;
  std::string note_;
};

// A button of the narrow toggle: rounded 8, icon 15 px and a 13 px label, #3a3a3c when selected.
QPushButton* editor_header_button(const QString& id, std::string_view icon, const QString& label, bool selected,
                                  QWidget* parent = nullptr);
// Restyles a toggle button for its selected state and label.
void set_header_button(QPushButton* button, std::string_view icon, const QString& label, bool selected);

}  // namespace ui
