#pragma once
// The suggestion banners of the editor ("place-bandeaux"): zero to four boxes, each with its
// icon, message and two buttons, rebuilt only when what they say changes.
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
  explicit BannerStrip(app::Moravel& view, QWidget* parent = nullptr);
  // Draws the banners the view's state calls for now.
  void refresh();

 private:
  QWidget* build(const banners::Banner& b);
  void run(const banners::Banner& b, banners::Action action, const std::string& note_id);

  app::Moravel& view_;
  QVBoxLayout* column_ = nullptr;
  std::vector<banners::Banner> shown_;
};

// The banners the view calls for now, in their order.
std::vector<banners::Banner> current_banners(app::Moravel& view);

}  // namespace ui
