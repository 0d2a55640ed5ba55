// The handlers of the settings page: language, icon, Claude link, AI key, import and export,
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
#include "sync/peers.hpp"
#include "ui/settings/logic.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/file_dialogs.hpp"
#include "ui/shell/jobs.hpp"
#include "ui/shell/theme.hpp"
#include "ui/shell/translations.hpp"

namespace ui::app {

void Moravel::set_language(const std::string& value) {
  language = value;
  (void)store.set_meta("lang", value);
  i18n::set_language(value);
  apply_qt_language(i18n::is_english());
  notify();
}

void Moravel::set_icon(const std::string& value) {
  (void)store.set_meta("icone", value);
  WHITE_ICON = value == "blanche";
  notify();
}

void Moravel::connect_claude() {
  std::vector<std::string> lines;
  for (auto& line : mcp::claude_link::link_all()) lines.push_back(std::move(line));
  std::tie(desktop_linked, code_linked) = mcp::claude_link::status();
  show_toast(join_dots(lines));
  notify();
}

void Moravel::copy_link_command(const std::string& command) {
  copy_with_toast(command, i18n::tr("Commande", "Command"));
}

void Moravel::save_key() {
  const std::string typed = key_input->text().toStdString();
  const std::string key(text::trim(typed));
  const Status saved = remember::save_ai_key(store, key);
  forget_ai_key();
  // A key that could not be stored stays in the field, so it is not lost.
  if (saved) key_input->clear();
  show_toast(key_save_toast(key.empty(), saved, i18n::is_english()));
  start_analysis();
  notify();
}

bool Moravel::has_ai_key() { return ai_key().has_value(); }

bool Moravel::vault_configured() {
  if (!vault_cache_) {
    ++work.vault_reads;
    vault_cache_ = synchro::current(store).has_value();
  }
  return *vault_cache_;
}

void Moravel::forget_credentials() {
  forget_ai_key();
  vault_cache_.reset();
}

void Moravel::import_files() {
  if (!file_dialogs) file_dialogs = system_file_dialogs();
  QPointer<Moravel> weak(this);
  file_dialogs->open_paths(i18n::tr("Importer", "Import"), [weak](std::vector<std::string> paths) {
    if (weak && !paths.empty()) weak->import_from(paths);
  });
}

void Moravel::export_all() {
  if (!file_dialogs) file_dialogs = system_file_dialogs();
  auto existing = [](const QString& dir) { return !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QString(); };
  const QString downloads = existing(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  const QString home = existing(QDir::homePath());
  const std::string folder = export_folder(downloads.toStdString(), home.toStdString());
  const std::string name = export_file_name(timeutil::today_local());
  QPointer<Moravel> weak(this);
  file_dialogs->save_path(QString::fromStdString(folder), QString::fromStdString(name),
                          [weak](std::optional<std::string> path) {
                            if (weak && path && !path->empty()) weak->export_to(*path);
                          });
}

void Moravel::sync_now() {
  if (sync_node) sync_node->sync_now();
  show_toast(sync_now_toast(sync_node.has_value(), i18n::is_english()));
  notify();
}

void Moravel::unpair() {
  (void)synchro::leave(store);
  (void)synchro::set_manual_peers(store, {});
  vault_cache_.reset();
  notify();
}

void Moravel::pair() {
  auto address = pairing_address(server_input->text().toStdString());
  if (!address) {
    show_toast(i18n::tr("Écris d'abord l'adresse du serveur", "Type the server's address first"));
    notify();
    return;
  }
  const std::string code = code_input->text().toStdString();
  code_input->clear();
  show_toast(i18n::tr("Jumelage…", "Pairing…"));
  pairing_task(QPointer<Moravel>(this), PairingJob{store.dir(), *address, code});
  notify();
}

}  // namespace ui::app
