// The settings page's state and handlers: language, icon, Claude link, AI key, import and export,
// and the sync section.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>

#include "base/text.hpp"
#include "base/timeutil.hpp"
#include "mcp/claude_link.hpp"
#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "store/settings.hpp"
#include "sync/peers.hpp"
#include "ui/ground/logic.hpp"
#include "ui/settings/logic.hpp"
#include "ui/settings/state.hpp"
#include "ui/ground/file_dialogs.hpp"
#include "ui/settings/jobs.hpp"
#include "ui/ground/translations.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::settings {

SettingsState::SettingsState(ground::SessionParts session, Host& host, QObject* parent)
    : QObject(parent), session_(std::move(session)), host_(host) {
  language_ = session_.store.meta(store::settings::LANG).value_or("auto");
  i18n::set_language(language_);
  ground::apply_qt_language(i18n::is_english());
  // The page puts the pairing fields' placeholders in the language it shows.
  server_input = ground::line_input("serveur", settings::server_placeholder(i18n::is_english()).c_str());
  code_input = ground::line_input("code", settings::code_placeholder(i18n::is_english()).c_str());
  key_input = ground::line_input("cle", "sk-ant-…");
  key_input->setEchoMode(QLineEdit::Password);
  std::string peers;
  for (const auto& p : manual_peers()) peers += (peers.empty() ? "" : ", ") + p;
  server_input->setText(QString::fromStdString(peers));
  reread_links();
}

SettingsState::~SettingsState() {
  for (QWidget* w : std::initializer_list<QWidget*>{server_input, code_input, key_input})
    if (w && !w->parent()) delete w;
}

void SettingsState::reread_links() { std::tie(desktop_linked_, code_linked_) = mcp::claude_link::status(); }

void SettingsState::set_language(const std::string& value) {
  language_ = value;
  (void)session_.store.set_meta(store::settings::LANG, value);
  i18n::set_language(value);
  ground::apply_qt_language(i18n::is_english());
  session_.notify();
}

void SettingsState::set_icon(const std::string& value) {
  (void)session_.store.set_meta(store::settings::ICON, value);
  white_icon_cache_.reset();
  session_.notify();
}

void SettingsState::connect_claude() {
  std::vector<std::string> lines;
  for (auto& line : mcp::claude_link::link_all()) lines.push_back(std::move(line));
  reread_links();
  session_.toast(settings::join_dots(lines));
  session_.notify();
}

void SettingsState::copy_link_command(const std::string& command) {
  host_.copy(command, i18n::tr("Commande", "Command"));
}

void SettingsState::save_key() {
  const std::string typed = key_input->text().toStdString();
  const std::string key(text::trim(typed));
  const Status saved = remember::save_ai_key(session_.store, key);
  forget_ai_key();
  // A key that could not be stored stays in the field, so it is not lost.
  if (saved) key_input->clear();
  session_.toast(settings::key_save_toast(key.empty(), saved, i18n::is_english()));
  host_.key_changed();
  session_.notify();
}

bool SettingsState::has_ai_key() { return ai_key().has_value(); }

std::optional<std::string> SettingsState::ai_key() {
  if (!ai_key_cache_) ai_key_cache_ = remember::ai_key(session_.store);
  return *ai_key_cache_;
}

std::optional<std::string> SettingsState::read_ai_key() {
  ai_key_cache_ = remember::ai_key(session_.store);
  return *ai_key_cache_;
}

void SettingsState::forget_ai_key() { ai_key_cache_.reset(); }

bool SettingsState::vault_configured() {
  if (!vault_cache_) {
    ++session_.work.vault_reads;
    vault_cache_ = synchro::current(session_.store).has_value();
  }
  return *vault_cache_;
}

std::string SettingsState::sync_status_line() {
  const auto& node = host_.sync_node();
  if (!node || !vault_configured()) return "";
  return ground::sync_status_text(true, true, node->status(), i18n::is_english());
}

const std::vector<std::string>& SettingsState::manual_peers() {
  if (!peers_cache_) peers_cache_ = synchro::manual_peers(session_.store);
  return *peers_cache_;
}

bool SettingsState::white_icon() {
  if (!white_icon_cache_)
    white_icon_cache_ = session_.store.meta(store::settings::ICON) == std::optional<std::string>("blanche");
  return *white_icon_cache_;
}

void SettingsState::forget_vault() {
  vault_cache_.reset();
  peers_cache_.reset();
}

void SettingsState::forget_credentials() {
  forget_ai_key();
  forget_vault();
  white_icon_cache_.reset();
}

void SettingsState::import_files() {
  if (!file_dialogs) file_dialogs = ground::system_file_dialogs();
  QPointer<SettingsState> weak(this);
  file_dialogs->open_paths(i18n::tr("Importer", "Import"), [weak](std::vector<std::string> paths) {
    if (weak && !paths.empty()) weak->import_from(paths);
  });
}

void SettingsState::export_all() {
  if (!file_dialogs) file_dialogs = ground::system_file_dialogs();
  auto existing = [](const QString& dir) { return !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QString(); };
  const QString downloads = existing(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  const QString home = existing(QDir::homePath());
  const std::string folder = settings::export_folder(downloads.toStdString(), home.toStdString());
  const std::string name = settings::export_file_name(timeutil::today_local());
  QPointer<SettingsState> weak(this);
  file_dialogs->save_path(QString::fromStdString(folder), QString::fromStdString(name),
                          [weak](std::optional<std::string> path) {
                            if (weak && path && !path->empty()) weak->export_to(*path);
                          });
}

void SettingsState::sync_now() {
  if (host_.sync_node()) host_.sync_node()->sync_now();
  session_.toast(settings::sync_now_toast(host_.sync_node().has_value(), i18n::is_english()));
  session_.notify();
}

void SettingsState::unpair() {
  (void)synchro::leave(session_.store);
  (void)synchro::set_manual_peers(session_.store, {});
  forget_vault();
  session_.notify();
}

void SettingsState::pair() {
  auto address = settings::pairing_address(server_input->text().toStdString());
  if (!address) {
    session_.toast(i18n::tr("Écris d'abord l'adresse du serveur", "Type the server's address first"));
    session_.notify();
    return;
  }
  const std::string code = code_input->text().toStdString();
  code_input->clear();
  session_.toast(i18n::tr("Jumelage…", "Pairing…"));
  pairing_task(QPointer<SettingsState>(this), PairingJob{session_.store.dir(), *address, code});
  session_.notify();
}

}  // namespace ui::settings
