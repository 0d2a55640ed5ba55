// The Photos screen's decisions without widgets: the query, the pictures kept, their order and
// day groups, the thumbnail widths, the flow of the wall and the typed words.
#include <gtest/gtest.h>

#include <ctime>

#include "store/records.hpp"
#include "testenv.hpp"
#include "ui/photos/logic.hpp"

namespace {

using namespace ui::ground;
using namespace ui::photos;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using timeutil::Date;

store::Note note(std::string id, std::string title, std::string body) {
  store::Note n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.body = std::move(body);
  return n;
}

store::ImageInfo picture(std::string id, std::string note_id, int64_t created, std::vector<std::string> words = {}) {
  store::ImageInfo im;
  im.id = std::move(id);
  im.note_id = std::move(note_id);
  im.created = im.modified = created;
  im.words = std::move(words);
  return im;
}

TEST(PhotoQuery, TrimsThenDropsLeadingHashesThenLowers) {
  const std::pair<const char*, const char*> cases[] = {
      {"  ##Chat ", "chat"},       {"#Chat ", "chat"}, {"CHAT", "chat"}, {"# chat", " chat"},
      {"\u00a0#Été\u3000", "été"}, {"", ""},           {"###", ""},      {"a#b", "a#b"},
  };
  for (const auto& [typed, query] : cases) EXPECT_EQ(photo_query(typed), query) << typed;
}

TEST(PhotoRows, KeepLiveNotesPicturesThatMatchWordsTitleOrBody) {
  // Only "n1" and "n2" are live: "gone" stands for a note in the trash.
  std::vector<store::Note> notes = {note("n1", "Vacances Été", "Au bord de la mer"),
                                    note("n2", "", "Reçu du garage\nfacture")};
  std::map<std::string, std::vector<store::ImageInfo>> images = {
      {"n1", {picture("p1", "n1", 100, {"plage", "sable"}), picture("p2", "n1", 300)}},
      {"n2", {picture("p3", "n2", 200, {"reçu"})}},
      {"gone", {picture("p4", "gone", 400, {"plage"})}},
  };
  PhotoNotes index;
  index.update(notes);
  auto ids = [&](std::string_view q) {
    auto rows = collect_photo_rows(index, q, images);
    sort_photo_rows(rows);
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.image.id);
    return out;
  };
  EXPECT_EQ(ids(""), (std::vector<std::string>{"p2", "p3", "p1"}));  // newest first, trash left out
  EXPECT_EQ(ids("plage"), (std::vector<std::string>{"p1"}));         // a word
  EXPECT_EQ(ids("été"), (std::vector<std::string>{"p2", "p1"}));     // the title, lower-cased
  EXPECT_EQ(ids("facture"), (std::vector<std::string>{"p3"}));       // only in the body
  EXPECT_EQ(ids(" mer"), (std::vector<std::string>{"p2", "p1"}));    // the space counts
  EXPECT_TRUE(ids("rien").empty());

  // The row's title is the display title: the untitled note's first line.
  auto rows = collect_photo_rows(index, "facture", images);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "Reçu du garage");

  // The lowered texts follow an edit of the note.
  notes[1].body = "Ticket de caisse";
  index.update(notes);
  EXPECT_TRUE(ids("facture").empty());
  EXPECT_EQ(ids("caisse"), (std::vector<std::string>{"p3"}));
}

TEST(PhotoRows, EqualTimesKeepTheirCollectedOrder) {
  std::vector<PhotoRow> rows = {{picture("a", "n", 5), ""}, {picture("b", "n", 9), ""}, {picture("c", "n", 5), ""}};
  sort_photo_rows(rows);
  EXPECT_EQ(rows[0].image.id, "b");
  EXPECT_EQ(rows[1].image.id, "a");
  EXPECT_EQ(rows[2].image.id, "c");
}

