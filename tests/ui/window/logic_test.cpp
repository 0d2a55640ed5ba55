// The ground's and the window's decisions without Qt: start-up variables, note order, folder rows, the counter's
// easing, the status-bar texts, the rail's rows, the clipboard picture choice and the rows a
// virtualised list builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "store/analysis.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/note_facts.hpp"
#include "ui/window/screens.hpp"

namespace {

using namespace ui::ground;
using namespace ui::window;

// Fills only what the sort and the folder rows depend on; title and body keep their defaults, and
// a test that counts words, tasks or hashtags sets them afterwards.
store::Note note(std::string id, int64_t modified, bool pinned = false, std::string folder = "") {
  store::Note n;
  n.id = std::move(id);
  n.modified = modified;
  n.pinned = pinned;
  n.folder = std::move(folder);
  return n;
}

// The whole text has to be consumed: something left over after the second number, as in
// "900x700x3", rejects it all instead of keeping the first two. Only a lower-case x separates the
// numbers, and no default replaces a side that is absent.
TEST(ShellLogic, WindowSizeReadsTwoNumbersOrNothing) {
  struct Case {
    const char* text;
    std::optional<std::pair<double, double>> want;
  };
  // Exponents and fractions count as numbers, so "1e3x600.5" gives 1000 and 600.5. One leading
  // plus is accepted on either side, but a second sign or a leading space is not.
  const Case cases[] = {
      {"900x700", std::pair{900.0, 700.0}},
      {"1e3x600.5", std::pair{1000.0, 600.5}},
      {"900X700", std::nullopt},
      {"900x", std::nullopt},
      {"x700", std::nullopt},
      {"900x700x3", std::nullopt},
      {"wide", std::nullopt},
      {"", std::nullopt},
      {" 900x700", std::nullopt},
      {"+900x+700", std::pair{900.0, 700.0}},
      {"+-900x700", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_size(c.text), c.want) << c.text;
}

// Parsing lets through sizes no window can have, so window_pixels settles each side by itself:
// halves round up (600.5 gives 601), anything below one pixel becomes 1, and a huge side stops at
// kMaxWindowSide. A side that is not finite takes its default, 1320 wide or 840 high, and is not
// clamped to the maximum.
TEST(ShellLogic, WindowPixelsStayFiniteAndWithinBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::pair<double, double> size;
    std::pair<int, int> want;
  };
  const Case cases[] = {
      {{900, 700}, {900, 700}},
      {{1000, 600.5}, {1000, 601}},
      {{0, -5}, {1, 1}},
      {{1e12, 700}, {kMaxWindowSide, 700}},
      {{inf, std::nan("")}, {1320, 840}},
  };
  for (const auto& c : cases) EXPECT_EQ(window_pixels(c.size), c.want) << c.size.first << "x" << c.size.second;
  // ASSERT rather than EXPECT, since the next line dereferences the same result.
  ASSERT_TRUE(parse_size("infx700"));  // read as a number; the window then takes the default width
  EXPECT_EQ(window_pixels(*parse_size("infx700")), (std::pair{1320, 700}));
}

// Screen names match exactly, capitals included, and a name that is not accepted gives no view
// rather than a default one. Scrub values outside 0 to 1 are clamped: "2" gives 1 and "-0.5" gives
// 0. NaN compares false with everything, so a clamp alone could not be relied on to bring it into
// range; it is refused like text.
TEST(ShellLogic, StartScreenAndScrubVariables) {
  EXPECT_EQ(parse_view("notes"), View::Notes);
  EXPECT_EQ(parse_view("settings"), View::Settings);
  EXPECT_EQ(parse_view("trash"), View::Trash);
  EXPECT_EQ(parse_view("timeline"), std::nullopt);
  EXPECT_EQ(parse_view("Notes"), std::nullopt);
  EXPECT_EQ(parse_scrub("2"), 1.0f);
  EXPECT_EQ(parse_scrub("-0.5"), 0.0f);
  EXPECT_EQ(parse_scrub("0.25"), 0.25f);
  EXPECT_EQ(parse_scrub("abc"), std::nullopt);
  EXPECT_EQ(parse_scrub("nan"), std::nullopt);
}

// The lengths are in bytes, so an accented letter in UTF-8 counts for two. Rewording either
// welcome text means updating its number here. The flag is true for English and false for French.
TEST(ShellLogic, WelcomeBodyHasItsLengthInBothLanguages) {
  EXPECT_EQ(welcome_body(false).size(), 387u);
  EXPECT_EQ(welcome_body(true).size(), 334u);
  EXPECT_TRUE(welcome_body(true).starts_with("Welcome to Moravel! #welcome\n\n"));
  EXPECT_TRUE(welcome_body(false).ends_with("- [ ] Brancher un autre appareil avec un code\n"));
}

// The pin outweighs the date: "old-pin", modified at 1, comes before "b" at 9. The notes "a", "c"
// and "d" share the time 5 and keep the order they came in.
TEST(ShellLogic, NotesSortPinnedFirstThenNewestAndStable) {
  std::vector<store::Note> notes = {note("a", 5), note("b", 9), note("c", 5), note("old-pin", 1, true), note("d", 5)};
  sort_notes(notes);
  std::vector<std::string> ids;
  for (const auto& n : notes) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"old-pin", "b", "a", "c", "d"}));

  // Many cycles of places, with ties: the same order as a stable sort of copies.
  std::vector<store::Note> many;
  // The remainder by 11 leaves only eleven distinct times for 300 notes, and one note in seven is
  // pinned, so nearly every comparison of neighbours is a tie that an unstable sort could reorder.
  for (int i = 0; i < 300; ++i) many.push_back(note("n" + std::to_string(i), (i * 37) % 11, i % 7 == 3));
  auto want = many;
  // The reference order: when exactly one of the two is pinned it goes first, otherwise the later
  // time does. Equal times compare false both ways, which leaves them to the stability of the
  // sort.
  std::stable_sort(want.begin(), want.end(), [](const store::Note& x, const store::Note& y) {
    return x.pinned != y.pinned ? x.pinned : x.modified > y.modified;
  });
  sort_notes(many);
  EXPECT_TRUE(many == want);
}

