// The Notes screen's decisions without widgets: filter and search, the id hash, the due count,
// row texts and the editor header's labels.
#include <gtest/gtest.h>

#include <ctime>

#include "store/i18n.hpp"
#include "store/redact.hpp"
#include "store/secrets.hpp"
#include "testenv.hpp"
#include "base/text.hpp"
#include "ui/notes/logic.hpp"

namespace {

using namespace ui::ground;
using namespace ui::notes;
using namespace std::chrono;

store::Note note(std::string title, std::string body, std::string folder = "") {
  store::Note n;
  n.id = title + "|" + folder;
  n.title = std::move(title);
  n.body = std::move(body);
  n.folder = std::move(folder);
  return n;
}

std::vector<std::string> titles(const std::vector<const store::Note*>& v) {
  std::vector<std::string> out;
  for (const auto* n : v) out.push_back(n->title);
  return out;
}

timeutil::LocalTime at(int y, unsigned m, unsigned d, int hh, int mm) {
  return timeutil::LocalTime{timeutil::Date{year{y}, month{m}, day{d}}, hh, mm, 0};
}

TEST(NotesList, FilterAndSearchKeepTheListOrder) {
  std::vector<store::Note> notes = {
      note("Projet maison", "budget #projet"), note("Tag in title #projet", "no tag here"),
      note("Autre", "#projet2 seulement"),     note("Été", "plage", "A"),
      note("Sous-dossier", "texte", "A/B"),    note("Voisin", "texte", "AB"),
      note("Accents", "un été chaud"),         note("Mots", "deux mots côte à côte"),
  };
  struct Case {
    const char* name;
    ListFilter filter;
    std::string raw_query;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"hashtag in title or body, not a longer tag",
       ListFilter::hashtag("projet"),
       "",
       {"Projet maison", "Tag in title #projet"}},
      {"folder and its subfolders, not a sibling prefix", ListFilter::folder("A"), "", {"Été", "Sous-dossier"}},
      {"capitals with accents find lower case", ListFilter::none(), "  ÉTÉ ", {"Été", "Accents"}},
      {"no accent folding", ListFilter::none(), "ete", {}},
      {"inner spaces stay", ListFilter::none(), "mots côte", {"Mots"}},
      {"words apart do not match", ListFilter::none(), "deux côte", {}},
      {"blank query keeps every note", ListFilter::folder("A"), " \t ", {"Été", "Sous-dossier"}},
      {"folder is not searched", ListFilter::none(), "ab", {}},
      {"filter and query together", ListFilter::folder("A"), "sous", {"Sous-dossier"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(collect_visible_notes(notes, c.filter, search_query(c.raw_query))), c.want);
  }
}

TEST(NotesList, IdHashIsSipHash13OfLengthAndTerminatedIds) {
  // Reference values from an independent SipHash-1-3 with zero keys.
  EXPECT_EQ(siphash13("a"), 4644417185603328019ULL);
  EXPECT_EQ(siphash13("abcdefgh"), 4574395652268504554ULL);
  EXPECT_EQ(siphash13("hello world, this is moravel"), 12334434062546549576ULL);
  EXPECT_EQ(ids_hash({}), 13646096770106105413ULL);
  EXPECT_EQ(ids_hash({"3f2b0c1e-aaaa-4bbb-8ccc-000000000001", "note-deux"}), 1579243837913724766ULL);
  // The terminator keeps ["ab", "c"] and ["a", "bc"] apart.
  EXPECT_NE(ids_hash({"ab", "c"}), ids_hash({"a", "bc"}));
}

TEST(NotesList, HeaderLabelFollowsTheFilter) {
  i18n::set_language("fr");
  EXPECT_EQ(list_header(ListFilter::none()), "Toutes les notes");
  EXPECT_EQ(list_header(ListFilter::hashtag("idee")), "#idee");
  EXPECT_EQ(list_header(ListFilter::folder("Travail/Clients")), "Travail/Clients");
  i18n::set_language("en");
  EXPECT_EQ(list_header(ListFilter::none()), "All notes");
}

TEST(NotesList, DueCountTakesOpenItemsDueTodayOrEarlier) {
  timeutil::Date today{year{2025}, month{3}, day{10}};
  auto item = [](std::optional<std::string> due, bool done) {
    remember::DueItem i;
    i.due = std::move(due);
    i.done = done;
    return i;
  };
  std::vector<remember::DueItem> items = {
      item("2025-03-09", false),        // yesterday: counted
      item("2025-03-10T08:30", false),  // today with a time: counted
      item("2025-03-11", false),        // tomorrow
      item("2025-03-01", true),         // done
      item(std::nullopt, false),        // no date
      item("bientôt", false),           // unreadable
  };
  EXPECT_EQ(due_count(items, today), 2u);
}

TEST(NoteRow, PreviewCollapsesWhiteSpaceAndCutsAtNinetyCharacters) {
  EXPECT_EQ(row_preview(note("t", "\n  \t\nun\tdeux\n\ntrois  quatre\u00a0cinq")), "un deux trois quatre cinq");
  EXPECT_EQ(row_preview(note("t", "\n \n\t\n")), "");
  std::string body;
  for (int i = 0; i < 40; ++i) body += "é😀 ";  // 3 characters a group, 120 in all
  std::string preview = row_preview(note("t", body));
  EXPECT_EQ(text::char_count(preview), 90u);
  EXPECT_TRUE(body.starts_with(preview));
}

TEST(NoteRow, PreviewOfALongBodyIsThatOfTheWholeBody) {
  // The preview read from the whole body, masked whole: a long body's, read from its first lines
  // only, is the same.
  auto whole = [](const store::Note& n) {
    std::string joined;
    std::size_t chars = 0;
    const std::string masked = store::redact(n);
    for (std::string_view word : collect_words(masked)) {
      if (chars >= 90) break;
      if (!joined.empty()) {
        joined += ' ';
        if (++chars >= 90) break;
      }
      std::string_view part = text::take_chars(word, 90 - chars);
      joined += part;
      chars += text::char_count(part);
    }
    return joined;
  };
  const std::string secret = "Zq8!vR2#pL6x";
  std::string lines, secret_lines, words_and_secrets;
  for (int i = 0; i < 20000; ++i) lines += "ligne " + std::to_string(i) + " du journal\n";
  for (int i = 0; i < 20000; ++i) secret_lines += "ligne " + std::to_string(i) + " mot de passe : " + secret + "\n";
  while (words_and_secrets.size() < 300000) words_and_secrets += "mot " + secret + " texte ";
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"many lines", lines},
      {"blank lines first", std::string(9000, '\n') + "mot de passe :\n" + secret + " et la suite\n" + lines},
      {"spaces first", std::string(20000, ' ') + "compte alice\nmot de passe : " + secret + "\n" + lines},
      {"one long line", std::string(300000, 'a') + " " + secret},
      {"short words on one line",
       [] {
         std::string s;
         for (int i = 0; i < 50000; ++i) s += "a ";
         return s;
       }()},
      {"a password on every line", secret_lines},
      {"words and passwords on one line", words_and_secrets},
      {"a line of spaces first", std::string(200000, ' ') + "\n" + secret_lines},
      {"a long first line", std::string(100000, 'x') + " fin\n" + secret_lines},
  };
  for (const auto& c : cases) {
    store::Note n = note("t", c.body);
    n.secrets.yes.push_back(secrets::fingerprint(secret));
    EXPECT_EQ(row_preview(n), whole(n)) << c.what;
    EXPECT_EQ(row_preview(n).find("Zq8"), std::string::npos) << c.what;
  }
}

