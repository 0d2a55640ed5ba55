// The refresh tick, the reload from the store and the word and task counter.
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/jobs.hpp"

namespace ui::inline ground {

namespace {

// A duration in the short debug form: "812ns", "15.2µs", "3.406ms", "1.250s".
std::string debug_duration(Clock::duration d) {
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  if (ns >= 1e9) return fmt::format("{:.3f}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{:.3f}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{:.1f}µs", ns / 1e3);
  return fmt::format("{}ns", static_cast<long long>(ns));
}

}  // namespace

void Session::reload() {
  const auto start = Clock::now();
  mirror.reload();
  reloaded(start);
}

void Session::reloaded(Clock::time_point start) {
  if (std::getenv("MORAVEL_DEBUG_RENDERS"))
    std::fprintf(stderr, "reload in %s\n", debug_duration(Clock::now() - start).c_str());
  emit notes_reloaded();
  update_word_count();
}

void Session::follow_replaced_file() {
  // The autosaves on the worker end first; their own connection opens again on the new file.
  drop_worker_connections();
  index_store_.reset();
  // A long read of the old file ends first; the mirror drops its rows when it forgets the reading.
  long_reads.wait();
  long_store_.reset();
  // The sync threads' connections to the old file close before the new file opens.
  if (sync_node) {
    sync_node.reset();
    sync_waits_reopen_ = true;
  }
  std::optional<store::Note> open_note;
  if (current_)
    if (const store::Note* n = mirror.find_note(*current_)) open_note = *n;
  auto reopened = store.reopen_if_replaced();
  if (!reopened) {
    show_toast(
        fmt::format("{}{}", i18n::tr("Notes non enregistrées : ", "Notes not saved: "), reopened.error().message()));
    return;
  }
  mirror.forget_reading();
  reload();
  if (sync_waits_reopen_) {
    sync_waits_reopen_ = false;
    sync_node = synchro::Node::start(store.dir(), node_options);
  }
  std::string said =
      i18n::tr("Le fichier des notes a été remplacé sur le disque : les notes viennent du nouveau fichier.",
               "The notes file was replaced on disk: notes come from the new file.");
  said += follow_new_file(std::move(open_note));
  show_toast(std::move(said));
}

void Session::refresh_tick() {
  ++work.ticks;
  // Time passed: what says "today", an hour or how long something waits redraws; the rest only
  // for what this tick found changed.
  Changes what = Change::Clock;
  if (store.replaced()) {
    follow_replaced_file();
    what = Changes::all();
  }
  // While the old file's connection stays (the new file cannot be opened yet), nothing is
  // reloaded or saved through it.
  const bool stale = store.replaced();
  // Edits whose save failed are tried again, until the store takes them.
  if (!stale && retry_failed_save(!toast.shown())) what = Changes::all();
  const int64_t version = store.data_version();
  bool reloaded = false;
  if (!stale && !long_read_running_ && (version != mirror.seen_data_version() || applied_total() != seen_applied_)) {
    announce_outside_changes();
    // Long rows left to a worker redraw when that worker is done.
    reloaded = follow_store();
  }
  if (reloaded)
    what = Changes::all();
  else if (mirror.follow_time())
    what |= Change::Notes;
  if (!stale) follow_text_index();
  if (sync_node) {
    // The node's status moves when a vault is joined or left, by this process or another one.
    std::string status = sync_node->status();
    if (status != seen_status_) {
      seen_status_ = std::move(status);
      vault_status_moved();
      what |= Change::Sync | Change::Screen;
    }
  }
  if (toast.age_out(clock())) what |= Change::Toast;
  // While an import or export runs, its toast stays up (or comes back after another one).
  if (!toast.shown())
    if (auto busy = work_under_way()) {
      show_toast(std::move(*busy));
      what |= Change::Toast;
    }
  notify(what);
}

uint64_t Session::applied_total() const { return sync_node ? sync_node->applied_total() : 0; }

void Session::announce_outside_changes() {
  // Rows written since the last look, while sync applied nothing: another program's change (the
  // MCP server, a command, a second window), which brings the peers at once like one made here.
  // A change that sync brought in is not announced again (its count moved), and writes that are
  // no notes or pictures (cursors, the search index) move no revision.
  auto tops = store.top_revisions();
  if (!tops) return;
  const bool moved = *tops != seen_tops_;
  seen_tops_ = *tops;
  if (moved && applied_total() == seen_applied_ && sync_node) sync_node->changed(store);
}

bool Session::follow_store() {
  const uint64_t applied = applied_total();
  const auto start = Clock::now();
  std::vector<NotesMirror::LongRow> left = mirror.reload_unless_long();
  if (!left.empty()) {
    // An autosave of the note still to be taken puts its record into the mirror with its
    // revision: that row is then not read back.
    std::erase_if(left, [&](const NotesMirror::LongRow& row) { return saving_on_worker(row.id); });
    if (left.empty()) return false;
    if (own_connection(long_store_, store)) {
      long_read_running_ = true;
      run_on_worker(
          this, long_reads,
          [st = long_store_, left = std::move(left), reading = mirror.reading(), today = timeutil::today_local()] {
            return NotesMirror::read_long_rows(*st, left, reading, today);
          },
          [this](NotesMirror::LongRows read) {
            long_read_running_ = false;
            mirror.take_long_rows(std::move(read));
            if (!store.replaced() &&
                (store.data_version() != mirror.seen_data_version() || applied_total() != seen_applied_))
              follow_store();
            notify();
          });
      return false;
    }
    // No connection for the worker: the rows are read here, as any other.
    mirror.reload();
  }
  seen_applied_ = applied;
  reloaded(start);
  if (current_) follow_open_note();
  return true;
}

void Session::follow_text_index() {
  // A write too long to index with it (a big paste, another program's long note) leaves the
  // index behind; search reads what it does not follow meanwhile. Each slice is a short write
  // transaction of its own connection that waits for no other writer, so saves come between.
  if (index_slice_running_ || !store.text_index_lags()) return;
  if (!own_connection(index_store_, store)) return;
  index_slice_running_ = true;
  run_on_worker(
      this, index_slices_,
      [st = index_store_] {
        auto done = st->catch_up_text_index();
        return done && !*done;
      },
      [this](bool more) {
        index_slice_running_ = false;
        if (more) follow_text_index();
      });
}

void Session::update_word_count() {
  if (counter.count(mirror.facts().totals(), Clock::now())) counter_timer_->start();
}

bool Session::ease_word_count() {
  const bool running = counter.ease();
  notify(Change::Counter);
  return running;
}

}  // namespace ui::inline ground
