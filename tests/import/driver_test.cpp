// The import driver: folders, zip archives and single files, what is passed over, failures,
// and the import and export command words run as real child processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include "import/export.hpp"
#include "import/import.hpp"
#include "import/support.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"
#include "testenv.hpp"
#include "base/timeutil.hpp"

namespace fs = std::filesystem;
using import::ImportReport;

namespace {

// Tests fill this by position, so the order of the fields matters: {"e/link.md", "/etc/passwd",
// true} is a symbolic link, and {"c.md", "cccc", false, false, true} is an encrypted entry.
struct ZipItem {
  std::string name;
  std::string bytes;
  // For a link, `bytes` holds the path it points to, which is how Unix zip tools store one.
  bool symlink = false;
  bool stored = false;
  bool encrypted = false;
};

// Builds the archive in memory through libzip and hands both handles to finish_zip(), whose result
// is the archive's bytes. A name ending in "/" becomes a directory entry and its `bytes` are not
// used. Names must not be empty, since back() is called on them.
std::string make_zip(const std::vector<ZipItem>& items) {
  zip_error_t err;
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  // Closing the archive releases libzip's reference to the source. This extra one keeps the buffer
  // alive so that the finished bytes can still be read from it.
  zip_source_keep(buf);
  zip_t* za = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  for (const auto& it : items) {
    zip_int64_t idx;
    if (it.name.back() == '/') {
      idx = zip_dir_add(za, it.name.c_str(), 0);
    } else {
      // The 0 tells libzip not to free the bytes. It does not copy them either and reads them when
      // the archive is closed, so `items` has to stay alive until finish_zip() is done.
      zip_source_t* s = zip_source_buffer_create(it.bytes.data(), it.bytes.size(), 0, &err);
      idx = zip_file_add(za, it.name.c_str(), s, ZIP_FL_OVERWRITE);
    }
    if (it.stored) zip_set_file_compression(za, idx, ZIP_CM_STORE, 0);
    // Zip keeps a Unix file mode in the upper 16 bits of the external attributes, hence the shift.
    // The file type in that mode is what marks the entry as a link.
    if (it.symlink) zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    if (it.encrypted) zip_file_set_encryption(za, idx, ZIP_EM_AES_256, "mot de passe");
  }
  return import_test::finish_zip(za, buf);
}

using import_test::Counts;
using import_test::counts;

// The zip with the sizes of the entry `name` (local header and central directory) rewritten to
// `size`: an archive that lies about how much its entry unpacks to.
std::string declare_size(std::string zip, const std::string& name, uint32_t size) {
  // Writes the value low byte first, as zip does: 10 becomes 0a 00 00 00.
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // In a local header the unpacked size is at offset 22 and the name starts at 30. Stepping `at`
  // by one after a match makes the next find() move on instead of returning the same header.
  for (std::size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; ++at)
    if (zip.compare(at + 30, name.size(), name) == 0) put32(at + 22, size);
  // The central directory repeats the size at offset 24, with the name at 46. Both copies have to
  // change, or the archive would contradict itself instead of giving one consistent wrong size.
  for (std::size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; ++at)
    if (zip.compare(at + 46, name.size(), name) == 0) put32(at + 24, size);
  return zip;
}

const std::string ENEX =
    "<?xml version=\"1.0\"?><en-export><note><title>De Evernote</title><created>20240101T000000Z</created>"
    "<content><![CDATA[<en-note><div><en-todo/>tâche</div></en-note>]]></content></note></en-export>";
// There is no title field here: the expected title "De Simplenote" is the first line of the
// content.
const std::string SIMPLENOTE = R"({"activeNotes":[{"id":"s1","content":"De Simplenote\ncorps"}],"trashedNotes":[]})";
const std::string KEEP = R"({"title":"De Keep","textContent":"garder"})";

// The files of one mixed export folder, by relative name.
std::vector<std::pair<std::string, std::string>> mixed_files() {
  // The first six files give one note each, and the other five give none. Both tests that use this
  // list add one more note, titled "In a hidden folder's zip", which makes the seven of
  // MIXED_TITLES.
  return {
      {"a-evernote.enex", ENEX},
      {"b-simplenote.json", SIMPLENOTE},
      {"c/keep.json", KEEP},
      {"d/notes.md", "# Markdown\ntexte"},
      {"d/plain.txt", "pas du JSON"},
      {"d/number.txt", "42"},            // JSON of no export's shape: a text note
      {"d/broken.json", "{\"oops\": "},  // cut short: named, nothing imported from it
      {".cache/hidden.md", "caché"},
      {"__MACOSX/d/._notes.md", "resource fork"},
      {"photos/photo.png", "\x89PNG"},
      {"photos/doc.pdf", "%PDF"},
  };
}

// Gives each test a store of its own in a temporary sandbox. Tests call run() for paths that must
// import, and import::import_path() directly when they expect a refusal or pass limits.
class ImportDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(sandbox.data());
    // A fatal failure here makes gtest skip the test body, so no test goes on to use an empty
    // `store`.
    ASSERT_TRUE(s) << s.error().full();
    store.emplace(std::move(*s));
  }
  // Only builds a path under the sandbox, for a file as well as a folder. Nothing is created.
  fs::path dir(const std::string& name) { return sandbox.root() / name; }
  // Returns the full path so that a call can be nested straight into run() or import_path().
  fs::path write(const std::string& rel, const std::string& bytes) {
    testenv::write_file(dir(rel), bytes);
    return dir(rel);
  }
  // A failed import is recorded without ending the test, and an empty report comes back so the
  // caller's own checks still run and show what differs.
  ImportReport run(const fs::path& p) {
    auto r = import::import_path(*store, p);
    EXPECT_TRUE(r) << p << ": " << r.error().full();
    return r ? *r : ImportReport{};
  }
  // Sorted, so that tests compare which notes exist and not the order in which the store lists
  // them.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    auto notes = store->notes();
    for (const auto& n : *notes) out.push_back(n.title);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before `store` because members are destroyed in reverse order: the store is closed
  // before the sandbox holding its files goes away.
  testenv::Sandbox sandbox;
  // Optional because it can only be opened in SetUp(), and because one test swaps in a new store
  // for each of its cases.
  std::optional<store::Store> store;
};