// A note's hashtags are those of "{title}\n{body}", also where a tag touches the line break.
TEST(ShellLogic, NoteTagsAreThoseOfTheTitleALineBreakAndTheBody) {
  const std::pair<const char*, const char*> cases[] = {
      {"Plan #Work", "#work and #suivi"},  // a tag ending the title, one starting the body
      {"#", "tag"},                        // a lone '#' before the break
      {"a#b", "#c\n#"},                    // '#' inside a word; a '#' ending the body
      {"titre \xC3", "\x80#x #y"},         // a broken sequence on each side of the break
      {"#été/", "-#x _#y (#z"},            // trailing '/', boundaries before '#'
      {"", "#A #a"},                       // an empty title, one tag in two cases
  };
  std::vector<store::Note> notes;
  std::map<std::string, std::size_t> want;
  for (const auto& [title, body] : cases) {
    store::Note n = note("n" + std::to_string(notes.size()), 1);
    n.title = title;
    n.body = body;
    // The expected counts come from reading the joined text in one piece, so the table has to
    // agree with that reading however it goes through title and body. Each tag returned for a note
    // adds one to its count.
    for (const auto& tag : analysis::hashtags(n.title + "\n" + n.body)) ++want[tag];
    notes.push_back(std::move(n));
  }
  NoteFactsTable table;
  table.rebuild({}, notes, timeutil::Date{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}});
  auto got = table.tag_counts();
  // The order tag_counts gives is not what is checked here; sorting by tag lines it up with the
  // map, which iterates in key order.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<TagCount>(want.begin(), want.end())));
}

// A note counts for its own folder and for each folder above it: "Work/Clients" and "Work" give
// Work 2 and Work/Clients 1. Empty segments vanish, so "/a//b/" is a/b, and a note without folder
// makes no row. Rows follow the byte order of the full path, where '-' sorts before '/': "a-x"
// therefore comes between "a" and its child "a/b".
TEST(ShellLogic, FolderRowsCountEveryPrefixOnce) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<FolderRow> want;
  };
  const Case cases[] = {
      {{"Work/Clients", "Work", ""}, {{"Work", 2}, {"Work/Clients", 1}}},
      {{"a/b/c", "a/b"}, {{"a", 2}, {"a/b", 2}, {"a/b/c", 1}}},
      {{"/a//b/"}, {{"a", 1}, {"a/b", 1}}},
      {{"a/b", "a-x", "a"}, {{"a", 2}, {"a-x", 1}, {"a/b", 1}}},
      {{"", ""}, {}},
  };
  for (const auto& c : cases) {
    std::vector<store::Note> notes;
    for (std::size_t i = 0; i < c.folders.size(); ++i) notes.push_back(note(std::to_string(i), 1, false, c.folders[i]));
    EXPECT_EQ(folder_rows(notes), c.want);
  }
}

