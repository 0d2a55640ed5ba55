#pragma once
// The suggestion banners of the editor ("place-bandeaux"): zero to four boxes, each with its
// icon, message and two buttons, rebuilt only when what they say changes.
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "ui/notes/banners.hpp"

namespace ui::app {
class Moravel;
}

class QVBoxLayout;

namespace ui {

class BannerStrip : public QWidget {
 public:
  // `parent` is the editor's page: the strip lies over its place in the page's column
  // (`place_in_column`), and reaches into the column's side margins when a banner's buttons
  // need the room (a narrow editor).
  explicit BannerStrip(app::Moravel& view, QWidget* parent = nullptr);
  ~BannerStrip() override;
  // Draws the banners the view's state calls for now.
  void refresh();
  // The widget the editor puts in its column where the banners go; as high as they are.
  QWidget* place_in_column() const { return place_.data(); }
  // The column's side margin, the most the banners may reach into it.
  void set_margin(int margin);

 private:
  friend class BannerPlace;
  QWidget* build(const banners::Banner& b);
  void run(const banners::Banner& b, banners::Action action, const std::string& note_id);
  // How far the strip reaches past each side of its place at that width.
  int reach(int place_width) const;
  // Lays the strip over its place.
  void follow_place();

  app::Moravel& app_;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> place_;
  std::vector<banners::Banner> shown_;
  int widest_button_ = 0;
  int margin_ = 0;
};

// The banners the view calls for now, in their order.
std::vector<banners::Banner> current_banners(app::Moravel& view);

}  // namespace ui
