// The main view's jobs that leave the ordinary event flow: copying to the clipboard, and pairing,
// export and import on worker threads.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <fmt/format.h>

#include "import/export.hpp"
#include "import/import.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "sync/node.hpp"
#include "sync/pairing.hpp"
#include "ui/settings/logic.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/file_dialogs.hpp"
#include "ui/shell/jobs.hpp"

namespace ui::app {

void Moravel::copy_with_toast(const std::string& text, const std::string& label, Copied kind) {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  // Clipboard managers that honour this hint keep no history of the value.
  if (kind == Copied::Secret) data->setData("x-kde-passwordManagerHint", QByteArray("secret"));
  QGuiApplication::clipboard()->setMimeData(data);
  show_toast(i18n::trs(fmt::format("{} copié", label), fmt::format("{} copied", label)));
  notify();
}

Status pair_in_background(const std::filesystem::path& data_dir, const std::string& address, const std::string& code) {
  auto opened = store::Store::open(data_dir);
  if (!opened) return std::unexpected(opened.error());
  return synchro::pair_with(*opened, address, code);
}

void pairing_task(QPointer<Moravel> view, PairingJob job) {
  if (!view) return;
  run_on_worker(
      view.data(), view->pairings,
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

bool Moravel::start_file_job(std::string busy) {
  if (file_job) {
    // One import or export at a time: a second start only says the first is still under way.
    show_toast(*file_job);
    notify();
    return false;
  }
  file_job = std::move(busy);
  show_toast(*file_job);
  notify();
  return true;
}

void Moravel::export_to(const std::string& path) {
  if (!start_file_job(i18n::tr("Export en cours…", "Exporting…"))) return;
  // The archive is written on a worker with a store connection of its own: the window keeps
  // answering however large the library is.
  run_on_worker(
      this, file_jobs,
      [dir = store.dir(), path]() -> Result<std::size_t> {
        auto opened = store::Store::open(dir);
        if (!opened) return std::unexpected(opened.error());
        return import::export_archive(*opened, path);
      },
      [this, path](Result<std::size_t> written) {
        file_job.reset();
        show_toast(export_toast(written, path, i18n::is_english()));
        notify();
      });
}

void Moravel::import_from(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (!start_file_job(i18n::tr("Import en cours…", "Importing…"))) return;
  run_on_worker(
      this, file_jobs,
      [dir = store.dir(), paths] {
        std::vector<Result<import::ImportReport>> results;
        auto opened = store::Store::open(dir);
        for (const auto& path : paths)
          results.push_back(opened ? import::import_path(*opened, path)
                                   : Result<import::ImportReport>(std::unexpected(opened.error())));
        return results;
      },
      [this](std::vector<Result<import::ImportReport>> results) {
        file_job.reset();
        reload();
        if (sync_node) sync_node->changed(store);
        show_toast(import_toast(results, i18n::is_english()));
        notify();
      });
}

}  // namespace ui::app
