// The main view's jobs that leave the ordinary event flow: copying to the clipboard, pairing on
// a worker thread, and the export and import that follow the file dialogs.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <fmt/format.h>

#include "import/export.hpp"
#include "import/import.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "sync/sync.hpp"
#include "ui/settings/logic.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/file_dialogs.hpp"
#include "ui/shell/jobs.hpp"

namespace ui::app {

namespace {

// The wait cursor while long work holds the UI thread.
struct WaitCursor {
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void Moravel::copy_with_toast(const std::string& text, const std::string& label, Copied kind) {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  // Clipboard managers that honour this hint keep no history of the value.
  if (kind == Copied::Secret) data->setData("x-kde-passwordManagerHint", QByteArray("secret"));
  QGuiApplication::clipboard()->setMimeData(data);
  show_toast(i18n::trs(fmt::format("{} copié", label), fmt::format("{} copied", label)));
  notify();
}

Status pair_in_background(const std::filesystem::path& data_dir, const std::string& address,
                          const std::string& code) {
  auto opened = store::Store::open(data_dir);
  if (!opened) return std::unexpected(opened.error());
  return synchro::pair_with(*opened, address, code);
}

void pairing_task(QPointer<Moravel> view, PairingJob job) {
  if (!view) return;
  run_on_worker(
      view.data(), *QThreadPool::globalInstance(),
      [job = std::move(job)] { return pair_in_background(job.data_dir, job.address, job.code); },
      [view](Status result) {
        if (view) view->paired(result);
      });
}

void Moravel::paired(const Status& result) {
  vault_cache_.reset();
  if (result) {
    if (!sync_node) sync_node = synchro::Node::start(store.dir(), node_options);
    sync_node->sync_now();
  }
  show_toast(paired_toast(result, i18n::is_english()));
  notify();
}

void Moravel::show_busy(std::string text) {
  show_toast(std::move(text));
  notify();
  flush();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) w->repaint();
}

void Moravel::export_to(const std::string& path) {
  show_busy(i18n::tr("Export en cours…", "Exporting…"));
  Result<std::size_t> written = [&] {
    WaitCursor wait;
    return synchro::export_archive(store, path);
  }();
  show_toast(export_toast(written, path, i18n::is_english()));
  notify();
}

void Moravel::import_from(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  show_busy(i18n::tr("Import en cours…", "Importing…"));
  std::vector<Result<import::ImportReport>> results;
  {
    WaitCursor wait;
    for (const auto& path : paths) results.push_back(import::import_path(store, path));
  }
  reload();
  if (sync_node) sync_node->changed(store);
  show_toast(import_toast(results, i18n::is_english()));
  notify();
}

}  // namespace ui::app
