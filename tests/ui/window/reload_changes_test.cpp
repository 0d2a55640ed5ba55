// A reload after writes reads only the rows that moved and applies them to what the view kept.
// Over a long run of random writes (by another connection and by the view itself) every kept
// value must stay equal to what a reading from scratch gives: the notes in order, the index, the
// pictures, the trash count, hashtags, folders, points, due rows and badge, totals and the
// per-note facts.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <random>

#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "store/store.hpp"
#include "support/qt_app.hpp"
#include "testenv.hpp"
#include "ui/notes/logic.hpp"
#include "ui/window/moravel.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/note_facts.hpp"

namespace {

using namespace std::chrono_literals;

using ui::window::Moravel;

// Everything the view keeps, against a reading from scratch of the same store.
void expect_as_read_afresh(Moravel& app, const std::string& when) {
  SCOPED_TRACE(when);
  store::Store& st = app.store;
  auto notes = st.notes().value();
  ui::ground::sort_notes(notes);
  auto ids = [](const std::vector<store::Note>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n.title + "@" + std::to_string(n.modified) + (n.pinned ? "p" : ""));
    return out;
  };
  ASSERT_EQ(ids(app.mirror.notes()), ids(notes));
  ASSERT_TRUE(app.mirror.notes() == notes);
  for (std::size_t i = 0; i < notes.size(); ++i) ASSERT_EQ(app.mirror.find_note(notes[i].id), &app.mirror.notes()[i]);

  std::map<std::string, std::vector<store::ImageInfo>> images;
  const auto all_images = st.all_images().value();
  for (const auto& image : all_images) images[image.note_id].push_back(image);
  EXPECT_EQ(app.mirror.images_by_note(), images);
  std::size_t photos = 0;
  for (const auto& note : notes)
    if (auto it = images.find(note.id); it != images.end()) photos += it->second.size();
  EXPECT_EQ(app.mirror.photo_total(), photos);
  EXPECT_EQ(app.mirror.trash_total(), st.trash().value().size());

  EXPECT_EQ(*app.mirror.known_tags(), st.hashtag_counts().value());
  EXPECT_EQ(app.mirror.folders(), ui::ground::folder_rows(notes));
  auto points = st.all_points().value();
  std::map<std::string, std::vector<store::Point>> cache;
  for (const auto& note : notes)
    if (points.count(note.id) && !points[note.id].empty()) cache[note.id] = points[note.id];
  EXPECT_EQ(app.mirror.points_cache(), cache);

  const auto today = timeutil::today_local();
  const auto due = remember::due_items(st, notes, today);
  // The badge first: it is counted without the rows, which are made at their first use.
  EXPECT_EQ(app.mirror.due_count(), ui::ground::due_count(due, today));
  EXPECT_TRUE(app.mirror.due_items() == due)
      << app.mirror.due_items().size() << " rows kept, " << due.size() << " afresh";
  const auto totals = ui::ground::count_totals(notes);
  EXPECT_EQ(app.counter.words_target, totals.words);
  EXPECT_EQ(app.counter.tasks_total, totals.tasks_total);
  EXPECT_EQ(app.counter.tasks_done, totals.tasks_done);

  ui::ground::NoteFactsTable fresh;
  fresh.rebuild({}, notes, today);
  ASSERT_EQ(app.mirror.facts().size(), fresh.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& kept = app.mirror.facts().at(i);
    const auto& made = fresh.at(i);
    EXPECT_EQ(kept.words, made.words) << i;
    EXPECT_EQ(kept.tags, made.tags) << i;
    EXPECT_EQ(kept.folders, made.folders) << i;
    EXPECT_EQ(kept.title, made.title) << i;
    EXPECT_EQ(kept.third_line, made.third_line) << i;
    EXPECT_TRUE(kept.task_items == made.task_items) << i;
  }
}