// Has to stay in the byte order std::sort gives in titles(), capitals before small letters.
// "notes", "number" and "plain" are file names without their extension.
const std::vector<std::string> MIXED_TITLES = {"De Evernote", "De Keep", "De Simplenote", "In a hidden folder's zip",
                                               "notes",       "number",  "plain"};
// The cut file is {"oops": plus a space, 9 characters, so the input ends at column 10.
const std::string BROKEN_JSON =
    "d/broken.json: parse error at line 1, column 10: syntax error while parsing value - unexpected end of input; "
    "expected '[', '{', or a literal";

}  // namespace

TEST_F(ImportDriver, FolderOfMixedExportsThenTheSameAgain) {
  for (const auto& [name, bytes] : mixed_files()) write("mixed/" + name, bytes);
  // A zip found in a hidden folder is still opened; its own hidden entries are not.
  write("mixed/.hidden/more.zip",
        make_zip({{"inner.md", "---\ntitle: In a hidden folder's zip\n---\nx"}, {".secret.md", "no"}}));
  ImportReport first = run(dir("mixed"));
  // Four names, although several files are Markdown and one of those comes from the zip: a source
  // is listed once. The order is not that of the file names, where the Evernote file comes first.
  EXPECT_EQ(first.sources, (std::vector<std::string>{"Markdown", "Evernote", "Simplenote", "Google Keep"}));
  // Six notes come from mixed_files() and one from more.zip. The broken JSON file adds a message
  // but changes none of the three counts.
  EXPECT_EQ(counts(first), (Counts{7, 0, 0}));
  EXPECT_EQ(first.messages, std::vector<std::string>{BROKEN_JSON});
  EXPECT_EQ(first.stopped, std::vector<std::size_t>{0});
  EXPECT_EQ(titles(), MIXED_TITLES);
  // The key uses the name inside the archive, with no trace of the zip or of the hidden folder it
  // was found in.
  EXPECT_EQ((*store->note_by_source("md:inner.md"))->title, "In a hidden folder's zip");
  EXPECT_EQ((*store->note_by_source("md:d/notes.md"))->folder, "d");

  // Nothing changed on disk, so the same seven notes are found again by their source and skipped,
  // neither duplicated nor updated.
  ImportReport second = run(dir("mixed"));
  EXPECT_EQ(counts(second), (Counts{0, 0, 7}));
  EXPECT_EQ(titles(), MIXED_TITLES);
}

TEST_F(ImportDriver, ZipOfMixedExportsThenTheSameAgain) {
  std::vector<ZipItem> items;
  for (const auto& [name, bytes] : mixed_files()) items.push_back({name, bytes});
  items.push_back({"e/", ""});
  items.push_back({"e/link.md", "/etc/passwd", true});
  // A zip inside a zip stays closed, unlike one found in a folder. If it were opened, "deep" would
  // appear among the titles and the count would be eight.
  items.push_back({"e/nested.zip", make_zip({{"deep.md", "not opened"}})});
  // Supplies the seventh title here, so that the folder test and this one can share MIXED_TITLES.
  items.push_back({"e/zz.md", "---\ntitle: In a hidden folder's zip\n---\nx"});
  // The capitals in the extension are deliberate: the archive must be recognised whatever the case
  // of ".zip".
  fs::path zip = write("Export.ZIP", make_zip(items));
  ImportReport first = run(zip);
  EXPECT_EQ(counts(first), (Counts{7, 0, 0}));
  EXPECT_EQ(first.messages, std::vector<std::string>{BROKEN_JSON});
  EXPECT_EQ(titles(), MIXED_TITLES);
  EXPECT_FALSE(*store->note_by_source("md:e/link.md"));
  EXPECT_EQ(counts(run(zip)), (Counts{0, 0, 7}));
}