TEST(NoteRow, PreviewMasksConfirmedPasswordsOnly) {
  std::string secret = "Zq8!vR2#pL6x";
  std::string filler(70, 'a');  // the password starts at character 86
  store::Note n = note("t", filler + " mot de passe : " + secret + "\nautre : Hj4$kd9@Wq1z");
  n.secrets.yes.push_back(secrets::fingerprint(secret));
  std::string preview = row_preview(n);
  EXPECT_EQ(preview.find("Zq8"), std::string::npos) << preview;
  EXPECT_NE(preview.find("\u2022"), std::string::npos) << preview;
  // The same text without the mark shows as typed.
  n.secrets.yes.clear();
  EXPECT_NE(row_preview(n).find("Zq8"), std::string::npos);
  // In the user info of a link.
  store::Note link = note("t", "dépôt https://bob:Zq9!xT42@exemple.fr/x");
  link.secrets.yes.push_back(secrets::fingerprint("Zq9!xT42"));
  EXPECT_EQ(row_preview(link), "dépôt https://bob:••••••••@exemple.fr/x");
}

TEST(NoteRow, TitleFallsBackToNewNote) {
  i18n::set_language("fr");
  EXPECT_EQ(row_title(note("  ", " \n ")), "Nouvelle note");
  EXPECT_EQ(row_title(note("", "\nPremière ligne\nsuite")), "Première ligne");
  i18n::set_language("en");
  EXPECT_EQ(row_title(note("", "")), "New note");
}

