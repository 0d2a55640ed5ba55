// Exports as other applications write them (Evernote 10, Simplenote's zip, a Takeout of Keep, a
// Standard Notes backup, files that are no text), large Evernote files read as a stream, and
// re-imports that meet notes changed here since the last import.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <map>
#include <random>

#include "import/import.hpp"
#include "import/support.hpp"
#include "mcp_child.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace fs = std::filesystem;
using import::ImportReport;
using import_test::Counts;
using import_test::counts;

// Named, not anonymous: the import tests share compilation units.
namespace exports_test {

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  return import_test::zip_of(entries, ZIP_FL_ENC_UTF_8);
}

const std::string EXPORT_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
    "<en-export export-date=\"20240301T100000Z\" application=\"Evernote\" version=\"10.80.1\">\n";

// One note as Evernote 10 writes it: checklist styles, items in blocks, a table, a picture, and
// two tasks with titles and dates of their own after the content.
const std::string EVERNOTE_10 =
    EXPORT_HEAD +
    "<note><title>Testnote-Title</title><created>20240110T080000Z</created><updated>20240111T090000Z</updated>"
    "<note-attributes><author>x</author></note-attributes>"
    "<content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>Intro</div>"
    "<ul style=\"--en-todo:true;\"><li style=\"--en-checked:true;\"><div>Lait</div></li>"
    "<li style=\"--en-checked:false;\"><div>Pain</div></li></ul><ul><li><div>un</div></li><li><div>deux</div></li></ul>"
    "<table><tbody><tr><td><div>A1</div></td><td><div>B1</div></td></tr></tbody></table>"
    "<en-media type=\"image/png\" hash=\"00\"/></en-note>]]></content>\n"
    "<resource><data encoding=\"base64\">iVBORw0KGgo=</data><mime>image/png</mime></resource>\n"
    "<task><title>Task 1</title><created>20240305T100000Z</created><updated>20240305T100000Z</updated>"
    "<taskStatus>open</taskStatus><inNote>true</inNote></task>\n"
    "<task><title>Task 2</title><created>20240306T100000Z</created><taskStatus>completed</taskStatus></task>\n"
    "</note>\n</en-export>\n";

const std::string SIMPLENOTE_JSON =
    R"({"activeNotes":[{"id":"a","content":"Note A\r\nligne\r\nautre","creationDate":"2024-01-01T10:00:00.000Z",)"
    R"("lastModified":"2024-02-01T10:00:00.000Z"},{"id":"b","content":"Note B\r\nb"}],)"
    R"("trashedNotes":[{"id":"t","content":"Jetée\r\nx"}]})";

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written under the case's folder
  std::string path;                                         // imported, relative to that folder
  Counts expected;
  std::map<std::string, std::string> notes;  // title to body
  std::vector<std::string> messages;
  bool stopped = false;  // an entry was not read: the command exits 1
  std::optional<std::pair<int64_t, int64_t>> dates = std::nullopt;  // created, modified of the one note
};