using Fields = std::pair<std::string, std::string>;

// The pair is folder, then body. A note created under a filter must match it, so the folder is
// copied, and a hashtag is put in the body after two line breaks, leaving the first line free for
// writing.
TEST(ShellLogic, NewNoteFieldsFollowTheFilter) {
  EXPECT_EQ(new_note_fields(ListFilter::none()), Fields("", ""));
  EXPECT_EQ(new_note_fields(ListFilter::hashtag("idee")), Fields("", "\n\n#idee"));
  EXPECT_EQ(new_note_fields(ListFilter::folder("Work/Clients")), Fields("Work/Clients", ""));
}

// A line break is added only when the text is not empty and does not already end with one, so no
// blank line appears before the new task. The result itself ends without a break.
TEST(ShellLogic, AppendTaskAddsOneOpenLine) {
  EXPECT_EQ(append_task("", "b"), "- [ ] b");
  EXPECT_EQ(append_task("- [ ] a", "b"), "- [ ] a\n- [ ] b");
  EXPECT_EQ(append_task("- [ ] a\n", "b"), "- [ ] a\n- [ ] b");
}

TEST(ShellLogic, TotalsCountWordsOfTitlesAndBodiesAndTaskLines) {
  store::Note a = note("a", 1);
  a.title = "Two words";
  a.body = "- [x] done thing\n- [ ] open\nplain";
  store::Note b = note("b", 1);
  b.body = "one";
  const Totals t = count_totals({a, b});
  EXPECT_EQ(t.tasks_total, 2u);
  EXPECT_EQ(t.tasks_done, 1u);
  // A lower bound only: the titles and bodies hold seven plain words, and whether the task markers
  // add to them is left open.
  EXPECT_GE(t.words, 6u);
  EXPECT_EQ(count_totals({}).words, 0u);
}

TEST(ShellLogic, EasingSettlesExactlyOnTheTargetBothWays) {
  // Up, down, a long way, and already there. From 100 to 105 the first frame moves 0.6 + 0.4 to
  // 101, the second 0.48 + 0.4 to 101.88. The constant part is what ends the run: a percentage
  // alone would keep shrinking the gap without closing it.
  for (auto [from, to] : {std::pair<double, uint64_t>{100, 105}, {105, 100}, {0, 123456}, {7, 7}}) {
    double shown = from;
    bool running = true;
    int frames = 0;
    double last_gap = std::abs(static_cast<double>(to) - shown);
    // The cap turns a step that never settles into a failed check below instead of a test that
    // hangs.
    while (running && frames < 1000) {
      std::tie(shown, running) = ease_step(shown, to);
      const double gap = std::abs(static_cast<double>(to) - shown);
      EXPECT_LE(gap, last_gap);  // never moves away or overshoots
      last_gap = gap;
      ++frames;
    }
    EXPECT_FALSE(running);
    EXPECT_EQ(shown, static_cast<double>(to));
  }
  // One frame closes 12 % of the gap plus 0.4.
  EXPECT_DOUBLE_EQ(ease_step(100, 200).first, 100 + 12 + 0.4);
}

TEST(ShellLogic, CountsAreGroupedByThree) {
  struct Case {
    uint64_t n;
    const char* en;
    const char* fr;
  };
  // French groups with U+202F, a narrow space that does not break, so a count cannot be split over
  // two lines.
  const Case cases[] = {
      {0, "0", "0"}, {999, "999", "999"}, {1000, "1,000", "1\u202F000"}, {1234567, "1,234,567", "1\u202F234\u202F567"}};
  for (const auto& c : cases) {
    EXPECT_EQ(format_count(c.n, true), c.en);
    EXPECT_EQ(format_count(c.n, false), c.fr);
  }
  // The eased value may be fractional or slightly negative; shown_count cuts the fraction instead
  // of rounding, so 1234.9 still reads 1,234 and the next number shows only once it is reached.
  EXPECT_EQ(shown_count(-0.4), 0u);
  EXPECT_EQ(format_count(shown_count(1234.9), true), "1,234");
}