TEST_F(ImportDriver, UnpackedStandardNotesBackupImportsEachNoteOnce) {
  // The same note, with the same uuid, is written twice: inside the backup's list and as a file of
  // its own under Items.
  std::string item = R"({"uuid":"n1","content_type":"Note","content":{"title":"Une fois","text":"x"}})";
  write("sn/Standard Notes Backup and Import File.txt", "{\"items\":[" + item + "]}");
  write("sn/Items/Note/Une fois-n1.txt", item);
  // Everything under Items is dropped, not just the copies of notes. Were this file read,
  // "Markdown" would join the sources and the count would be 2.
  write("sn/Items/Note/autre.md", "also dropped");
  ImportReport r = run(dir("sn"));
  EXPECT_EQ(r.sources, std::vector<std::string>{"Standard Notes"});
  EXPECT_EQ(counts(r), (Counts{1, 0, 0}));
  EXPECT_EQ(titles(), std::vector<std::string>{"Une fois"});
}

TEST_F(ImportDriver, PathsThatCannotBeImported) {
  fs::create_directories(dir("empty"));
  write("pictures/a.png", "png");
  write("pictures/b.pdf", "pdf");
  write("not-a.zip", "just text");
  // The content has the shape of a Standard Notes backup, but it lies under Items and is dropped
  // before its shape can matter, which leaves the folder with nothing to import.
  write("sn-items-only/Items/n.txt", R"({"items":[{"content_type":"Note","uuid":"q"}]})");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir("empty").string(), "nothing importable in " + dir("empty").string()},
      {dir("pictures").string(), "nothing importable in " + dir("pictures").string()},
      {dir("sn-items-only").string(), "nothing importable in " + dir("sn-items-only").string()},
      {dir("missing.md").string(), "No such file or directory (os error 2)"},
      {dir("missing.zip").string(), "No such file or directory (os error 2)"},
      {dir("not-a.zip").string(), ""},
  };
  for (const auto& c : cases) {
    auto r = import::import_path(*store, c.path);
    ASSERT_FALSE(r) << c.path;
    // An empty message means that only the failure itself is checked, as for the text file named
    // .zip.
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST_F(ImportDriver, ArchivesBeyondTheLimitsAreRefusedBeforeAnythingIsWritten) {
  // A note that is already there lets the cases below show that a refused archive leaves existing
  // content alone.
  ASSERT_EQ(run(write("first.md", "déjà là")).created, 1u);
  // Comparing this value before and after catches a write that the list of titles would not show.
  const std::string rev = store->meta("rev").value_or("");
  import::Limits small;
  small.note_file = 1000;
  small.total = 3000;
  small.document = 1000;
  small.picture = 1000;
  // 900 bytes pass the limit of 1000 for one file. Four such notes make 3600 and break the total
  // of 3000, while the two of "fine.zip" make 1800 and pass.
  const std::string note(900, 'a');
  const std::string own_doc = R"({"moravel_export":1,"notes":[{"id":"00000000-0000-4000-8000-000000000001",)"
                              R"("created":1,"modified":2}],"images":[]})";
  const std::string picture_id = "00000000-0000-4000-8000-0000000000aa";
  struct Case {
    const char* name;
    std::string zip;
    std::string message;
  };
  // Each case breaks one limit and stays within the others. The 1000 added spaces keep the
  // document valid JSON while pushing it over 1000 bytes whatever its own length. The 2000 byte
  // picture exceeds its own limit, yet together with the short document it stays under the total
  // of 3000.
  const Case cases[] = {
      {"too much together", make_zip({{"a.md", note}, {"b.md", note}, {"c.md", note}, {"d.md", note}}),
       "too much to import: more than 3000 bytes unpacked"},
      {"own export document too large", make_zip({{"moravel-export.json", own_doc + std::string(1000, ' ')}}),
       "moravel-export.json is too large to import (" + std::to_string(own_doc.size() + 1000) +
           " bytes unpacked, at most 1000)"},
      {"own export picture too large",
       make_zip({{"images/" + picture_id + ".png", std::string(2000, 'p')}, {"moravel-export.json", own_doc}}),
       "images/" + picture_id + ".png is too large to import (2000 bytes unpacked, at most 1000)"},
  };
  for (const auto& c : cases) {
    auto r = import::import_path(*store, write(std::string(c.name) + ".zip", c.zip), small);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
    EXPECT_EQ(titles(), std::vector<std::string>{"first"}) << c.name;
    EXPECT_EQ(store->meta("rev").value_or(""), rev) << c.name;
  }
  // One entry too large costs that entry only: well compressed with an honest size, it is left out
  // from the archive's directory; one that declares 10 bytes and unpacks to 5000 is found by
  // unpacking, still before the first note is written. The message names the archive.
  const Case one_entry[] = {
      {"one entry too large", make_zip({{"ok.md", "petit"}, {"bomb.md", std::string(5000, 'a')}}),
       "bomb.md: too large to import (5000 bytes unpacked, at most 1000) (in one entry too large.zip)"},
      {"entry larger than it declares",
       declare_size(make_zip({{"ok.md", "petit"}, {"lie.md", std::string(5000, 'a')}}), "lie.md", 10),
       "lie.md: zip entry larger than it declares (in entry larger than it declares.zip)"},
  };
  for (const auto& c : one_entry) {
    auto r = import::import_path(*store, write(std::string(c.name) + ".zip", c.zip), small);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(r->stopped.size(), 1u) << c.name;
    // Both archives hold the same ok.md: the first run creates the note and the second skips it,
    // so the sum is 1 either way.
    EXPECT_EQ(r->created + r->skipped, 1u) << c.name;
  }
  EXPECT_EQ(titles(), (std::vector<std::string>{"first", "ok"}));
  // Within the limits the same shapes import.
  ImportReport fine =
      *import::import_path(*store, write("fine.zip", make_zip({{"a.md", note}, {"b.md", note}})), small);
  EXPECT_EQ(fine.created, 2u);
  // A folder is bounded the same way.
  write("big-folder/n.md", std::string(1500, 'x'));
  auto folder = import::import_path(*store, dir("big-folder"), small);
  // Here the file that is too large fails the whole call, where an oversized note in a zip only
  // added a message to the report.
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "n.md is too large to import (1500 bytes unpacked, at most 1000)");
}