std::vector<Case> cases() {
  std::string random(4096, '\0');
  std::mt19937 gen(7);
  for (auto& c : random) c = static_cast<char>(0x80 + gen() % 0x80);
  std::string tar(1024, '\0');
  tar.replace(0, 16, "resources/abc.md");
  tar.replace(512, 5, "Hello");
  return {
      {"an Evernote 10 note with tasks",
       {{"Carnet.enex", EVERNOTE_10}},
       "Carnet.enex",
       {1, 0, 0},
       {{"Testnote-Title",
         "Intro\n- [x] Lait\n- [ ] Pain\n- un\n- deux\nA1\tB1\n\n- [ ] Task 1\n- [x] Task 2"}},
       {"Carnet.enex: 1 attached file left out (pictures and documents are not imported), in 1 note: "
        "\"Testnote-Title\" (1)"},
       false,
       std::pair<int64_t, int64_t>{1704873600000, 1704963600000}},
      {"Simplenote's export zip, its .txt copies and its trash",
       {{"notes.zip", zip_of({{"source/notes.json", SIMPLENOTE_JSON},
                              {"Note A.txt", "Note A\r\nligne\r\nautre"},
                              {"Note B.txt", "Note B\r\nb"},
                              {"trash/Jetée.txt", "Jetée\r\nx"}})}},
       "notes.zip",
       {2, 0, 1},
       {{"Note A", "ligne\nautre"}, {"Note B", "b"}}},
      {"a Takeout of Keep with its labels and HTML twins",
       {{"Takeout/Keep/Labels.txt", "Travail\nMaison\n"},
        {"Takeout/Keep/Courses.json",
         R"({"title":"Courses","textContent":"lait\r\noeufs","userEditedTimestampUsec":1700000000000000,)"
         R"("labels":[{"name":"Maison"}]})"},
        {"Takeout/Keep/Courses.html", "<html><body>lait</body></html>"},
        {"Takeout/Mes notes/Labels.txt", "a note of the same name elsewhere"}},
       "Takeout",
       {2, 0, 0},
       {{"Courses", "lait\noeufs\n\n#maison"}, {"Labels", "a note of the same name elsewhere"}}},
      {"a tar archive given by path",
       {{"export.jex", tar}},
       "export.jex",
       {0, 0, 0},
       {},
       {"export.jex: not a text file (it holds NUL bytes): not imported"},
       true},
      {"bytes that are not text beside Latin-1 text",
       {{"blob.md", random}, {"latin.txt", "caf\xe9 cr\xe8me"}},
       "",
       {1, 0, 0},
       {{"latin", "caf\uFFFD cr\uFFFDme"}},
       {"blob.md: not a text file (mostly bytes that are not UTF-8 text): not imported"},
       true},
      {"a Standard Notes note saved at the 1970 epoch",
       {{"backup.txt",
         R"({"items":[{"uuid":"u","content_type":"Note","created_at":"2021-05-01T10:00:00.000Z",)"
         R"("updated_at":"1970-01-01T00:00:00.000Z","content":{"title":"Époque","text":"a\r\nb"}}]})"}},
       "backup.txt",
       {1, 0, 0},
       {{"Époque", "a\nb"}},
       {},
       false,
       std::pair<int64_t, int64_t>{1619863200000, 1619863200000}},
      {"a zip entry whose name climbs out of the folder",
       {{"climb.zip", zip_of({{"ok.md", "bon"}, {"../x.md", "dehors"}, {"../photo.png", "png"}})}},
       "climb.zip",
       {1, 0, 0},
       {{"ok", "bon"}},
       {"../x.md: its name leads out of the folder of climb.zip: not imported"},
       true},
  };
}

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(sandbox.data());
    ASSERT_TRUE(s) << s.error().full();
    store.emplace(std::move(*s));
  }
  std::map<std::string, std::string> notes() {
    std::map<std::string, std::string> out;
    auto all = store->notes();
    for (const auto& n : *all) {
      EXPECT_LE(n.created, n.modified) << n.title;
      out[n.title] = n.body;
    }
    return out;
  }
  testenv::Sandbox sandbox;
  std::optional<store::Store> store;
};

}  // namespace exports_test

using exports_test::Exports;

TEST_F(Exports, AsTheirApplicationsWriteThem) {
  using exports_test::cases;
  int k = 0;
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // Each case in a store of its own.
    store.reset();
    auto s = store::Store::open(sandbox.root() / fmt::format("data{}", k));
    ASSERT_TRUE(s);
    store.emplace(std::move(*s));
    const fs::path dir = sandbox.root() / fmt::format("case{}", k++);
    fs::create_directories(dir);
    for (const auto& [name, bytes] : c.files) testenv::write_file(dir / name, bytes);
    auto r = import::import_path(*store, dir / c.path);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(counts(*r), c.expected);
    EXPECT_EQ(notes(), c.notes);
    EXPECT_EQ(r->messages, c.messages);
    EXPECT_EQ(!r->stopped.empty(), c.stopped);
    if (c.dates) {
      auto all = *store->notes();
      ASSERT_EQ(all.size(), 1u);
      EXPECT_EQ(std::pair(all[0].created, all[0].modified), *c.dates);
    }
  }
}

TEST_F(Exports, SpecialFilesNamedAsNotesAreNamedInTheReport) {
  const fs::path dir = sandbox.root() / "dossier";
  testenv::write_file(dir / "a.md", "a");
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);  // not a note's name: passed over
  auto r = import::import_path(*store, dir);
  ASSERT_TRUE(r);
  EXPECT_EQ(counts(*r), (Counts{1, 0, 0}));
  EXPECT_EQ(r->messages, std::vector<std::string>{"pipe.md: not a regular file (a pipe, socket or device): not imported"});
  EXPECT_EQ(r->stopped.size(), 1u);
}

