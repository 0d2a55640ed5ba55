#pragma once
// The settings page's state: its three inputs (server address, pairing code, AI key), the
// language, the Claude link flags, the cached answers "is there an AI key / a vault", and the
// page's actions (language, icon, link, key, pairing, sync, import and export). Owned by the
// window; the page draws from it and changes it only through these actions.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "sync/node.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/ground/session_parts.hpp"

class QLineEdit;

namespace ui::inline ground {
class FileDialogs;
}

namespace ui::settings {

class SettingsState : public QObject {
  Q_OBJECT

 public:
  // What the page needs of the window beyond the session parts; the window implements it.
  class Host {
   public:
    virtual ~Host() = default;
    virtual std::optional<synchro::Node>& sync_node() = 0;         // the session's sync node (a pairing starts it)
    virtual const synchro::NodeOptions& node_options() const = 0;  // how the session's sync node runs
    // The AI key was saved or removed: the open note's analysis is scheduled.
    virtual void key_changed() = 0;
    // Copies a text and toasts "{label} copié" (Session::copy_with_toast).
    virtual void copy(const std::string& text, const std::string& label) = 0;
  };

  // Applies the stored language, makes the inputs (the server input holds the typed peers) and
  // reads the link flags. `host` outlives this state.
  SettingsState(ground::SessionParts session, Host& host, QObject* parent = nullptr);
  // Inputs that no screen took into its layout go with it.
  ~SettingsState() override;

  // ---- Inputs: made by the constructor, never replaced; the page places them.
  QPointer<QLineEdit> server_input;
  QPointer<QLineEdit> code_input;
  QPointer<QLineEdit> key_input;  // masked

  // ---- What the page shows
  const std::string& language() const { return language_; }  // "auto", "fr" or "en"
  bool desktop_linked() const { return desktop_linked_; }
  bool code_linked() const { return code_linked_; }
  // Whether an AI key / a vault is configured, read through a cache that the writes of this window
  // invalidate, so a draw never waits for the keychain. The vault's is also dropped when the
  // settings page opens and when the sync node's status moves (a vault joined or left by another
  // process).
  bool has_ai_key();
  bool vault_configured();
  // The sync line of the status bar and the settings page; empty when there is nothing to say.
  std::string sync_status_line();
  // The AI key, read through that cache; none when absent or blank. `read_ai_key` reads it afresh.
  std::optional<std::string> ai_key();
  std::optional<std::string> read_ai_key();
  // Drops the cached key (after the key was saved or removed elsewhere).
  void forget_ai_key();
  // The typed peers of the sync section, read through a cache that goes with the vault's.
  const std::vector<std::string>& manual_peers();
  // Whether the white application icon is chosen, read through a cache that set_icon and
  // forget_credentials drop.
  bool white_icon();
  // Drops the cached vault answer and the typed peers.
  void forget_vault();
  // Drops every cached answer (the page is opened, or another program may have changed them).
  void forget_credentials();
  // Reads the Claude clients' link status again.
  void reread_links();
  // The busy toast of the import or export under way; none when none runs.
  const std::optional<std::string>& file_job() const { return file_job_; }

  // ---- Actions of the page

  void set_language(const std::string& value);  // "auto", "fr" or "en": stored and applied
  void set_icon(const std::string& value);      // "sombre" or "blanche": stored and applied
  // Registers the MCP server with the Claude clients, re-reads their status, toasts the lines.
  void connect_claude();
  void copy_link_command(const std::string& command);
  // Stores the key input's trimmed text as the AI key (blank: removes it), empties the input
  // when that worked, toasts the outcome and schedules the open note's analysis.
  void save_key();
  void import_files();  // asks for files and folders, then import_from
  void export_all();    // asks where to write "moravel-YYYY-MM-DD.zip", then export_to
  void sync_now();      // asks the running node for a round
  void unpair();        // forgets the vault and the typed peers
  // Pairs with the server typed in server_input using the code_input's code, in the background.
  void pair();
  // The end of a pairing, on the UI thread: on success starts the sync node when none runs, asks
  // it for a round and toasts "Jumelé : synchro en cours" / "Paired: syncing"; else toasts the
  // error's message. Redraws.
  void paired(const Status& result);
  // Pairings with a sync server, one at a time, each on a store connection of its own.
  ground::Lane pairings{"pairings", 1, false};
  // Closes the page's lanes: the running import, export or pairing ends, nothing more starts.
  void end_background_work();
  // Writes the export archive to the path on a worker ("Export en cours…" / "Exporting…"
  // meanwhile); at its end toasts its note count and the path, or the error.
  void export_to(const std::string& path);
  // Imports each path in order on a worker ("Import en cours…" / "Importing…" meanwhile; a
  // failing path gives its error's line, the others still run); at its end reloads, tells the
  // sync node and toasts the lines joined with " · " (of the reports' messages, the first three).
  void import_from(const std::vector<std::string>& paths);

  // The file choice of import and export; tests answer through their own.
  std::shared_ptr<ground::FileDialogs> file_dialogs;

 private:
  // Marks an import or export under way and toasts `busy`; false (the running job's toast shown
  // again) when one already runs.
  bool start_file_job(std::string busy);

  ground::SessionParts session_;
  Host& host_;
  std::string language_ = "auto";
  bool desktop_linked_ = false;
  bool code_linked_ = false;
  // Cached answers of has_ai_key and vault_configured; none: read again at the next ask.
  std::optional<std::optional<std::string>> ai_key_cache_;
  std::optional<bool> vault_cache_;
  std::optional<std::vector<std::string>> peers_cache_;
  std::optional<bool> white_icon_cache_;
  // The import or export started from the page, on a worker with its own store connection;
  // `file_job_` holds its busy toast while it runs (the toast stays up until it ends).
  ground::Lane file_jobs_{"file jobs", 1, false};

  std::optional<std::string> file_job_;
};

}  // namespace ui::settings