TEST_F(ImportDriver, OnlyRegularFilesAreRead) {
  // The names end in .md and .zip so that the refusal rests on the kind of file and not on its
  // extension.
  ASSERT_EQ(::mkfifo(dir("pipe.md").c_str(), 0600), 0);
  fs::create_directories(dir("with-pipe"));
  // Opening a FIFO for reading waits until something opens it for writing, so merely looking into
  // this document would hang the test.
  ASSERT_EQ(::mkfifo(dir("with-pipe/moravel-export.json").c_str(), 0600), 0);
  write("with-pipe/note.md", "# Dans le dossier\ntexte");
  ASSERT_EQ(::mkfifo(dir("pipe.zip").c_str(), 0600), 0);
  // Each would block for ever waiting for a writer, or read without end.
  for (const fs::path& p : {dir("pipe.md"), dir("pipe.zip"), fs::path("/dev/zero")}) {
    auto r = import::import_path(*store, p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message(), "not a regular file") << p;
  }
  // A folder whose export document is a FIFO is imported as a plain folder.
  ImportReport folder = run(dir("with-pipe"));
  EXPECT_EQ(folder.created, 1u);
  // The title is the file's name: the heading inside the note does not replace it.
  EXPECT_EQ(titles(), std::vector<std::string>{"note"});
  // A file made as it is read, whose size says 0 bytes, is refused for what it is.
  ImportReport made = run("/proc/self/status");
  EXPECT_EQ(made.messages, std::vector<std::string>{
                               "status: holds more than the 0 bytes its size gives: a file that changes while it is "
                               "read (such as those of /proc) is not imported"});
  EXPECT_EQ(titles(), std::vector<std::string>{"note"});
}