// An Evernote file on disk is read a piece at a time, whatever its size; one in a zip archive is
// unpacked whole and bound by the limit.
TEST_F(Exports, EvernoteFilesAreStreamedFromDisk) {
  constexpr std::size_t PIECE = std::size_t{1} << 20;  // how much the reader takes at a time
  // Characters cut in two by the end of a piece: a two-byte UTF-8 one, a UTF-16 surrogate pair.
  std::string utf8 = exports_test::EXPORT_HEAD + "<note><note-attributes><author>";
  const std::string title_start = "</author></note-attributes><title>";
  utf8 += std::string(PIECE - 1 - utf8.size() - title_start.size(), 'A') + title_start;
  utf8 += "\u00e9t\u00e9</title><content>x</content></note></en-export>";
  std::u16string wide =
      u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><en-export><note><note-attributes><author>";
  const std::u16string wide_title = u"</author></note-attributes><title>";
  wide += std::u16string(PIECE / 2 - 1 - wide.size() - wide_title.size(), u'A') + wide_title;
  wide += u"a\U0001F600b</title><content>x</content></note></en-export>";
  std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);  // little-endian
  testenv::write_file(sandbox.root() / "utf8.enex", utf8);
  testenv::write_file(sandbox.root() / "utf16.enex", utf16);
  testenv::write_file(sandbox.root() / "zipped.zip", exports_test::zip_of({{"inner.enex", utf8}, {"small.md", "petit"}}));

  import::Limits small;
  small.note_file = 4096;
  for (const char* name : {"utf8.enex", "utf16.enex"}) {
    auto r = import::import_path(*store, sandbox.root() / name, small);
    ASSERT_TRUE(r) << name << ": " << r.error().full();
    EXPECT_EQ(counts(*r), (Counts{1, 0, 0})) << name;
    EXPECT_TRUE(r->messages.empty()) << r->messages[0];
  }
  EXPECT_EQ(notes(), (std::map<std::string, std::string>{{"\u00e9t\u00e9", "x"}, {"a\U0001F600b", "x"}}));

  auto zipped = import::import_path(*store, sandbox.root() / "zipped.zip", small);
  ASSERT_TRUE(zipped);
  EXPECT_EQ(counts(*zipped), (Counts{1, 0, 0}));
  EXPECT_EQ(zipped->messages, std::vector<std::string>{fmt::format(
                                  "inner.enex: too large to import ({} bytes unpacked, at most 4096) (in zipped.zip)",
                                  utf8.size())});
}

