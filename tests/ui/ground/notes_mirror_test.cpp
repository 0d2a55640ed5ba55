// The window's copy of the store, without a window or Qt: a real store written by another connection,
// the mirror reading it on its own. After every step the mirror must hold what a reading from
// scratch gives, and the work counts show which reading it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"
#include "testenv.hpp"
#include "ui/notes/logic.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/notes_mirror.hpp"

namespace {

using ui::ground::NotesMirror;

std::string today_text() { return timeutil::format_date(timeutil::today_local()); }

// A small grey picture as PNG bytes, made by the core's encoder (no Qt here).
std::string png_bytes(int w, int h) {
  images::Image image{w, h, 1, 8, std::vector<uint8_t>(static_cast<std::size_t>(w * h), 128)};
  return images::encode_png(image).value();
}

class Mirror : public ::testing::Test {
 protected:
  // Writes by the other connection, each with a later modified time of its own: notes equal in
  // pinned and modified are ordered by the store alone, which makes any reader read everything.
  store::Note add(std::string title, std::string body, std::string folder = "") {
    auto note = store::Note::create(std::move(title), std::move(body), std::move(folder));
    write(note);
    return note;
  }
  void write(store::Note& note) {
    note.modified = ++modified;
    EXPECT_TRUE(other.put_note(note));
  }
  void points(const store::Note& note, std::vector<store::Point> list) {
    ASSERT_TRUE(other.set_points(note.id, "fp" + std::to_string(++fingerprints), list));
  }
  std::set<std::string> trash_ids() { return {mirror.trash_ids().begin(), mirror.trash_ids().end()}; }
  // Reloads and checks which kind of reading it took.
  void reload_reading(bool only_changes) {
    const ui::ground::WorkCounts before = work;
    mirror.reload();
    EXPECT_EQ(work.reloads, before.reloads + 1);
    EXPECT_EQ(work.change_reads - before.change_reads, only_changes ? 1u : 0u);
    EXPECT_EQ(work.full_reads - before.full_reads, only_changes ? 0u : 1u);
  }

  // Everything the mirror holds, against a reading from scratch of the same store.
  void expect_as_read_afresh(const std::string& when) {
    SCOPED_TRACE(when);
    auto notes = own.notes().value();
    ui::ground::sort_notes(notes);
    ASSERT_TRUE(mirror.notes() == notes);
    for (const auto& note : notes) EXPECT_EQ(mirror.find_note(note.id), &mirror.notes()[&note - notes.data()]);
    EXPECT_EQ(mirror.find_note("no such note"), nullptr);
    EXPECT_EQ(mirror.facts().size(), notes.size());

    std::map<std::string, std::vector<store::ImageInfo>> images;
    const auto stored_images = own.all_images().value();
    for (const auto& image : stored_images) images[image.note_id].push_back(image);
    EXPECT_EQ(mirror.images_by_note(), images);
    std::size_t photos = 0;
    for (const auto& note : notes)
      if (auto it = images.find(note.id); it != images.end()) photos += it->second.size();
    EXPECT_EQ(mirror.photo_total(), photos);
    const auto stored_trash = own.trash_ids().value();
    EXPECT_EQ(trash_ids(), std::set<std::string>(stored_trash.begin(), stored_trash.end()));
    EXPECT_EQ(mirror.trash_total(), stored_trash.size());
    EXPECT_TRUE(mirror.trash() == own.trash().value()) << mirror.trash().size() << " kept in the trash";

    EXPECT_EQ(*mirror.known_tags(), own.hashtag_counts().value());
    EXPECT_EQ(mirror.folders(), ui::ground::folder_rows(notes));
    auto stored_points = own.all_points().value();
    std::map<std::string, std::vector<store::Point>> cache;
    for (const auto& note : notes)
      if (!stored_points[note.id].empty()) cache[note.id] = stored_points[note.id];
    EXPECT_EQ(mirror.points_cache(), cache);
    EXPECT_EQ(mirror.marks(), own.point_marks().value());

    const auto today = timeutil::today_local();
    const auto due = remember::due_items(own, notes, today);
    // The badge first: it is counted without the rows, which are made at their first use.
    EXPECT_EQ(mirror.due_count(), ui::ground::due_count(due, today));
    EXPECT_TRUE(mirror.due_items() == due) << mirror.due_items().size() << " rows kept, " << due.size() << " afresh";
    EXPECT_EQ(mirror.seen_data_version(), own.data_version());
    EXPECT_FALSE(mirror.read_failure());
  }