TEST_F(ImportDriver, NoSymbolicLinkInsideAnUnpackedExportIsFollowed) {
  // The pixels are 2 × 2 × 4 = 16 bytes. A real PNG is needed because the plain picture has to be
  // accepted and stored, otherwise its absence in the other cases would prove nothing.
  images::Image img;
  img.width = 2;
  img.height = 2;
  img.channels = 4;
  img.pixels.assign(16, 200);
  const std::string png = *images::encode_png(img);
  // A picture of the user's elsewhere, which no export of ours put there.
  write("outside/private.png", png);
  // Named after the linked picture's id, so that following a link in place of the "images" folder
  // would find a file that fits.
  write("outside/pictures/00000000-0000-4000-8000-0000000000a1.png", png);
  const std::string note_id = "00000000-0000-4000-8000-000000000001";
  const std::string linked = "00000000-0000-4000-8000-0000000000a1", plain = "00000000-0000-4000-8000-0000000000a2";
  // Builds the record of one picture attached to the single note of the document. The picture's
  // bytes are looked up separately, as images/<id>.png.
  auto picture = [&](const std::string& id) {
    return R"({"id":")" + id + R"(","note_id":")" + note_id +
           R"(","created":1,"modified":2,"deleted":false,"strokes":[],"words":[]})";
  };
  const std::string doc = R"({"moravel_export":1,"notes":[{"id":")" + note_id + R"(","title":"Photos","body":"",)" +
                          R"("folder":"","created":1,"modified":2,"deleted":false,"pinned":false,"source":"",)" +
                          R"("secrets":{"yes":[],"no":[]}}],"images":[)" + picture(linked) + "," + picture(plain) +
                          "]}";
  struct Case {
    const char* name;
    // Fills the case's export folder, which the loop has already created. The lambdas capture the
    // locals above by reference, so they must run within this test.
    std::function<void(const fs::path&)> make;
    std::vector<std::string> messages;  // empty with `error`
    std::string error;
    bool plain_picture;  // the picture that is a file of the export's own is stored
  };
  const std::string refused = "symbolic link, not followed";
  // A linked picture costs that picture alone. A linked "images" folder costs both, and the
  // messages name the folder as the link. A linked document fails the whole import instead of
  // falling back to a plain folder, as happens when the document is a FIFO.
  const Case cases[] = {
      {"a picture linked to a file elsewhere",
       [&](const fs::path& d) {
         testenv::write_file(d / "moravel-export.json", doc);
         testenv::write_file(d / "images" / (plain + ".png"), png);
         fs::create_symlink(dir("outside/private.png"), d / "images" / (linked + ".png"));
       },
       {"images/" + linked + ".png: " + refused},
       "",
       true},
      {"the pictures folder linked to a folder elsewhere",
       [&](const fs::path& d) {
         testenv::write_file(d / "moravel-export.json", doc);
         fs::create_directory_symlink(dir("outside/pictures"), d / "images");
       },
       {"images/" + linked + ".png: images: " + refused, "images/" + plain + ".png: images: " + refused},
       "",
       false},
      {"the document linked to one elsewhere",
       [&](const fs::path& d) {
         testenv::write_file(dir("outside/moravel-export.json"), doc);
         fs::create_symlink(dir("outside/moravel-export.json"), d / "moravel-export.json");
         testenv::write_file(d / "images" / (plain + ".png"), png);
       },
       {},
       "moravel-export.json: " + refused,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir(std::string("export-") + c.name);
    fs::create_directories(d);
    c.make(d);
    // The cases reuse the same ids, so a shared store would still hold the plain picture from the
    // first case and break the checks of the later ones.
    auto fresh = store::Store::open(dir(std::string("store-") + c.name));
    ASSERT_TRUE(fresh);
    store.emplace(std::move(*fresh));
    auto r = import::import_path(*store, d);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().full();
      EXPECT_EQ(r->messages, c.messages);
      EXPECT_EQ(r->stopped.size(), c.messages.size());
    }
    // What a link points to never reaches the store, and no picture record stands without it.
    EXPECT_FALSE(fs::exists(store->image_original_path(linked)));
    EXPECT_FALSE(*store->image(linked));
    // Shows that refusing one link does not cost the picture beside it, and that nothing is stored
    // when the folder or the document is refused.
    EXPECT_EQ(fs::exists(store->image_original_path(plain)), c.plain_picture);
  }
}

TEST_F(ImportDriver, BrokenArchivesFailWithoutLosingEarlierNotes) {
  ASSERT_EQ(run(write("first.md", "déjà là")).created, 1u);
  std::string rev = store->meta("rev").value_or("");

  // An own export whose document does not read back.
  auto bad_own = import::import_path(*store, write("own.zip", make_zip({{"moravel-export.json", "{\"notes\":[]}"}})));
  ASSERT_FALSE(bad_own);
  EXPECT_EQ(bad_own.error().message(), "missing field `moravel_export`");
  EXPECT_EQ(titles(), std::vector<std::string>{"first"});
  EXPECT_EQ(store->meta("rev").value_or(""), rev);

  // An entry that cannot be opened (here encrypted) costs that entry only, and only when it is
  // one that would be read.
  if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
    const std::string own_doc = R"({"moravel_export":1,"notes":[],"images":[]})";
    // What a locked entry costs depends on whether it would be read. A locked photo, or a locked
    // text file beside a readable own export, goes unmentioned. A locked export document is named
    // in the report, and the archive is then read as ordinary files, so "b" still arrives.
    struct Locked {
      const char* name;
      std::vector<ZipItem> items;
      std::vector<std::string> titles;
      std::vector<std::string> named;  // the entries named in the report
    } locked[] = {
        {"locked-other.zip", {{"a.md", "aaaa"}, {"photo.png", "png", false, false, true}}, {"a"}, {}},
        {"locked-own.zip", {{"moravel-export.json", own_doc}, {"notes.txt", "x", false, false, true}}, {}, {}},
        {"locked-doc.zip",
         {{"moravel-export.json", own_doc, false, false, true}, {"b.md", "bbbb"}},
         {"b"},
         {"moravel-export.json"}},
        {"locked-note.zip", {{"c.md", "cccc", false, false, true}, {"d.md", "dddd"}}, {"d"}, {"c.md"}},
    };
    // The archives go into the same store one after another, so the expected titles add up from
    // case to case.
    std::vector<std::string> all = {"first"};
    for (const auto& l : locked) {
      SCOPED_TRACE(l.name);
      ImportReport r = run(write(l.name, make_zip(l.items)));
      // Has to be fatal: the loop below indexes `messages` by the positions of `named`.
      ASSERT_EQ(r.messages.size(), l.named.size());
      EXPECT_EQ(r.stopped.size(), l.named.size());
      for (std::size_t i = 0; i < l.named.size(); ++i) {
        EXPECT_TRUE(r.messages[i].starts_with(l.named[i] + ": ")) << r.messages[i];
        // The first letter is left out so that both "Password" and "password" match.
        EXPECT_NE(r.messages[i].find("assword"), std::string::npos) << r.messages[i];
      }
      all.insert(all.end(), l.titles.begin(), l.titles.end());
      std::sort(all.begin(), all.end());
      EXPECT_EQ(titles(), all);
    }
  }

  // An own export in a sub-folder of a zip is not recognised, and matches no other shape.
  ImportReport nested = run(write(
      "nested.zip", make_zip({{"backup/moravel-export.json", R"({"moravel_export":1,"notes":[],"images":[]})"}})));
  // No source is named and nothing is counted, yet the call succeeds: run() would have recorded a
  // failure.
  EXPECT_TRUE(nested.sources.empty());
  EXPECT_EQ(counts(nested), (Counts{0, 0, 0}));
}