TEST(NoteRow, TaskCountAndThirdLine) {
  EXPECT_EQ(task_count("- [ ] a\ntext\n- [x] b\n* [X] c\n"), (TaskCount{2, 3}));
  EXPECT_EQ(task_count_text(task_count("- [ ] a\n- [ ] b")), "0/2");
  EXPECT_EQ(task_count("no task"), (TaskCount{0, 0}));
}

TEST(NoteRow, TimeOrDate) {
  timeutil::Date today{year{2025}, month{3}, day{10}};
  struct Case {
    timeutil::LocalTime t;
    const char* en;
    const char* fr;
  };
  Case cases[] = {
      {at(2025, 3, 10, 9, 5), "09:05", "09:05"},      {at(2025, 3, 9, 23, 59), "Mar 9", "9 mars"},
      {at(2019, 12, 25, 12, 0), "Dec 25", "25 déc."}, {at(2031, 12, 25, 12, 0), "Dec 25", "25 déc."},
      {at(2025, 5, 1, 8, 0), "May 1", "1 mai"},       {at(2025, 2, 3, 8, 0), "Feb 3", "3 févr."},
      {at(2025, 7, 14, 8, 0), "Jul 14", "14 juil."},  {at(2025, 11, 10, 8, 0), "Nov 10", "10 nov."},
      {at(2025, 4, 2, 8, 0), "Apr 2", "2 avr."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row_time_text(c.t, today, true), c.en);
    EXPECT_EQ(row_time_text(c.t, today, false), c.fr);
  }
}

TEST(NoteRow, OutOfRangeInstantsShowAs1970) {
  testenv::ScopedEnv tz("TZ", "UTC");
  tzset();
  timeutil::Date today{year{2025}, month{3}, day{10}};
  EXPECT_EQ(row_time_label(INT64_MAX, today, true), "Jan 1");
  EXPECT_EQ(row_time_label(INT64_MIN, today, false), "1 janv.");
  EXPECT_EQ(change_label(INT64_MAX, today, true), "edited Jan 1 1970 00:00");
  // 2025-03-10 09:05 UTC.
  EXPECT_EQ(row_time_label(1741597500000, today, true), "09:05");
}

TEST(EditorHeader, FolderLabel) {
  EXPECT_EQ(folder_label("", false), "Aucun dossier");
  EXPECT_EQ(folder_label("", true), "No folder");
  EXPECT_EQ(folder_label("a", false), "a");
  EXPECT_EQ(folder_label("a/b", false), "a/b");
  EXPECT_EQ(folder_label("a/b/c", false), "…/b/c");
  EXPECT_EQ(folder_label("a/b/c/d", true), "…/c/d");
}

TEST(EditorHeader, ChangeLabelShowsTheYearOnlyWhenItDiffers) {
  EXPECT_EQ(change_text(at(2025, 3, 5, 14, 3), 2025, true), "edited Mar 5 14:03");
  EXPECT_EQ(change_text(at(2025, 3, 5, 14, 3), 2025, false), "modifiée 5 mars 14:03");
  EXPECT_EQ(change_text(at(2024, 12, 12, 9, 15), 2025, true), "edited Dec 12 2024 09:15");
  EXPECT_EQ(change_text(at(2024, 12, 12, 9, 15), 2025, false), "modifiée 12 déc. 2024 09:15");
  EXPECT_EQ(change_text(at(2025, 5, 1, 0, 0), 2025, true), "edited May 1 00:00");
  EXPECT_EQ(change_text(at(2025, 2, 1, 0, 0), 2025, false), "modifiée 1 févr. 00:00");
}

TEST(CollectWords, SplitsOnUnicodeWhiteSpace) {
  std::string s = "\u2003a\u00a0b  c\td\n";
  auto words = collect_words(s);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], "a");
  EXPECT_EQ(words[3], "d");
  EXPECT_GE(words[0].data(), s.data());  // slices of the text, no copies
  EXPECT_LT(words[0].data(), s.data() + s.size());
  EXPECT_TRUE(collect_words(" \n\t").empty());
}

}  // namespace