  testenv::Sandbox sandbox;
  store::Store other = testenv::open_store(sandbox.data());  // another process or thread
  store::Store own = testenv::open_store(sandbox.data());    // the mirror's connection
  ui::ground::WorkCounts work;
  NotesMirror mirror{own, work};
  int fingerprints = 0;
  int64_t modified = 1'600'000'000'000;
};

TEST_F(Mirror, FirstReloadReadsEveryCollection) {
  EXPECT_TRUE(mirror.notes().empty());  // nothing is read before the first reload
  auto old_pinned = add("Épinglée", "#projet ancien", "Travail");
  old_pinned.pinned = true;
  ASSERT_TRUE(other.put_note(old_pinned));
  auto client = add("Client", "- [ ] appeler Ana demain\n#projet #idee", "Travail/Clients");
  auto trashed = add("Vieille", "#idee perdue", "Perso");
  auto purged = add("Effacée", "rien", "");
  ASSERT_TRUE(other.add_image(client.id, png_bytes(8, 6)));
  ASSERT_TRUE(other.add_image(trashed.id, png_bytes(8, 6)));  // kept by note, not counted
  points(client, {{"envoyer le devis", today_text(), "a_faire"}, {"sans date", "", "a_retenir"}});
  points(trashed, {{"oublié", today_text(), "a_faire"}});  // a note in the trash keeps none
  ASSERT_TRUE(other.delete_note(trashed.id));
  ASSERT_TRUE(other.delete_note(purged.id));
  ASSERT_TRUE(other.purge_note(purged.id));

  reload_reading(false);
  expect_as_read_afresh("first reload");
  ASSERT_EQ(mirror.notes().size(), 2u);
  EXPECT_EQ(mirror.notes()[0].id, old_pinned.id);  // pinned first, however old
  EXPECT_EQ(trash_ids(), std::set<std::string>{trashed.id});
  EXPECT_EQ(mirror.photo_total(), 1u);
  EXPECT_EQ(mirror.folders(), (std::vector<ui::ground::FolderRow>{{"Travail", 2}, {"Travail/Clients", 1}}));
  EXPECT_EQ(mirror.points_cache().size(), 1u);
  EXPECT_EQ(mirror.due_count(), 1u);  // the point due today; tomorrow's task is not due yet
}

TEST_F(Mirror, AfterAnotherConnectionWritesOnlyTheChangedRowsAreRead) {
  std::vector<store::Note> notes;
  for (int i = 0; i < 6; ++i) notes.push_back(add("Note " + std::to_string(i), "#tag" + std::to_string(i % 2), ""));
  mirror.reload();
  const uint64_t analysed = mirror.facts().analysed();

  struct Step {
    const char* name;
    std::function<void()> write;
    uint64_t analysed;  // notes analysed again by the reload
  };
  const std::vector<Step> steps = {
      {"body edited",
       [&] {
         notes[2].body = "- [ ] relire le contrat " + today_text() + "\n#nouveau";
         write(notes[2]);
       },
       1},
      {"note created", [&] { notes.push_back(add("Arrivée", "#tag0 et #tag1", "Perso/Voyages")); }, 1},
      {"pinned without a new time",
       [&] {
         notes[4].pinned = true;
         ASSERT_TRUE(other.put_note(notes[4]));
       },
       1},
      {"picture added", [&] { ASSERT_TRUE(other.add_image(notes[1].id, png_bytes(4, 4))); }, 0},
      {"points written",
       [&] {
         points(notes[3], {{"rendre le rapport", today_text(), "a_faire"}});
       },
       0},
      {"points emptied", [&] { points(notes[3], {}); }, 0},
      {"two writes at once",
       [&] {
         notes[0].folder = "Travail";
         write(notes[0]);
         points(notes[5], {{"appeler", today_text(), "suivi"}});
       },
       1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const uint64_t before = mirror.facts().analysed();
    const uint64_t generation = mirror.generation();
    step.write();
    reload_reading(true);
    EXPECT_EQ(mirror.facts().analysed() - before, step.analysed);
    EXPECT_GT(mirror.generation(), generation);
    expect_as_read_afresh(step.name);
    if (HasFailure()) return;
  }
  EXPECT_GT(mirror.facts().analysed(), analysed);
  EXPECT_GT(work.due_updates, 0u);  // the due rows of the changed notes only
}

TEST_F(Mirror, TrashIdsFollowTrashRestoreAndPurge) {
  auto a = add("A", "un", "");
  auto b = add("B", "deux", "");
  ASSERT_TRUE(other.add_image(a.id, png_bytes(4, 4)));
  mirror.reload();

  struct Step {
    const char* name;
    std::function<void()> write;
    std::set<std::string> trash;
    std::size_t live, photos;
  };
  const std::vector<Step> steps = {
      {"a trashed", [&] { ASSERT_TRUE(other.delete_note(a.id)); }, {a.id}, 1, 0},
      {"b trashed", [&] { ASSERT_TRUE(other.delete_note(b.id)); }, {a.id, b.id}, 0, 0},
      {"a restored", [&] { ASSERT_TRUE(other.restore_note(a.id)); }, {b.id}, 1, 1},
      {"b purged", [&] { ASSERT_TRUE(other.purge_note(b.id)); }, {}, 1, 1},
  };
  for (const auto& step : steps) {
    step.write();
    reload_reading(true);
    expect_as_read_afresh(step.name);
    EXPECT_EQ(trash_ids(), step.trash) << step.name;
    EXPECT_EQ(mirror.notes().size(), step.live) << step.name;
    EXPECT_EQ(mirror.photo_total(), step.photos) << step.name;
  }
}

// The copy of the trash the Trash screen draws: read once, then kept in line by the change
// readings, in the store's order; read again only where the store alone orders two notes.
TEST_F(Mirror, TheTrashCopyFollowsEachChangeInTheStoresOrder) {
  std::vector<store::Note> notes;
  for (int i = 0; i < 5; ++i) notes.push_back(add("Note " + std::to_string(i), "texte " + std::to_string(i), ""));
  // Moved to the trash at a chosen time: the places in the trash are known.
  auto in_trash = [&](store::Note& note, int64_t modified) {
    note.deleted = true;
    note.modified = modified;
    ASSERT_TRUE(other.put_note(note));
  };
  in_trash(notes[0], 100);
  in_trash(notes[1], 200);
  mirror.reload();
  expect_as_read_afresh("two notes in the trash");
  EXPECT_EQ(work.trash_reads, 1u);

  struct Step {
    const char* name;
    std::function<void()> write;
    uint64_t reads;  // readings of the whole trash the step costs
  };
  const std::vector<Step> steps = {
      {"one more trashed, between the two", [&] { in_trash(notes[2], 150); }, 0},
      {"a trashed note edited, now the oldest",
       [&] {
         notes[0].body = "changé dans la corbeille";
         in_trash(notes[0], 50);
       },
       0},
      {"one restored", [&] { ASSERT_TRUE(other.restore_note(notes[1].id)); }, 0},
      {"one purged", [&] { ASSERT_TRUE(other.purge_note(notes[2].id)); }, 0},
      {"two trashed at the same time",
       [&] {
         in_trash(notes[3], 300);
         in_trash(notes[4], 300);
       },
       1},
      {"the trash emptied", [&] { ASSERT_TRUE(other.empty_trash()); }, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const uint64_t before = work.trash_reads;
    step.write();
    reload_reading(true);
    expect_as_read_afresh(step.name);
    EXPECT_EQ(work.trash_reads - before, step.reads);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(mirror.trash().empty());

  // Another connection's commit shows before any reload: the Trash screen draws it at once.
  const uint64_t before = work.trash_reads;
  in_trash(notes[1], 400);
  EXPECT_TRUE(mirror.trash() == own.trash().value());
  EXPECT_EQ(mirror.trash().size(), 1u);
  EXPECT_EQ(work.trash_reads, before + 1);
}

TEST_F(Mirror, PointsMarksAndDueRowsStayInLineAfterAChange) {
  auto a = add("A", "- [ ] payer " + today_text(), "");
  auto b = add("B", "du texte", "");
  mirror.reload();
  EXPECT_EQ(mirror.due_count(), 1u);

  points(b, {{"rappeler Lou", today_text(), "suivi"}});
  reload_reading(true);
  expect_as_read_afresh("points written elsewhere");
  EXPECT_EQ(mirror.due_count(), 2u);

  // A mark moves every note's rows: they are counted afresh.
  const uint64_t rebuilds = work.due_rebuilds;
  ASSERT_TRUE(other.set_point_mark(store::point_key(b.id, "rappeler Lou"), "fait"));
  mirror.reload();
  expect_as_read_afresh("point marked done elsewhere");
  EXPECT_EQ(work.due_rebuilds, rebuilds + 1);
  EXPECT_EQ(mirror.due_count(), 1u);

  // A trashed note takes its points and rows away.
  ASSERT_TRUE(other.delete_note(a.id));
  mirror.reload();
  expect_as_read_afresh("note with a due task trashed");
  EXPECT_EQ(mirror.due_count(), 0u);

  // An analysis of this process: its points kept for a live note, then the badge counted.
  ASSERT_TRUE(own.set_points(b.id, "fp-own", {{"réserver la salle", today_text(), "a_faire"}}));
  mirror.keep_points(b.id, own.points_of(b.id).value());
  mirror.refresh_due_items();
  expect_as_read_afresh("points of an analysis kept");
  EXPECT_EQ(mirror.due_count(), 1u);
  mirror.keep_points(b.id, {});
  EXPECT_FALSE(mirror.points_cache().contains(b.id));
}

TEST_F(Mirror, ANoteSavedHereReplacesItsCopyInPlace) {
  auto older = add("Ancienne", "#ancien", "");
  auto open = add("Ouverte", "du texte", "");
  mirror.reload();
  const uint64_t reloads = work.reloads;
  const uint64_t generation = mirror.generation();

  open.body = "- [ ] finir " + today_text() + "\n#neuf";
  open.secrets.yes.push_back("0123456789abcdef");
  ASSERT_TRUE(own.save_note(open));
  mirror.saved(open);
  EXPECT_EQ(work.reloads, reloads);  // nothing read
  EXPECT_GT(mirror.generation(), generation);
  ASSERT_NE(mirror.find_note(open.id), nullptr);
  EXPECT_TRUE(*mirror.find_note(open.id) == open);
  EXPECT_EQ(mirror.facts().at(*mirror.facts().index_of(open.id)).tags, std::vector<std::string>{"neuf"});
  EXPECT_EQ(*mirror.known_tags(), own.hashtag_counts().value());
  EXPECT_EQ(mirror.due_count(), 1u);

  // Its own write moves the revision: the next reload reads that row and puts it in its place.
  older.body = "#ancien #relu";
  write(older);
  reload_reading(true);
  expect_as_read_afresh("reload after a save here");
}

// A long changed row is left to a worker: nothing is read nor applied until its reading is taken,
// a reading the store has moved past is asked again, the window's own save is not read back, and
// a plain reload reads such a row itself.
TEST_F(Mirror, LongRowsWaitForAWorkersReadingThatStillHoldsThem) {
  auto long_body = [](const std::string& tag) {
    std::string body = "- [ ] trier " + today_text() + "\n- [x] classé\n";
    while (body.size() < NotesMirror::kLongRowBytes) body += "une ligne du journal #" + tag + "\n";
    return body;
  };
  store::Store worker = testenv::open_store(sandbox.data());
  auto read_on_worker = [&](const std::vector<NotesMirror::LongRow>& rows) {
    mirror.take_long_rows(NotesMirror::read_long_rows(worker, rows, mirror.reading(), timeutil::today_local()));
  };
  auto small = add("Petite", "#court", "");
  mirror.reload();
  const int64_t version = mirror.seen_data_version();

  auto big = add("Journal", long_body("journal"), "Archives");
  small.body = "#court #relu";
  write(small);
  const uint64_t reloads = work.reloads;
  auto left = mirror.reload_unless_long();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, big.id);
  // Nothing moved, the small change included: the next tick still sees the commits.
  EXPECT_EQ(work.reloads, reloads);
  EXPECT_EQ(mirror.find_note(big.id), nullptr);
  EXPECT_EQ(mirror.find_note(small.id)->body, "#court");
  EXPECT_EQ(mirror.seen_data_version(), version);

  // Written again after the worker read it: that reading is never applied.
  read_on_worker(left);
  big.body = long_body("relu");
  write(big);
  left = mirror.reload_unless_long();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(work.reloads, reloads);
  read_on_worker(left);
  EXPECT_TRUE(mirror.reload_unless_long().empty());
  expect_as_read_afresh("long row taken from the worker");
  EXPECT_EQ(mirror.facts().at(*mirror.facts().index_of(big.id)).tasks_total, 2u);

  // This connection's own save of it, then another writer's small change: the long row holds
  // what the mirror holds and is not read again; the note moves to its place with its facts.
  big.body += "encore #fin\n";
  ASSERT_TRUE(own.save_note(big));
  mirror.saved(big, std::nullopt, own.last_note_rev());
  small.title = "Petite relue";
  write(small);
  EXPECT_TRUE(mirror.reload_unless_long().empty());
  expect_as_read_afresh("own save of the long note");

  // A plain reload reads long rows itself.
  big.body = long_body("dernier");
  write(big);
  reload_reading(true);
  expect_as_read_afresh("long row read here");
}

TEST_F(Mirror, AReadingThatFailsIsKeptAsSuchUntilOneWorks) {
  auto a = add("A", "un", "");
  mirror.reload();
  auto db = testenv::raw_db(sandbox.data());
  ASSERT_TRUE(db.exec("UPDATE notes SET title = x'00ff' WHERE id = '" + a.id + "'"));
  mirror.reload();
  ASSERT_TRUE(mirror.read_failure());
  EXPECT_TRUE(mirror.notes().empty());
  ASSERT_TRUE(db.exec("UPDATE notes SET title = 'A' WHERE id = '" + a.id + "'"));
  mirror.reload();
  expect_as_read_afresh("row readable again");
  EXPECT_EQ(mirror.notes().size(), 1u);
}

}  // namespace