TEST(ImportNames, ImportableAndItemsFolder) {
  struct Case {
    const char* name;
    bool importable;
  } cases[] = {{"a.md", true},         {"A.MARKDOWN", true},     {"x/y/z.Txt", true},        {"n.json", true},
               {"n.enex", true},       {"n.html", false},        {"README", false},          {".hidden.md", false},
               {"a/.git/x.md", false}, {"__MACOSX/x.md", false}, {"a/__MACOSX/x.md", false}, {"a//b.md", true},
               {"md", false},          {"x.md/", false}};
  // The extension counts in any case, and one hidden or __MACOSX part anywhere in the path rules a
  // name out. An empty part, as in "a//b.md", does not. "md" has no dot and "x.md/" names a
  // directory, so neither passes.
  for (const auto& c : cases) EXPECT_EQ(import::is_importable(c.name), c.importable) << c.name;

  std::vector<import::Entry> entries;
  // Two names go: those with a folder called exactly "Items" at any depth. "items" differs in
  // case, "MyItems" only ends that way, and in "x/Items" the word is the file itself, so these
  // stay, in their original order.
  for (const char* n : {"Items/a.txt", "x/Items/b.txt", "keep.txt", "items/c.txt", "MyItems/d.txt", "x/Items"})
    entries.push_back({std::nullopt, n, ""});
  import::skip_items_folder(entries);
  std::vector<std::string> left;
  for (const auto& e : entries) left.push_back(e.name);
  EXPECT_EQ(left, (std::vector<std::string>{"keep.txt", "items/c.txt", "MyItems/d.txt", "x/Items"}));
}

// ---- The command words, as real processes

namespace {
// The default name of an export, with today's date in local time, matching what the command itself
// writes.
std::string today_zip() {
  return fmt::format("moravel-{}.zip", timeutil::format_local(timeutil::now_ms(), "%Y-%m-%d"));
}
}  // namespace