TEST(ReloadChanges, RandomWritesKeepEveryValueAsAFreshReadingGivesIt) {
  qt();
  testenv::Sandbox sandbox;
  auto other = std::move(*store::Store::open(sandbox.data()));
  std::mt19937 rng(20261216);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const char* folders[] = {"", "Travail", "Travail/Clients", "Perso", "a//b/", "Perso/Voyages"};
  const char* lines[] = {"- [ ] appeler demain",
                         "- [x] envoyé 2026-03-04",
                         "#idee et #projet",
                         "du texte",
                         "- [ ] rendre le rapport 2026-02-01",
                         "* [X] #fait",
                         "#Projet encore",
                         "- [ ] relire"};
  auto body = [&] {
    std::string b;
    for (std::size_t k = 0, n = 1 + pick(4); k < n; ++k) b += std::string(lines[pick(8)]) + "\n";
    return b;
  };
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    auto note = store::Note::create("Note " + std::to_string(i), body(), folders[i % 6]);
    ASSERT_TRUE(other.save_note(note));
    ids.push_back(note.id);
    if (i % 3 == 0) {
      ASSERT_TRUE(other.set_points(note.id, "fp", {{"rappel " + std::to_string(i), "2026-03-05", "a_faire"}}));
    }
  }
  const std::string picture = png_bytes(8, 6);
  std::vector<std::string> pictures;
  Moravel app(std::move(*store::Store::open(sandbox.data())), false);
  expect_as_read_afresh(app, "at start");

  const uint64_t full_before = app.work.full_reads;
  for (int step = 0; step < 160; ++step) {
    for (std::size_t w = 0, writes = 1 + pick(3); w < writes; ++w) {
      const std::string id = ids[pick(ids.size())];
      auto row = other.note(id).value();
      ASSERT_TRUE(row);
      store::Note note = *row;
      switch (pick(12)) {
        case 0: {
          auto fresh = store::Note::create(pick(2) ? "" : "Nouvelle", body(), folders[pick(6)]);
          ASSERT_TRUE(other.save_note(fresh));
          ids.push_back(fresh.id);
          break;
        }
        case 1: ASSERT_TRUE(other.delete_note(id)); break;
        case 2: ASSERT_TRUE(other.restore_note(id)); break;
        case 3:
          if (pick(4) == 0) {
            ASSERT_TRUE(other.purge_note(id));
          }
          break;
        case 4:
          // Pinned moves the note without a new modified time.
          note.pinned = !note.pinned;
          ASSERT_TRUE(other.put_note(note));
          break;
        case 5: {
          // The same modified time as another live note: only the store knows their order.
          auto live = other.notes().value();
          note.modified = live[pick(live.size())].modified;
          ASSERT_TRUE(other.put_note(note));
          break;
        }
        case 6:
          // Now and then the note's points are emptied: its entry leaves the cache.
          if (pick(4) == 0)
            ASSERT_TRUE(other.set_points(id, "fp" + std::to_string(step), {}));
          else
            ASSERT_TRUE(other.set_points(id, "fp" + std::to_string(step),
                                         {{"point " + std::to_string(step),
                                           pick(2) ? "2026-01-0" + std::to_string(1 + pick(9)) : "", "a_faire"}}));
          break;
        case 7: {
          auto points = other.points_of(id).value();
          if (!points.empty()) {
            const std::string key = store::point_key(id, points.front().texte);
            if (pick(2))
              ASSERT_TRUE(other.set_point_mark(key, "fait"));
            else
              ASSERT_TRUE(other.set_point_mark(key, std::nullopt));
          }
          break;
        }
        case 8: {
          auto image = other.add_image(id, picture);
          ASSERT_TRUE(image);
          pictures.push_back(image->id);
          break;
        }
        case 9:
          if (!pictures.empty()) {
            const std::string picture_id = pictures[pick(pictures.size())];
            if (pick(2))
              ASSERT_TRUE(other.delete_image(picture_id));
            else
              ASSERT_TRUE(other.set_image_words(picture_id, {"chat", std::to_string(step)}));
          }
          break;
        case 10:
          note.folder = folders[pick(6)];
          ASSERT_TRUE(other.save_note(note));
          break;
        default:
          note.body = body();
          if (pick(3) == 0) note.title = "";
          ASSERT_TRUE(other.save_note(note));
          break;
      }
    }
    app.refresh_tick();
    expect_as_read_afresh(app, "step " + std::to_string(step));
    if (::testing::Test::HasFailure()) return;

    // Now and then the view saves its open note itself, then reloads after its own write.
    if (step % 9 == 0 && !app.mirror.notes().empty()) {
      app.editing().open_note(app.mirror.notes()[pick(app.mirror.notes().size())].id);
      app.editing().body_input->setPlainText(QString::fromStdString(body()));
      app.editing().save_current();
      app.reload();
      expect_as_read_afresh(app, "reload after own save at step " + std::to_string(step));
    }
  }
  // Most reloads took only the changed rows; ties of modified times made a few read everything.
  EXPECT_GT(app.work.change_reads, 120u);
  EXPECT_GT(app.work.full_reads, full_before);
  EXPECT_GT(app.work.due_updates, 100u);
}

// A point put off comes back at its time by the refresh tick alone, with no write to read.
TEST(ReloadChanges, APutOffPointComesBackAtItsTimeWithoutAWrite) {
  qt();
  testenv::Sandbox sandbox;
  auto other = std::move(*store::Store::open(sandbox.data()));
  auto note = store::Note::create("Rappels", "du texte\n", "");
  ASSERT_TRUE(other.save_note(note));
  ASSERT_TRUE(other.set_points(note.id, "fp", {{"appeler Lou", "2026-03-05", "a_faire"}}));
  const int64_t until = timeutil::now_ms() + 1200;
  ASSERT_TRUE(other.set_point_mark(store::point_key(note.id, "appeler Lou"), "plus_tard:" + std::to_string(until)));
  Moravel app(std::move(*store::Store::open(sandbox.data())), false);
  auto shows_point = [&] {
    return std::any_of(app.mirror.due_items().begin(), app.mirror.due_items().end(),
                       [](const remember::DueItem& i) { return i.text == "appeler Lou"; });
  };
  EXPECT_FALSE(shows_point());
  app.refresh_tick();
  EXPECT_FALSE(shows_point());
  ASSERT_TRUE(settle([&] { return timeutil::now_ms() > until; }, 5s));
  const uint64_t reloads = app.work.reloads;
  app.refresh_tick();
  EXPECT_TRUE(shows_point());
  EXPECT_EQ(app.work.reloads, reloads);
}

}  // namespace