TEST(PhotoDays, FollowTheLocalTimeZoneNearMidnight) {
  // Five hours behind UTC: 03:00 and 04:59 UTC on 11 March are still 10 March locally.
  testenv::ScopedEnv tz("TZ", "EST5");
  tzset();
  const int64_t march11 = 1773187200000;  // 2026-03-11T00:00:00Z
  std::vector<PhotoRow> rows = {
      {picture("late", "n", march11 + 5 * 3600000LL + 60000), ""},       // 00:01 local, 11 March
      {picture("evening", "n", march11 + 4 * 3600000LL + 3540000), ""},  // 23:59 local, 10 March
      {picture("earlier", "n", march11 + 3 * 3600000LL), ""},            // 22:00 local, 10 March
  };
  auto groups = group_photo_days(rows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].day, Date(year{2026}, month{3}, day{11}));
  EXPECT_EQ(groups[0].rows, (std::vector<std::size_t>{0}));
  EXPECT_EQ(groups[1].day, Date(year{2026}, month{3}, day{10}));
  EXPECT_EQ(groups[1].rows, (std::vector<std::size_t>{1, 2}));
  // A millisecond before 1970 is on 31 December 1969, not on the next day.
  EXPECT_EQ(photo_day(-1), Date(year{1969}, month{12}, day{31}));
  unsetenv("TZ");
  tzset();
}

TEST(PhotoDays, HeadingsRelativeToToday) {
  const Date today(year{2025}, month{1}, day{8});
  EXPECT_EQ(photo_day_label(today, today, false), "Aujourd'hui");
  EXPECT_EQ(photo_day_label(Date(year{2025}, month{1}, day{7}), today, true), "Yesterday");
  EXPECT_EQ(photo_day_label(Date(year{2025}, month{1}, day{6}), today, true), "Monday, January 6");
  EXPECT_EQ(photo_day_label(Date(year{2025}, month{1}, day{6}), today, false), "lundi 6 janvier");
  EXPECT_EQ(photo_day_label(Date(year{2024}, month{12}, day{31}), today, false), "mardi 31 décembre");
}

TEST(ThumbnailLogic, WidthFollowsTheProportionWithinBounds) {
  const struct {
    int w, h;
    float width;
  } cases[] = {{4000, 1000, 420},       {1000, 100, 420},  {100, 1000, 110}, {1920, 1080, 337.7778f},
               {1600, 1200, 253.3333f}, {4, 3, 253.3333f}, {10, 0, 420}};
  for (const auto& c : cases) EXPECT_NEAR(thumb_width(c.w, c.h), c.width, 0.01) << c.w << "x" << c.h;
}

TEST(ThumbnailLogic, CaptionAndCount) {
  EXPECT_EQ(caption_words({"chat", "rue"}), "#chat #rue");
  EXPECT_EQ(caption_words({}), "");
  EXPECT_EQ(photo_count_text(0), "0 photo(s)");
  EXPECT_EQ(photo_count_text(12), "12 photo(s)");
}

TEST(PhotoWall, WrapsThumbnailsUnderTheirHeadings) {
  // 400 px wide: 340 px inside the margins of 30.
  auto lay = layout_photo_wall(400, {{200, 130, 150}, {420}});
  ASSERT_EQ(lay.headings.size(), 2u);
  ASSERT_EQ(lay.tiles.size(), 4u);
  EXPECT_EQ(lay.headings[0], (PhotoRect{30, 0, 340, 44}));
  // 200 + 4 + 130 fits in 340; 150 goes onto the next line.
  EXPECT_EQ(lay.tiles[0], (PhotoRect{30, 50, 200, 190}));
  EXPECT_EQ(lay.tiles[1], (PhotoRect{234, 50, 130, 190}));
  EXPECT_EQ(lay.tiles[2], (PhotoRect{30, 244, 150, 190}));
  // The second day starts below, 6 px after the first day's row; a tile wider than the line
  // stands alone on it.
  EXPECT_EQ(lay.headings[1].y, 244 + 190 + 6);
  EXPECT_EQ(lay.tiles[3].x, 30);
  EXPECT_EQ(lay.tiles[3].w, 420);
  EXPECT_EQ(lay.height, lay.tiles[3].y + 190 + 24);
}

TEST(PhotoWords, SplitAtCommasAndSpacesKeepingEmptyPieces) {
  std::vector<std::string> words = {"mer"};
  ui::photos::split_words(words, "Chat, #Rue  plage");
  EXPECT_EQ(words, (std::vector<std::string>{"mer", "Chat", "", "#Rue", "", "plage"}));
  std::vector<std::string> none;
  ui::photos::split_words(none, "");
  EXPECT_EQ(none, (std::vector<std::string>{""}));
  EXPECT_EQ(photo_job_name("abc"), "photo:abc");
}

}  // namespace