TEST(ImportCommand, ReportLinesMessagesAndStatus) {
  testenv::Sandbox sandbox;
  // Without a path there is nothing to do, which counts as success and prints nothing.
  auto none = testenv::run({testenv::moravel_exe(), "import"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");

  fs::path good = sandbox.root() / "good";
  testenv::write_file(good / "a.md", "texte");
  // The content is a string where a readable backup has an object. The file is still recognised as
  // Standard Notes, so the source is listed although no note comes from it.
  testenv::write_file(good / "b.json", R"({"items":[{"uuid":"z","content_type":"Note","content":"004:chiffré"}]})");
  fs::path missing = sandbox.root() / "missing";
  // The missing path comes first to show that its failure does not keep the next one from being
  // imported.
  auto r = testenv::run({testenv::moravel_exe(), "import", missing.string(), good.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, good.string() + ": [\"Markdown\", \"Standard Notes\"] — 1 créées, 0 mises à jour, 0 ignorées\n");
  // A path that fails is printed from the margin, while a message about a file inside an imported
  // path is indented by two spaces.
  EXPECT_EQ(r.err, missing.string() + ": No such file or directory (os error 2)\n" +
                       "  b.json: sauvegarde chiffrée : exporte une sauvegarde « décryptée » depuis Standard Notes / "
                       "encrypted backup: export a decrypted backup\n");

  auto again = testenv::run({testenv::moravel_exe(), "import", good.string()});
  // The encrypted backup is still in the folder, yet the status is now 0: that message alone does
  // not fail the command, so the 1 above came from the missing path.
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, good.string() + ": [\"Markdown\", \"Standard Notes\"] — 0 créées, 0 mises à jour, 1 ignorées\n");
}

TEST(ImportCommand, NamesWithControlCharactersReachTheTerminalEscaped) {
  testenv::Sandbox sandbox;
  const fs::path folder = sandbox.root() / "t\x1b]0;PWNED\a";
  testenv::write_file(folder / "n\x1b]0;PWNED\a.json", "{\"cut");
  // U+009B is a control character that needs no escape byte: some terminals take it for ESC
  // followed by "[". In UTF-8 it is two bytes, so a filter for bytes below 0x20 would not catch
  // it.
  testenv::write_file(folder / "Plan\x1b[2J\u009b1m final.md", "texte");
  auto r = testenv::run({testenv::moravel_exe(), "import", folder.string()});
  EXPECT_EQ(r.status, 1);
  // The control bytes appear as a visible backslash, x and two hex digits, with \a as \x07. The
  // rest of the name is unchanged.
  const std::string shown = (sandbox.root() / "t\\x1b]0;PWNED\\x07").string();
  EXPECT_EQ(r.out, shown + ": [\"Markdown\"] — 1 créées, 0 mises à jour, 0 ignorées\n");
  EXPECT_TRUE(r.err.starts_with("  n\\x1b]0;PWNED\\x07.json: parse error")) << r.err;
  for (const std::string& printed : {r.out, r.err})
    for (const char* raw : {"\x1b", "\a", "\u009b"}) EXPECT_EQ(printed.find(raw), std::string::npos) << printed;
  // The note's title keeps the name's text without its control characters.
  auto store = store::Store::open(sandbox.data()).value();
  ASSERT_EQ(store.notes()->size(), 1u);
  // Titles drop control characters instead of escaping them: ESC and U+009B are gone, while the
  // "[2J" and "1m" that followed them remain as ordinary text.
  EXPECT_EQ(store.notes()->front().title, "Plan[2J1m final");
  // A path that fails is printed escaped as well.
  auto missing = testenv::run({testenv::moravel_exe(), "import", (sandbox.root() / "x\x1b[2J").string()});
  EXPECT_EQ(missing.err, (sandbox.root() / "x\\x1b[2J").string() + ": No such file or directory (os error 2)\n");
}

TEST(ImportCommand, AFileReadOnlyInPartFailsTheCommandAndSaysWhereItStopped) {
  testenv::Sandbox sandbox;
  const std::string head = "<?xml version=\"1.0\"?>\n<en-export>\n";
  fs::path folder = sandbox.root() / "carnets";
  // The \xff is not valid UTF-8 anywhere, yet the note must be created.
  testenv::write_file(folder / "bon.enex", head + "<note><title>un \xff</title></note>\n</en-export>\n");
  testenv::write_file(folder / "coupé.enex",
                      head +
                          "<note><title>a</title></note>\n<note><title>b</title></note>\n"
                          "<note><title>c</note>\n<note><title>d</title></note>\n</en-export>\n");
  auto r = testenv::run({testenv::moravel_exe(), "import", folder.string()});
  EXPECT_EQ(r.status, 1);
  // One note from the first file, plus "a" and "b", which come before the fault in the second. "d"
  // is well formed but comes after it and is not read.
  EXPECT_EQ(r.out, folder.string() + ": [\"Evernote\"] — 3 créées, 0 mises à jour, 0 ignorées\n");
  EXPECT_EQ(r.err, "  coupé.enex: mismatched tag at line 5, column 17; stopped after 2 notes\n");
  // A bad byte alone stops nothing: the file is read whole.
  auto whole = testenv::run({testenv::moravel_exe(), "import", (folder / "bon.enex").string()});
  EXPECT_EQ(whole.status, 0) << whole.err;
  // Skipped, not created: the note is recognised as the one already imported through the folder,
  // although the path given now is the file itself.
  EXPECT_EQ(whole.out, (folder / "bon.enex").string() + ": [\"Evernote\"] — 0 créées, 0 mises à jour, 1 ignorées\n");
  EXPECT_EQ(whole.err, "");
}

// Runs "moravel import path" with its data folder on a file system that fills up after about
// 256 KiB: a private tmpfs where the system lets a user mount one, else a file size limit that
// stops every file of the store from growing. The store is left in `kept`.
testenv::ProcessResult import_onto_full_disk(const fs::path& sandbox, const fs::path& path, const fs::path& kept) {
  const fs::path mount = sandbox / "full";
  fs::create_directories(mount);
  const std::string mount_it = "mount -t tmpfs -o size=256k tmpfs \"$1\"";
  // A trial run to learn whether user namespaces and tmpfs mounts are allowed here. The mount
  // belongs to the namespace and disappears when the shell ends, so nothing has to be unmounted.
  if (testenv::run({"unshare", "-rm", "sh", "-c", mount_it, "sh", mount.string()}).status == 0) {
    // The "sh" after the script fills $0, so $1 is the mount point, $2 the program, $3 the path to
    // import and $4 where the store is kept. The copy must run inside the script because the tmpfs
    // is gone once it exits. The import's status is saved first, as cp would otherwise replace it.
    const std::string script = mount_it +
                               " || exit 97\n"
                               "MORAVEL_DATA=\"$1/data\" \"$2\" import \"$3\"; status=$?\n"
                               "cp -r \"$1/data\" \"$4\" && exit $status\n";
    return testenv::run({"unshare", "-rm", "sh", "-c", script, "sh", mount.string(), testenv::moravel_exe(),
                         path.string(), kept.string()});
  }
  // Past the limit a write fails instead of raising SIGXFSZ (an ignored signal stays ignored in the child).
  ::signal(SIGXFSZ, SIG_IGN);
  // 262144 is 256 × 1024, the same size as the tmpfs, but it applies to each file separately. The
  // data folder is `kept` itself, so no copy is needed.
  return testenv::run({"prlimit", "--fsize=262144", testenv::moravel_exe(), "import", path.string()}, "",
                      {{"MORAVEL_DATA", kept.string()}});
}

TEST(ImportCommand, StoreThatFillsUpFailsTheImportAndKeepsWhatItReports) {
  testenv::Sandbox sandbox;
  const std::string text(1000, 'x');
  fs::path folder = sandbox.root() / "notes";
  // 300 notes of a little over 1000 bytes exceed the 262144 bytes available, so the import cannot
  // finish.
  for (int i = 0; i < 300; ++i)
    testenv::write_file(folder / fmt::format("n{:03}.md", i), fmt::format("{} {}", i, text));
  std::string simplenote = R"({"activeNotes":[)";
  for (int i = 0; i < 600; ++i)
    simplenote += fmt::format(R"({}{{"id":"s{}","content":"Note {}\n{}"}})", i ? "," : "", i, i, text);
  fs::path backup = sandbox.root() / "simplenote.json";
  testenv::write_file(backup, simplenote + R"(],"trashedNotes":[]})");
  struct Case {
    const char* name;
    fs::path path;
    const char* source;
  } cases[] = {{"one write a note", folder, "Markdown"}, {"writes grouped in transactions", backup, "Simplenote"}};
  for (const auto& c : cases) {
    // Named after the source so that the second case does not open the store left by the first.
    fs::path kept = sandbox.root() / (std::string("kept-") + c.source);
    auto r = import_onto_full_disk(sandbox.root(), c.path, kept);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    // The count printed is what the store holds; the cause is on standard error.
    std::string head = c.path.string() + ": [\"" + c.source + "\"] — ";
    ASSERT_TRUE(r.out.starts_with(head)) << c.name << ": " << r.out;
    // stoul() reads the digits after the dash and stops at the space before "créées".
    std::size_t created = std::stoul(r.out.substr(head.size()));
    // Fewer than 300 shows that the space really ran out: the folder holds 300 notes and the
    // backup 600.
    EXPECT_LT(created, 300u) << c.name;
    EXPECT_NE(r.err.find("disk"), std::string::npos) << c.name << ": " << r.err.substr(0, 200);
    auto st = store::Store::open(kept);
    ASSERT_TRUE(st) << c.name;
    auto notes = st->notes();
    ASSERT_TRUE(notes) << c.name;
    // Notes lost with a transaction that could not be completed must not be counted, otherwise the
    // printed number would exceed what the reopened store holds.
    EXPECT_EQ(notes->size(), created) << c.name;
  }
}

TEST(ExportCommand, DefaultNamePathArgumentAndFailure) {
  testenv::Sandbox sandbox;
  fs::path notes = sandbox.root() / "notes";
  testenv::write_file(notes / "un.md", "1");
  testenv::write_file(notes / "deux.md", "2");
  ASSERT_EQ(testenv::run({testenv::moravel_exe(), "import", notes.string()}).status, 0);

  fs::path work = sandbox.root() / "work";
  fs::create_directories(work);
  fs::path old_cwd = fs::current_path();
  // The default archive goes into the current folder, which the child inherits. The old folder is
  // restored right after the run, so that the process is not left standing in a sandbox about to
  // be removed.
  fs::current_path(work);
  auto def = testenv::run({testenv::moravel_exe(), "export"});
  fs::current_path(old_cwd);
  EXPECT_EQ(def.status, 0) << def.err;
  EXPECT_EQ(def.out, "2 note(s) → " + today_zip() + "\n");
  EXPECT_TRUE(fs::exists(work / today_zip()));

  fs::path target = sandbox.root() / "sauvegarde.zip";
  // "exporter" is accepted as the same command as "export", and an argument after the path changes
  // nothing.
  auto named = testenv::run({testenv::moravel_exe(), "exporter", target.string(), "ignored"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "2 note(s) → " + target.string() + "\n");
  // Two exports of an unchanged store must be identical byte for byte, so nothing in the archive
  // may depend on when or where it was written.
  EXPECT_EQ(testenv::read_file(target), testenv::read_file(work / today_zip()));

  // The parent folder does not exist and is not created. The failure goes to standard error, with
  // no line on standard output that could suggest an archive was made.
  auto bad = testenv::run({testenv::moravel_exe(), "export", (sandbox.root() / "nope" / "x.zip").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "moravel exporter : No such file or directory (os error 2)\n");

  // The archive brings the same notes into another data folder.
  auto into = testenv::run({testenv::moravel_exe(), "import", target.string()}, "",
                           {{"MORAVEL_DATA", (sandbox.root() / "other").string()}});
  EXPECT_EQ(into.status, 0) << into.err;
  // The source "Moravel" shows that the archive is recognised as an own export and not read as a
  // zip of loose files. Both notes count as created because the other data folder starts empty.
  EXPECT_EQ(into.out, target.string() + ": [\"Moravel\"] — 2 créées, 0 mises à jour, 0 ignorées\n");
}
