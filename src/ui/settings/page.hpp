#pragma once
// The settings page ("reglages"): one scrolling column of cards for the language, the MCP
// connector, the AI key, sync between devices, import, data (export), the application icon and
// about. Built once; every redraw of the view updates its texts, highlights and the sync
// section's face from the view. Of the keychain it reads only whether a vault is configured, at
// each draw, since another process may join or leave one; the AI key's presence is cached.
#include <QScrollArea>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui::app {
class Moravel;
}

namespace ui {

class IconTile;
class LinkDot;

class SettingsPage : public QScrollArea {
  Q_OBJECT
 public:
  explicit SettingsPage(app::Moravel& app, QWidget* parent = nullptr);
  // Draws the page from the view (also while hidden, when asked directly).
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* title(QVBoxLayout* card);
  app::Moravel& app_;
  QWidget* column_;
  // Texts of the cards, chosen again at each draw.
  std::vector<std::pair<QLabel*, std::pair<const char*, const char*>>> texts_;
  std::vector<std::pair<QPushButton*, std::pair<const char*, const char*>>> labels_;
  QPushButton* lang_[3];
  std::optional<std::string> shown_language_;
  LinkDot* desktop_;
  LinkDot* code_;
  QLabel* command_;
  QLabel* key_hint_;
  QLabel* ai_error_;
  QWidget* paired_;
  QWidget* unpaired_;
  QLabel* peers_;
  QLabel* sync_line_;
  QLabel* data_dir_;
  IconTile* dark_;
  IconTile* white_;
  QLabel* author_;
  std::optional<bool> shown_narrow_;
};

QWidget* make_settings_page(app::Moravel& app, QWidget* parent);

}  // namespace ui