// What the user wrote here since the last import survives every later import of the same source.
TEST_F(Exports, AReimportKeepsTheEditsMadeHere) {
  const fs::path src = sandbox.root() / "notes";
  const std::string three = "ligne 1\nligne 2\nligne 3";
  for (const char* n : {"a", "b", "c", "d", "e"}) testenv::write_file(src / (std::string(n) + ".md"), three);
  ASSERT_EQ(counts(*import::import_path(*store, src)), (Counts{5, 0, 0}));
  auto note = [&](const char* n) { return **store->note_by_source(fmt::format("md:{}.md", n)); };

  // a edited here through the store, b through the MCP server, d trashed, e edited here.
  store::Note a = note("a");
  a.body = "ligne 1 (ici)\nligne 2\nligne 3";
  ASSERT_TRUE(store->save_note(a));
  auto edited = testenv::mcp_tool("modifier_note", {{"id", note("b").id}, {"corps", "ligne 1\nligne 2 (mcp)\nligne 3"}});
  EXPECT_EQ(edited["ok"], true) << edited.dump();
  ASSERT_TRUE(store->delete_note(note("d").id));
  store::Note e = note("e");
  e.body = "ligne 1\nligne 2\nligne 3 (ici)";
  ASSERT_TRUE(store->save_note(e));

  // The same source again: nothing written, whatever was done here.
  const std::string rev = store->meta("rev").value_or("");
  auto same = import::import_path(*store, src);
  EXPECT_EQ(counts(*same), (Counts{0, 0, 5}));
  EXPECT_TRUE(same->messages.empty());
  EXPECT_EQ(store->meta("rev").value_or(""), rev);
  EXPECT_EQ(note("a").body, "ligne 1 (ici)\nligne 2\nligne 3");
  EXPECT_EQ(note("b").body, "ligne 1\nligne 2 (mcp)\nligne 3");
  EXPECT_TRUE(note("d").deleted);
  EXPECT_EQ(note("e").body, "ligne 1\nligne 2\nligne 3 (ici)");

  // e as an older version imported it, with no record of the import.
  auto db = testenv::raw_db(sandbox.data());
  ASSERT_TRUE(db.exec(fmt::format("DELETE FROM import_bases WHERE note_id = '{}'", note("e").id)));

  // A changed source: merged where the changes touch other lines, both kept where they touch the
  // same line; a note changed at the source only is updated, and comes back from the trash.
  testenv::write_file(src / "a.md", "ligne 1\nligne 2\nligne 3 (source)");
  testenv::write_file(src / "b.md", "ligne 1\nligne 2 (source)\nligne 3");
  testenv::write_file(src / "c.md", "ligne 1\nligne 2\nligne 3 (source)");
  testenv::write_file(src / "d.md", "ligne 1 (source)\nligne 2\nligne 3");
  testenv::write_file(src / "e.md", "ligne 1 (source)\nligne 2\nligne 3");
  auto changed = import::import_path(*store, src);
  EXPECT_EQ(counts(*changed), (Counts{0, 4, 1}));
  EXPECT_EQ(note("a").body, "ligne 1 (ici)\nligne 2\nligne 3 (source)");
  EXPECT_EQ(note("b").body, "ligne 1\nligne 2 (mcp)\nligne 2 (source)\nligne 3");
  EXPECT_EQ(note("c").body, "ligne 1\nligne 2\nligne 3 (source)");
  EXPECT_FALSE(note("d").deleted);
  EXPECT_EQ(note("d").body, "ligne 1 (source)\nligne 2\nligne 3");
  // Without a record of its import, a note that differs is taken as changed here and kept.
  EXPECT_EQ(note("e").body, "ligne 1\nligne 2\nligne 3 (ici)");
  ASSERT_EQ(changed->messages.size(), 2u);
  EXPECT_EQ(changed->messages[0],
            "md:a.md \"a\": changed here and at the source since the last import: the source's changes are merged "
            "into yours");
  EXPECT_TRUE(changed->messages[1].starts_with("md:b.md \"b\": changed here and at the source since the last "
                                               "import: both versions are kept"))
      << changed->messages[1];
  EXPECT_TRUE(changed->stopped.empty());

  // The merged texts are what the source was merged from: the same source again writes nothing,
  // and the user's edits, here or through MCP, stay.
  auto again = import::import_path(*store, src);
  EXPECT_EQ(counts(*again), (Counts{0, 0, 5}));
  EXPECT_EQ(note("b").body, "ligne 1\nligne 2 (mcp)\nligne 2 (source)\nligne 3");
  // From now on the older note follows its source too.
  testenv::write_file(src / "e.md", "ligne 1 (source)\nligne 2 (encore)\nligne 3");
  EXPECT_EQ(counts(*import::import_path(*store, src)), (Counts{0, 1, 4}));
  EXPECT_EQ(note("e").body, "ligne 1\nligne 2 (encore)\nligne 3 (ici)");
}

// A folder that cannot be read is named and fails the command; the rest is imported. Run as a
// user other than root, whom no folder mode stops.
TEST(ExportsCommand, AnUnreadableFolderIsNamed) {
  testenv::Sandbox sandbox;
  const fs::path src = sandbox.root() / "notes";
  testenv::write_file(src / "a.md", "a");
  testenv::write_file(src / "locked" / "b.md", "b");
  testenv::write_file(src / ".cache" / "c.md", "hidden, like all in it");
  fs::create_directories(sandbox.root() / "data");
  std::vector<std::string> as_user;
  if (::geteuid() == 0) {
    if (testenv::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"}).status != 0)
      GTEST_SKIP() << "running as root without setpriv";
    as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    fs::permissions(sandbox.root(), fs::perms::all);
    fs::permissions(src, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(sandbox.root() / "data", fs::perms::all);
  }
  fs::permissions(src / "locked", fs::perms::none);
  fs::permissions(src / ".cache", fs::perms::none);
  std::vector<std::string> argv = as_user;
  argv.insert(argv.end(), {testenv::moravel_exe(), "import", src.string()});
  auto r = testenv::run(argv, "",
                        {{"MORAVEL_DATA", (sandbox.root() / "data" / "store").string()},
                         {"HOME", (sandbox.root() / "data").string()}});
  fs::permissions(src / "locked", fs::perms::owner_all);
  fs::permissions(src / ".cache", fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, src.string() + ": [\"Markdown\"] — 1 créées, 0 mises à jour, 0 ignorées\n");
  EXPECT_EQ(r.err, "  locked: folder not read: Permission denied (os error 13)\n");
}
