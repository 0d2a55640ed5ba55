#pragma once
// The settings page ("reglages"): one scrolling column of cards for the language, the MCP
// connector, the AI key, sync between devices, import, data (export), the application icon and
// about. Built once; every redraw of the session updates its texts, highlights and the sync
// section's face from the session and the settings state. Of the keychain it reads only whether
// a vault is configured, at each draw, since another process may join or leave one; the AI key's
// presence is cached.
#include <QScrollArea>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui::inline ground {
class Session;
}
namespace ui::ai {
class AiState;
}
namespace ui::settings {
class SettingsState;
}

namespace ui::settings {

class IconTile;
class LinkDot;

class SettingsPage : public QScrollArea {
  Q_OBJECT
 public:
  // Draws from the session, the settings state (its inputs, caches and actions) and the
  // assistant's last error.
  SettingsPage(ground::Session& session, settings::SettingsState& settings, const ai::AiState& ai,
               QWidget* parent = nullptr);
  // Draws the page from them (also while hidden, when asked directly).
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The scrolling column the cards go in.
  QVBoxLayout* build_column();
  // The cards, top to bottom.
  void add_language_card(QVBoxLayout* column);
  void add_mcp_card(QVBoxLayout* column);
  void add_key_card(QVBoxLayout* column);
  void add_sync_card(QVBoxLayout* column);
  QWidget* build_paired();    // the sync card's face once a vault is configured
  QWidget* build_unpaired();  // and before
  void add_import_card(QVBoxLayout* column);
  void add_data_card(QVBoxLayout* column);
  void add_icon_card(QVBoxLayout* column);
  void add_about_card(QVBoxLayout* column);
  // Labels and buttons whose French and English texts are chosen again at each draw.
  QLabel* text(QLabel* label, const char* fr, const char* en);
  QPushButton* pill(const char* id, const char* fr, const char* en, bool primary);
  QLabel* paragraph(QVBoxLayout* card, const char* fr, const char* en);
  void heading(QVBoxLayout* card, const char* fr, const char* en);

  ground::Session& session_;
  settings::SettingsState& settings_;
  const ai::AiState& ai_;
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

QWidget* make_settings_page(ground::Session& session, settings::SettingsState& settings, const ai::AiState& ai,
                            QWidget* parent);

}  // namespace ui::settings
