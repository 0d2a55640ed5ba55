#pragma once
// The suggestion banners of the editor ("place-bandeaux"): zero to four boxes, each with its
// icon, message and two buttons, rebuilt only when what they say changes. They lie in a scroll
// area ("place-bandeaux-defil") that takes at most half the page's height: when they need more
// (a narrow editor), they scroll and the body keeps its room.
#include <QWidget>

#include <string>
#include <vector>

#include "ui/notes/banners.hpp"

namespace ui::inline ground {
class Session;
}
namespace ui::notes {
class EditingState;
}
namespace ui::scribble {
class ScribbleState;
}
namespace ui::notes {
class SuggestionsState;
}

class QScrollArea;
class QVBoxLayout;

namespace ui::notes {

struct NotesStates;

class BannerStrip : public QWidget {
 public:
  explicit BannerStrip(const NotesStates& states, QWidget* parent = nullptr);
  // Draws the banners the open note and its suggestions call for now.
  void refresh();
  // Puts the strip in the editor's column: as high as its banners at the width it gets there,
  // reaching into the column's side margins when a banner's buttons need the room (a narrow
  // editor). The strip must be a child of the column's widget.
  void add_to(QVBoxLayout* column);
  // The column's side margin, the most the banners may reach into it.
  void set_margin(int margin);
  // The banners' buttons in the order the keys go through them.
  std::vector<QWidget*> buttons() const { return buttons_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class StripItem;
  QWidget* build(const notes::Banner& b);
  void run(const notes::Banner& b, notes::Action action, const std::string& note_id);
  // How far the strip reaches past each side of its place in the column at that width.
  int reach(int place_width) const;
  // The most the strip's place may take of the page's height (0: no limit yet).
  int cap() const;
  // Sizes the banners for the scroll area's width, leaving the scroll bar room when they scroll.
  void fit();
  int bar_width() const;

  ground::Session& session_;
  notes::EditingState& editing_;
  notes::SuggestionsState& suggestions_;
  scribble::ScribbleState& scribble_;
  QScrollArea* frame_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  std::vector<notes::Banner> shown_;
  std::vector<QWidget*> buttons_;
  int widest_button_ = 0;
  int margin_ = 0;
};

// The banners the open note, its editing road and its suggestions call for now, in their order.
std::vector<notes::Banner> current_banners(const ground::Session& session, const notes::EditingState& editing,
                                           const notes::SuggestionsState& suggestions);

}  // namespace ui::notes
