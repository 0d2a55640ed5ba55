// The settings page's jobs on worker threads: pairing, export and import.
#include "ui/settings/jobs.hpp"

#include "import/export.hpp"
#include "import/import.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "sync/node.hpp"
#include "sync/pairing.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/settings/logic.hpp"
#include "ui/settings/state.hpp"

namespace ui::settings {

using ground::run_on_worker;

Status pair_in_background(const std::filesystem::path& data_dir, const std::string& address, const std::string& code) {
  auto opened = store::Store::open(data_dir);
  if (!opened) return std::unexpected(opened.error());
  return synchro::pair_with(*opened, address, code);
}

void pairing_task(QPointer<SettingsState> view, PairingJob job) {
  if (!view) return;
  run_on_worker(
      view.data(), view->pairings,
      [job = std::move(job)] { return pair_in_background(job.data_dir, job.address, job.code); },
      [view](Status result) {
        if (view) view->paired(result);
      });
}


void SettingsState::end_background_work() {
  file_jobs_.close();
  pairings.close();
}

void SettingsState::paired(const Status& result) {
  forget_vault();
  auto& sync_node = host_.sync_node();
  if (result) {
    if (!sync_node) sync_node = synchro::Node::start(session_.store.dir(), host_.node_options());
    sync_node->sync_now();
  }
  session_.toast(settings::paired_toast(result, i18n::is_english()));
  session_.notify();
}

bool SettingsState::start_file_job(std::string busy) {
  if (file_job_) {
    // One import or export at a time: a second start only says the first is still under way.
    session_.toast(*file_job_);
    session_.notify();
    return false;
  }
  file_job_ = std::move(busy);
  session_.toast(*file_job_);
  session_.notify();
  return true;
}

void SettingsState::export_to(const std::string& path) {
  if (!start_file_job(i18n::tr("Export en cours…", "Exporting…"))) return;
  // The archive is written on a worker with a store connection of its own: the window keeps
  // answering however large the library is.
  run_on_worker(
      this, file_jobs_,
      [dir = session_.store.dir(), path]() -> Result<std::size_t> {
        auto opened = store::Store::open(dir);
        if (!opened) return std::unexpected(opened.error());
        return import::export_archive(*opened, path);
      },
      [this, path](Result<std::size_t> written) {
        file_job_.reset();
        session_.toast(settings::export_toast(written, path, i18n::is_english()));
        session_.notify();
      });
}

void SettingsState::import_from(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (!start_file_job(i18n::tr("Import en cours…", "Importing…"))) return;
  run_on_worker(
      this, file_jobs_,
      [dir = session_.store.dir(), paths] {
        std::vector<Result<import::ImportReport>> results;
        auto opened = store::Store::open(dir);
        for (const auto& path : paths)
          results.push_back(opened ? import::import_path(*opened, path)
                                   : Result<import::ImportReport>(std::unexpected(opened.error())));
        return results;
      },
      [this](std::vector<Result<import::ImportReport>> results) {
        file_job_.reset();
        session_.reload();
        session_.wrote();
        session_.toast(settings::import_toast(results, i18n::is_english()));
        session_.notify();
      });
}

}  // namespace ui::settings