// English takes the singular for 1 only, French for 0 and 1.
TEST(ShellLogic, TheNounAfterACountAgreesWithIt) {
  const struct {
    uint64_t n;
    const char* en;
    const char* fr;
  } cases[] = {{0, "words", "mot"}, {1, "word", "mot"}, {2, "words", "mots"}, {1000, "words", "mots"}};
  for (const auto& c : cases) {
    // The French pair comes first in the arguments, then the English one; the flag chooses the
    // pair, and the count chooses within it.
    EXPECT_EQ(count_noun(c.n, true, "mot", "mots", "word", "words"), c.en) << c.n;
    EXPECT_EQ(count_noun(c.n, false, "mot", "mots", "word", "words"), c.fr) << c.n;
  }
}

// When the two wishes exceed the room, the one asking for less than half keeps its width and the
// other gets the rest: in 300, a sync line of 120 leaves 180 to the toast. If both want more than
// half they split it, the odd pixel going to the toast, as 301 gives 151 and 150. Negative room
// counts as none.
TEST(ShellLogic, TheToastAndTheSyncLineShareTheRoomLeftInTheBar) {
  struct Case {
    const char* name;
    int room, toast, sync;
    std::pair<int, int> given;
  };
  const Case cases[] = {
      {"both fit", 500, 200, 180, {200, 180}},
      {"a short toast keeps its width", 300, 100, 400, {100, 200}},
      {"a short sync line keeps its width", 300, 3000, 120, {180, 120}},
      {"both long: half each", 301, 3000, 400, {151, 150}},
      {"the toast alone", 150, 3000, 0, {150, 0}},
      {"the sync line alone", 150, 0, 400, {0, 150}},
      {"no room", -40, 90, 60, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(share_status_room(c.room, c.toast, c.sync), c.given) << c.name;
}

// The fade is linear, 1 - t / 1.8, so 1.79 s leaves about 0.0056. At 1.8 s the result is empty
// rather than an alpha of 0, which tells the end of the badge from a faint one.
TEST(ShellLogic, GrowthBadgeFadesOverOnePointEightSeconds) {
  EXPECT_DOUBLE_EQ(*badge_alpha(0), 1.0);
  ASSERT_TRUE(badge_alpha(1.79));
  EXPECT_NEAR(*badge_alpha(1.79), 0.0056, 0.001);
  EXPECT_FALSE(badge_alpha(1.8));
}

// The first word of the status picks the sentence. After "ok" come the devices reached, the total
// and the time, then optional "unsent" and "behind" parts, each with a count and a picture id. The
// line stays empty unless both node and vault are set, whatever the status says.
TEST(ShellLogic, SyncStatusLine) {
  struct Case {
    bool node, vault;
    const char* status;
    bool english;
    const char* want;
  };
  // A single picture is named by the first eight characters of its id; with more, only the number
  // is shown and the id is ignored, as in "behind 2 aa". A bare "ok" reads its absent fields as
  // zeros and an empty time, hence the two spaces. An empty status reads like "searching", and
  // error texts are passed on untranslated.
  const Case cases[] = {
      {true, true, "ok 1 2 14:05", false, "Synchro 14:05 · 1/2 appareil(s)"},
      {true, true, "ok 0 3 09:15", true, "Synced 09:15 · 0/3 device(s)"},
      {true, true, "ok", true, "Synced  · 0/0 device(s)"},
      {true, true, "ok 1 1 14:05 unsent 1 3f2a1b2c-0000-4000-8000-000000000000", false,
       "Synchro 14:05 · 1/1 appareil(s) · image 3f2a1b2c trop grande pour l'envoi"},
      {true, true, "ok 2 2 14:05 unsent 3 3f2a1b2c-0000-4000-8000-000000000000", true,
       "Synced 14:05 · 2/2 device(s) · 3 pictures too large to send"},
      {true, true, "ok 1 1 14:05 behind 1 3f2a1b2c-0000-4000-8000-000000000000", false,
       "Synchro 14:05 · 1/1 appareil(s) · image 3f2a1b2c non reçue : trop grande (limite 256 Mio)"},
      {true, true, "ok 1 1 14:05 unsent 1 3f2a1b2c-0000-4000-8000-000000000000 behind 2 aa", true,
       "Synced 14:05 · 1/1 device(s) · picture 3f2a1b2c too large to send · 2 pictures not received: "
       "too large (256 MiB limit)"},
      {true, true, "err pas de synchro configurée", false, "Synchro : pas de synchro configurée"},
      {true, true, "local 01:52 database or disk is full", false,
       "Synchro 01:52 : écriture impossible sur cet appareil (database or disk is full)"},
      {true, true, "local 01:52 database or disk is full", true,
       "Sync 01:52: could not write on this device (database or disk is full)"},
      {true, true, "searching", false, "Synchro : cherche tes appareils…"},
      {true, true, "", true, "Sync: looking for your devices…"},
      {true, false, "ok 1 1 10:00", true, ""},
      {false, true, "ok 1 1 10:00", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sync_status_text(c.node, c.vault, c.status, c.english), c.want) << c.status;
}

TEST(ShellLogic, RailRowsIndentFoldersAndKeepSixtyTags) {
  std::vector<store::Note> notes = {note("1", 1, false, "a/b/c")};
  std::vector<TagCount> tags;
  // Starting at 100 keeps the names three digits long, t100 to t160, and the counts fall from 61
  // to 1, so the tag cut off is also the least used.
  for (int i = 0; i < 61; ++i) tags.push_back({"t" + std::to_string(100 + i), 61 - i});
  auto rows = rail_rows(folder_rows(notes), tags, View::Notes, ListFilter::folder("a/b"), true);
  // A heading and three folders, one for each prefix of a/b/c, then a heading and the sixty tags
  // kept. ASSERT, because the lines below index into the rows.
  ASSERT_EQ(rows.size(), 1 + 3 + 1 + 60u);
  EXPECT_EQ(rows[0].label, "FOLDERS");
  EXPECT_EQ(rows[1].label, "a");
  EXPECT_EQ(rows[2].label, "b");
  EXPECT_EQ(rows[3].label, "c");
  // Each level adds 14 to a base of 10, and the label is only the last segment of the path.
  // Selection needs the exact folder: with a/b filtered, its parent "a" stays unselected.
  EXPECT_EQ(rows[1].indent, 10);
  EXPECT_EQ(rows[2].indent, 24);
  EXPECT_EQ(rows[3].indent, 38);
  EXPECT_FALSE(rows[1].selected);
  EXPECT_TRUE(rows[2].selected);
  // Folder ids count from 0 and leave out the heading, so the row at index 2 is dossier-1.
  EXPECT_EQ(rows[2].id, "dossier-1");
  EXPECT_EQ(rows[4].label, "HASHTAGS");
  EXPECT_EQ(rows.back().value, "t159");  // the 61st tag is left out
  // Headings come only with something to list: no folder and no tag gives no rows at all.
  EXPECT_TRUE(rail_rows({}, {}, View::Notes, ListFilter::none(), false).empty());
  // A folder filter selects nothing outside the Notes screen.
  for (const auto& r : rail_rows(folder_rows(notes), {}, View::Tasks, ListFilter::folder("a"), false))
    EXPECT_FALSE(r.selected);
  EXPECT_EQ(rail_rows(folder_rows(notes), {}, View::Notes, ListFilter::none(), false)[0].label, "DOSSIERS");
}

// The pictures are grouped by note id, and the predicate decides which ids are live: the two of
// "live" count, the three of "trashed" do not. Default-made entries suffice, since only their
// number matters.
TEST(ShellLogic, PhotoCountSkipsPicturesOfNotesNotLive) {
  std::map<std::string, std::vector<store::ImageInfo>> images;
  images["live"].resize(2);
  images["trashed"].resize(3);
  EXPECT_EQ(photo_count(images, [](std::string_view id) { return id == "live"; }), 2u);
}

TEST(ShellLogic, PasteTakesTheFirstUsablePicture) {
  std::map<std::string, std::string> files = {{"/p/PHOTO.JPG", "jpeg-bytes"}, {"/p/b.png", "png-bytes"}};
  // Stands for the disk: a path absent from the map behaves like a file that cannot be read.
  auto read = [&](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  using K = ClipEntry::Kind;
  struct Case {
    const char* name;
    std::vector<ClipEntry> entries;
    std::optional<std::string> want;
  };
  // Entries are tried in order, and in a file list the first path with a picture extension is the
  // only one read. When that read fails the whole entry is given up: /p/b.png is readable, yet the
  // answer is "next", from the following entry.
  const Case cases[] = {
      {"text only", {{K::Text, "", {}}}, std::nullopt},
      {"picture after text", {{K::Text, "", {}}, {K::Picture, "raw", {}}}, "raw"},
      {"heic skipped, upper-case jpg taken", {{K::Files, "", {"/p/photo.HEIC", "/p/PHOTO.JPG"}}}, "jpeg-bytes"},
      {"unreadable file gives nothing from its entry",
       {{K::Files, "", {"/p/missing.png", "/p/b.png"}}, {K::Picture, "next", {}}},
       "next"},
      {"no picture file", {{K::Files, "", {"/p/readme.txt"}}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(paste_bytes(c.entries, read), c.want) << c.name;
  EXPECT_TRUE(picture_path("x.webp"));
  // The extension is compared without regard to case and belongs to the last component only, so a
  // folder called a.png does not make the file x a picture.
  EXPECT_TRUE(picture_path("/a.b/x.Jpeg"));
  EXPECT_FALSE(picture_path("/a.png/x"));
}

TEST(ShellLogic, ScreenNamesAndIds) {
  EXPECT_EQ(view_name(View::Timeline), "Timeline");
  EXPECT_EQ(view_name(View::Settings), "Settings");
  EXPECT_EQ(view_id(View::Trash), "corbeille");
}

// Each case shows an overlay with the one just beneath it, which together fix the whole order:
// toast text, scribble, photo, drawer, panel. Designated initialisers have to follow the
// declaration order of the fields, so a new case must list them in that order too.
TEST(ShellLogic, EscapeClosesTheTopmostOverlay) {
  const struct {
    OverlaysShown shown;
    Overlay want;
  } cases[] = {
      {{}, Overlay::None},
      {{.panel = true}, Overlay::Panel},
      {{.drawer = true, .panel = true}, Overlay::Drawer},
      {{.photo = true, .drawer = true}, Overlay::Photo},
      {{.scribble = true, .photo = true, .panel = true}, Overlay::Scribble},
      {{.toast_text = true, .scribble = true}, Overlay::ToastText},
  };
  for (const auto& c : cases) EXPECT_EQ(topmost_overlay(c.shown), c.want);
}

TEST(ShellLogic, VisibleRowsMeetTheBandAroundTheView) {
  // Ten rows of 100 px (a list 1,000 px long), and two rows taller than the window.
  std::vector<int> ten(11);
  // Ten rows need eleven offsets: entry i is the top of row i, and the last one, 1000, is the
  // bottom of the list.
  for (int i = 0; i <= 10; ++i) ten[static_cast<std::size_t>(i)] = 100 * i;
  // An empty vector and a lone closing offset both mean no rows; reading a row count as size minus
  // one would wrap around for the first.
  const std::vector<int> tall{0, 2000, 4000}, none{}, no_row{0};
  const struct {
    const char* name;
    // A reference, so the vectors declared above must outlive the cases.
    const std::vector<int>& tops;
    int scroll, height, overdraw;
    RowRange want;
  } cases[] = {
      {"no offsets", none, 0, 300, 50, {0, 0}},
      {"no rows", no_row, 0, 300, 50, {0, 0}},
      {"at the top", ten, 0, 300, 50, {0, 4}},
      {"in the middle", ten, 400, 300, 50, {3, 8}},
      {"band ends on row edges", ten, 450, 300, 50, {4, 9}},  // row 3 ends at 400, row 8 starts at 800
      {"at the end", ten, 700, 300, 50, {6, 10}},
      {"past the end", ten, 2000, 300, 50, {10, 10}},
      {"overdraw past both ends", ten, 400, 300, 5000, {0, 10}},
      {"inside a tall row", tall, 2500, 300, 50, {1, 2}},
      {"across two tall rows", tall, 1900, 300, 50, {0, 2}},
  };
  // The range is half-open, first row to one past the last. At scroll 400 the band runs from 350
  // to 750, which meets rows 3 to 7 and gives {3, 8}. A row ending exactly at the band's top is
  // out, while one starting exactly at its bottom is in, hence {4, 9} for 400 to 800. Past the
  // end, both bounds equal the row count and nothing is built.
  for (const auto& c : cases) EXPECT_EQ(visible_rows(c.tops, c.scroll, c.height, c.overdraw), c.want) << c.name;
}

}  // namespace
