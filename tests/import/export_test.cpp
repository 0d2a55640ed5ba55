#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <zip.h>

#include <limits>
#include <random>
#include <thread>

#include "import/export.hpp"
#include "platform/images.hpp"
#include "import/import.hpp"
#include "import/support.hpp"
#include "base/json.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string tiny_png(uint8_t shade) {
  images::Image img;
  img.width = 4;
  img.height = 3;
  img.channels = 4;
  img.pixels.assign(4 * 3 * 4, shade);
  return *images::encode_png(img);
}

using testenv::open_store;

struct ZipEntry {
  std::string name;
  std::string bytes;
  zip_uint16_t method;
  time_t mtime;
  zip_uint32_t mode = 0;  // the Unix mode its external attributes carry
};

std::vector<ZipEntry> read_zip(const std::string& bytes) {
  zip_error_t err;
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr);
  std::vector<ZipEntry> out;
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    zip_file_t* f = zip_fopen_index(za, i, 0);
    std::string data(st.size, '\0');
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
    out.push_back({st.name, data, st.comp_method, st.mtime, system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0});
  }
  zip_discard(za);
  return out;
}

std::string write_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  return import_test::zip_of(entries);
}

std::string rev_of(store::Store& s) { return s.meta("rev").value_or(""); }

// A store with two live notes, one in the trash, one purged, and two pictures with strokes.
struct Sample {
  store::Note live_a, live_b, trashed;
  store::ImageInfo pic1, pic2;
};

Sample fill(store::Store& s) {
  Sample out;
  out.live_a = store::Note::create("Courses", "- [ ] pain\n#maison", "Maison");
  out.live_a.modified = out.live_a.created = 1700000000000;
  out.live_a.pinned = true;
  out.live_a.secrets.yes = {"0123456789abcdef"};
  EXPECT_TRUE(s.put_note(out.live_a));
  out.live_b = store::Note::create("Voyage", "Lisbonne ✈", "");
  out.live_b.created = 1700000100000;
  out.live_b.modified = 1700000200000;
  out.live_b.source = "md:voyage.md";
  EXPECT_TRUE(s.put_note(out.live_b));
  out.trashed = store::Note::create("Vieux", "à jeter", "");
  out.trashed.created = out.trashed.modified = 1600000000000;
  EXPECT_TRUE(s.put_note(out.trashed));
  EXPECT_TRUE(s.delete_note(out.trashed.id));
  out.trashed = **s.note(out.trashed.id);
  auto gone = store::Note::create("Purgée", "x", "");
  EXPECT_TRUE(s.put_note(gone));
  EXPECT_TRUE(s.purge_note(gone.id));

  out.pic1 = *s.add_image(out.live_a.id, tiny_png(10));
  store::Stroke st;
  st.color = 0xff0000ff;
  st.width = 2.5f;
  st.points = {{0.5f, 1.25f}, {3.0f, 2.0f}};
  EXPECT_TRUE(s.save_strokes(out.pic1.id, {st}));
  EXPECT_TRUE(s.set_image_words(out.pic1.id, {"Plage", "mer"}));
  out.pic1 = **s.image(out.pic1.id);
  out.pic2 = *s.add_image(out.live_b.id, tiny_png(200));
  return out;
}

}  // namespace

TEST(Export, ArchiveLayoutAndDocument) {
  testenv::Sandbox sandbox;
  auto s = open_store(sandbox.data());
  Sample sample = fill(s);
  fs::path zip = sandbox.root() / "out.zip";
  auto count = import::export_archive(s, zip);
  ASSERT_TRUE(count) << count.error().full();
  EXPECT_EQ(*count, 3u);  // live and trashed, never the purged tombstone

  auto entries = read_zip(testenv::read_file(zip));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "images/" + sample.pic1.id + ".png");
  EXPECT_EQ(entries[1].name, "images/" + sample.pic2.id + ".png");
  EXPECT_EQ(entries[2].name, "moravel-export.json");
  // The received file, not the one with strokes drawn.
  EXPECT_EQ(entries[0].bytes, testenv::read_file(s.image_original_path(sample.pic1.id)));
  EXPECT_NE(entries[0].bytes, testenv::read_file(s.image_path(sample.pic1.id)));
  // The pictures are stored as they are (a PNG does not deflate again), the document deflated.
  EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
  EXPECT_EQ(entries[1].method, ZIP_CM_STORE);
  EXPECT_EQ(entries[2].method, ZIP_CM_DEFLATE);
  for (const auto& e : entries) {
    struct tm tm {};
    localtime_r(&e.mtime, &tm);
    EXPECT_EQ(tm.tm_year, 80) << e.name;
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
  }

  const std::string& doc = entries[2].bytes;
  EXPECT_EQ(doc.rfind("{\n  \"moravel_export\": 1,\n  \"notes\": [\n    {\n      \"id\": ", 0), 0u) << doc;
  auto parsed = import::Export::deserialize(doc);
  ASSERT_TRUE(parsed) << parsed.error().full();
  ASSERT_EQ(parsed->notes.size(), 3u);
  // Live notes most recently modified first, then the trash.
  EXPECT_EQ(parsed->notes[0], sample.live_b);
  EXPECT_EQ(parsed->notes[1], sample.live_a);
  EXPECT_EQ(parsed->notes[2], sample.trashed);
  EXPECT_TRUE(parsed->notes[2].deleted);
  ASSERT_EQ(parsed->images.size(), 2u);
  EXPECT_EQ(parsed->images[0], sample.pic1);
  EXPECT_EQ(parsed->images[0].words, (std::vector<std::string>{"plage", "mer"}));
}

TEST(Export, SameStoreGivesSameBytesAndEmptyStoreHasOnlyTheDocument) {
  testenv::Sandbox sandbox;
  auto s = open_store(sandbox.data());
  auto empty = import::build_archive(s);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->notes, 0u);
  auto only = read_zip(empty->bytes);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].bytes, "{\n  \"moravel_export\": 1,\n  \"notes\": [],\n  \"images\": []\n}");

  Sample sample = fill(s);
  auto a = import::build_archive(s);
  auto b = import::build_archive(s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes, b->bytes);

  // A picture whose received file is gone keeps its record but has no entry.
  fs::remove(s.image_original_path(sample.pic2.id));
  auto c = import::build_archive(s);
  ASSERT_TRUE(c);
  auto entries = read_zip(c->bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "images/" + sample.pic1.id + ".png");
  EXPECT_NE(entries[1].bytes.find(sample.pic2.id), std::string::npos);
}

TEST(Export, TargetFileModesAndFailures) {
  testenv::Sandbox sandbox;
  auto s = open_store(sandbox.data());
  fill(s);
  // The archive and its entries are its owner's only, whatever the file-creation mask, and an
  // existing archive is replaced whole by one that is.
  mode_t old = umask(0);
  fs::path fresh = sandbox.root() / "fresh.zip";
  ASSERT_TRUE(import::export_archive(s, fresh));
  struct stat st {};
  stat(fresh.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  umask(old);
  for (const auto& e : read_zip(testenv::read_file(fresh))) EXPECT_EQ(e.mode, S_IFREG | 0600u) << e.name;

  fs::path existing = sandbox.root() / "existing.zip";
  testenv::write_file(existing, std::string(100000, 'x'));
  chmod(existing.c_str(), 0644);
  ASSERT_TRUE(import::export_archive(s, existing));
  stat(existing.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testenv::read_file(existing), import::build_archive(s)->bytes);

  fs::path missing = sandbox.root() / "no-such-folder" / "x.zip";
  auto r = import::export_archive(s, missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  // A folder in the way: the error, and nothing left beside it.
  fs::create_directories(sandbox.root() / "dir.zip" / "inside");
  EXPECT_FALSE(import::export_archive(s, sandbox.root() / "dir.zip"));
  EXPECT_TRUE(fs::is_directory(sandbox.root() / "dir.zip" / "inside"));
  for (const auto& e : fs::directory_iterator(sandbox.root()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(Export, EntriesAreTheReceivedFilesByteForByteAndOnlyPicturesAreStored) {
  testenv::Sandbox sandbox;
  auto s = open_store(sandbox.data());
  store::Note n = store::Note::create("Photos", "", "");
  ASSERT_TRUE(s.put_note(n));
  struct Case {
    const char* what;
    std::string bytes;
    zip_uint16_t method;
  } cases[] = {
      {"PNG", tiny_png(30), ZIP_CM_STORE},
      {"JPEG", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10) + std::string(5000, 'j'), ZIP_CM_STORE},
      {"other", std::string(5000, 'w'), ZIP_CM_DEFLATE},
      {"empty", "", ZIP_CM_DEFLATE},
  };
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    store::ImageInfo im;
    im.id = fmt::format("7c9e6679-7425-40de-944b-e07fc1f90a{:02}", i);
    im.note_id = n.id;
    im.created = im.modified = 1000 + static_cast<int64_t>(i);
    ASSERT_TRUE(s.put_image(im));
    testenv::write_file(s.image_original_path(im.id), cases[i].bytes);
    ids.push_back(im.id);
  }
  fs::path zip = sandbox.root() / "out.zip";
  ASSERT_TRUE(import::export_archive(s, zip));
  auto entries = read_zip(testenv::read_file(zip));
  ASSERT_EQ(entries.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(entries[i].name, "images/" + ids[i] + ".png") << cases[i].what;
    EXPECT_EQ(entries[i].bytes, cases[i].bytes) << cases[i].what;
    EXPECT_EQ(entries[i].method, cases[i].method) << cases[i].what;
  }
  // The archive on disk is the one built in memory.
  EXPECT_EQ(testenv::read_file(zip), import::build_archive(s)->bytes);
}

TEST(Export, AFailureWhileWritingLeavesNoPartialArchiveAndKeepsTheEarlierOne) {
  testenv::Sandbox sandbox;
  auto s = open_store(sandbox.data());
  store::Note n = store::Note::create("Photo", "", "");
  ASSERT_TRUE(s.put_note(n));
  images::Image big;
  big.width = big.height = 300;
  big.channels = 4;
  big.pixels.resize(300 * 300 * 4);
  std::mt19937 rng(3);
  for (auto& px : big.pixels) px = static_cast<uint8_t>(rng());
  ASSERT_TRUE(s.add_image(n.id, *images::encode_png(big)));  // about 350 KB that does not compress

  fs::path out = sandbox.root() / "out";
  fs::create_directories(out);
  testenv::write_file(out / "moravel.zip", "the earlier archive");
  // The real command in a child whose files may not grow past 64 blocks: writing fails midway
  // (the signal ignored, the write answers "File too large").
  auto r = testenv::run({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" export \"$1\"",
                         testenv::moravel_exe(), (out / "moravel.zip").string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "moravel exporter : File too large (os error 27)\n");
  EXPECT_TRUE(testenv::read_file(out / "moravel.zip") == "the earlier archive");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"moravel.zip"});

  // Without the limit the same command replaces it whole.
  auto ok = testenv::run({testenv::moravel_exe(), "export", (out / "moravel.zip").string()});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(read_zip(testenv::read_file(out / "moravel.zip")).size(), 2u);
}

// A folder that takes no new file (here: not writable by the exporting user) is refused with why,
// and the earlier archive there, writable itself, stays whole.
TEST(Export, AFolderThatTakesNoNewFileKeepsTheEarlierArchive) {
  testenv::Sandbox sandbox;
  fs::path out = sandbox.root() / "out";
  fs::create_directories(out);
  testenv::write_file(out / "moravel.zip", "the earlier archive");
  const fs::path said = sandbox.root() / "said";
  testenv::write_file(said, "");
  const pid_t child = ::fork();
  if (child == 0) {
    // An ordinary user, to whom the folder (root's, 0755) refuses new files; the archive and the
    // data folder are that user's.
    for (const fs::path& p : {out / "moravel.zip", said, sandbox.root()}) (void)!::chown(p.c_str(), 65534, 65534);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    auto s = store::Store::open(sandbox.root() / "store");
    if (!s) ::_exit(91);
    auto r = import::export_archive(*s, out / "moravel.zip");
    const std::string text = r ? "written" : r.error().message();
    const int fd = ::open(said.c_str(), O_WRONLY | O_TRUNC);
    (void)!::write(fd, text.data(), text.size());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testenv::read_file(said),
            out.string() +
                " takes no new file (Permission denied (os error 13)): the archive is written beside "
                "moravel.zip and then renamed over it, so an existing archive there is left as it was");
  EXPECT_EQ(testenv::read_file(out / "moravel.zip"), "the earlier archive");
}

// The real command killed at moments spread over its run: the earlier archive at the path is
// always whole (the old one or the new one), and the next export removes what the killed ones left.
TEST(Export, AKilledExportKeepsTheEarlierArchiveAndItsLeftoversGoNextTime) {
  testenv::Sandbox sandbox;
  {
    auto s = open_store(sandbox.data());
    store::Note n = store::Note::create("Photos", "", "");
    ASSERT_TRUE(s.put_note(n));
    std::mt19937 rng(5);
    for (int i = 0; i < 8; ++i) {
      images::Image noise{300, 300, 4, 8, std::vector<uint8_t>(300 * 300 * 4)};
      for (auto& px : noise.pixels) px = static_cast<uint8_t>(rng());
      ASSERT_TRUE(s.add_image(n.id, *images::encode_png(noise)));
    }
  }
  const fs::path out = sandbox.root() / "out";
  fs::create_directories(out);
  const fs::path zip = out / "moravel.zip";
  ASSERT_EQ(testenv::run({testenv::moravel_exe(), "export", zip.string()}).status, 0);
  const std::string earlier = testenv::read_file(zip);
  // Another archive's leftover is not this export's to remove.
  testenv::write_file(out / "other.zip.tmp-0123abcd", "not ours");
  for (int kill_after_ms = 0; kill_after_ms < 120; kill_after_ms += 6) {
    pid_t pid = 0;
    std::vector<std::string> argv = {testenv::moravel_exe(), "export", zip.string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(::posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Every export of the unchanged store writes the same bytes.
    EXPECT_EQ(testenv::read_file(zip), earlier) << "killed after " << kill_after_ms << " ms";
  }
  ASSERT_EQ(testenv::run({testenv::moravel_exe(), "export", zip.string()}).status, 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"moravel.zip", "other.zip.tmp-0123abcd"}));
}

TEST(Export, RoundTripIntoAnEmptyStoreThenNothingChanges) {
  testenv::Sandbox sandbox;
  auto a = open_store(sandbox.root() / "a");
  Sample sample = fill(a);
  // A received file that a re-encode would change (as a peer's or a phone's PNG may be).
  testenv::write_file(a.image_original_path(sample.pic2.id),
                      testenv::with_text_chunk(testenv::read_file(a.image_original_path(sample.pic2.id))));
  fs::path zip = sandbox.root() / "all.zip";
  ASSERT_TRUE(import::export_archive(a, zip));

  auto b = open_store(sandbox.root() / "b");
  auto first = import::import_path(b, zip);
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(first->sources, std::vector<std::string>{"Moravel"});
  // Notes new to this store count as created.
  EXPECT_EQ(first->created, 3u);
  EXPECT_EQ(first->updated, 0u);
  EXPECT_EQ(first->skipped, 0u);
  EXPECT_TRUE(first->messages.empty());

  EXPECT_EQ(*b.notes(), *a.notes());
  EXPECT_EQ(*b.trash(), *a.trash());
  EXPECT_EQ(*b.all_images(), *a.all_images());
  for (const auto& pic : {sample.pic1, sample.pic2}) {
    EXPECT_EQ(testenv::read_file(b.image_original_path(pic.id)), testenv::read_file(a.image_original_path(pic.id)));
    EXPECT_TRUE(fs::exists(b.image_path(pic.id)));
  }
  // The displayed copy has the strokes drawn again; without strokes it is the received file.
  EXPECT_EQ(testenv::read_file(b.image_path(sample.pic1.id)), testenv::read_file(a.image_path(sample.pic1.id)));
  EXPECT_EQ(testenv::read_file(b.image_path(sample.pic2.id)),
            testenv::read_file(a.image_original_path(sample.pic2.id)));

  std::string rev = rev_of(b);
  auto again = import::import_path(b, zip);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->updated, 0u);
  EXPECT_EQ(again->skipped, 3u);
  EXPECT_EQ(rev_of(b), rev);

  // The same archive unpacked into a folder reads the same.
  auto c = open_store(sandbox.root() / "c");
  fs::path unpacked = sandbox.root() / "unpacked";
  for (const auto& e : read_zip(testenv::read_file(zip))) testenv::write_file(unpacked / e.name, e.bytes);
  testenv::write_file(unpacked / "extra.md", "not imported beside an own export");
  auto folder = import::import_path(c, unpacked);
  ASSERT_TRUE(folder) << folder.error().full();
  EXPECT_EQ(folder->created, 3u);
  EXPECT_EQ(*c.notes(), *a.notes());
  EXPECT_EQ(*c.all_images(), *a.all_images());
  EXPECT_TRUE(fs::exists(c.image_original_path(sample.pic2.id)));

  // And the document alone brings the records without picture files.
  auto d = open_store(sandbox.root() / "d");
  auto doc_only = import::import_path(d, unpacked / "moravel-export.json");
  ASSERT_TRUE(doc_only);
  EXPECT_EQ(doc_only->created, 3u);
  EXPECT_EQ(d.all_images()->size(), 2u);
  EXPECT_FALSE(fs::exists(d.image_original_path(sample.pic1.id)));
}

TEST(Export, ReadingBackKeepsNewerLocalNotesAndChecksTheDocument) {
  testenv::Sandbox sandbox;
  auto s = open_store(sandbox.data());
  store::Note n = store::Note::create("Titre", "local", "");
  n.modified = 2000;
  ASSERT_TRUE(s.put_note(n));
  store::Note older = n, same = n;
  older.body = "older";
  older.modified = 1000;
  same.body = "same time";
  store::Note fresh = store::Note::create("Nouveau", "", "");

  auto doc_with = [](const std::vector<store::Note>& notes, const std::string& extra) {
    json::Writer w;
    w.begin_object();
    w.key("notes");
    w.begin_array();
    for (const auto& x : notes) x.write(w);
    w.end_array();
    w.key("images");
    w.begin_array();
    w.end_array();
    w.end_object();
    std::string text = w.take();
    return "{" + extra + text.substr(1);
  };
  // A newer writer's extra member and another version number are accepted.
  // The older note leaves the local one; the one of the same time but another text is settled
  // with it as sync settles them.
  const auto settled = store::settle_tie(same, n);
  ASSERT_TRUE(settled);
  auto r = import::import_export(s, doc_with({older, same, fresh}, "\"moravel_export\":7,\"later\":{\"x\":1},"), {});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->written, 2u);
  EXPECT_EQ(r->unchanged, 1u);
  EXPECT_EQ(**s.note(n.id), *settled);
  auto again = import::import_export(s, doc_with({older, same, n}, "\"moravel_export\":1,"), {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 3u);

  struct Bad {
    std::string doc;
    std::string message;
  } bad[] = {
      {"{\"moravel_export\":1,\"notes\":[]}", "missing field `images`"},
      {"{\"notes\":[],\"images\":[]}", "missing field `moravel_export`"},
      {"{\"moravel_export\":-1,\"notes\":[],\"images\":[]}", ""},
      {"{\"moravel_export\":1,\"notes\":[],\"images\":[]} x", ""},
  };
  for (const auto& b : bad) {
    auto e = import::import_export(s, b.doc, {});
    ASSERT_FALSE(e) << b.doc;
    if (!b.message.empty()) {
      EXPECT_EQ(e.error().message(), b.message);
    }
  }
  // A document lacking "images" merges no note.
  store::Note unseen = store::Note::create("Jamais", "", "");
  std::string no_images = "{\"moravel_export\":1,\"notes\":[" + unseen.serialize() + "]}";
  EXPECT_FALSE(import::import_export(s, no_images, {}));
  EXPECT_FALSE(*s.note(unseen.id));
}

TEST(Export, AnArchivesFarFutureTimeCountsAsEveryOtherAndLaterEditsWin) {
  testenv::Sandbox sandbox;
  auto a = open_store(sandbox.root() / "a");
  auto b = open_store(sandbox.root() / "b");
  store::Note n = store::Note::create("Titre", "from the archive", "");
  n.modified = 0;
  std::string note_json = [&] {
    json::Writer w;
    n.write(w);
    return w.take();
  }();
  const std::string zero = "\"modified\":0";
  ASSERT_NE(note_json.find(zero), std::string::npos);
  note_json.replace(note_json.find(zero), zero.size(), "\"modified\":4611686018427387904");
  const std::string doc = "{\"moravel_export\":1,\"notes\":[" + note_json + "],\"images\":[]}";
  for (store::Store* st : {&a, &b}) ASSERT_TRUE(import::import_export(*st, doc, {}));
  const store::Note imported = **a.note(n.id);
  EXPECT_EQ(store::change_time(imported.modified), store::change_time(std::numeric_limits<int64_t>::max()));

  // Each edit on one device replaces the other's copy, though the texts go down in byte order.
  for (std::string body : {"c", "b", "a"}) {
    store::Note edit = **a.note(n.id);
    edit.body = body;
    ASSERT_TRUE(a.save_note(edit));
    EXPECT_TRUE(*b.merge_note(**a.note(n.id))) << body;
    EXPECT_EQ((*b.note(n.id))->body, body);
  }
  // The archive read again changes neither.
  for (store::Store* st : {&a, &b}) {
    auto again = import::import_export(*st, doc, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->written, 0u);
    EXPECT_EQ((*st->note(n.id))->body, "a");
  }
}

TEST(Export, PictureNamesThatAreNotIdsNeverReachAPath) {
  testenv::Sandbox sandbox;
  auto s = open_store(sandbox.root() / "store");
  store::Note n = store::Note::create("Photo", "", "");
  store::ImageInfo good;
  good.id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  good.note_id = n.id;
  good.created = good.modified = 5;
  store::ImageInfo evil = good;
  evil.id = "../../escape";
  std::string doc = "{\"moravel_export\":1,\"notes\":[" + n.serialize() + "],\"images\":[" + good.serialize() + "," +
                    evil.serialize() + "]}";
  std::string zip = write_zip({{"images/../../escape.png", tiny_png(1)},
                               {"images/" + good.id + ".png", tiny_png(2)},
                               {"moravel-export.json", doc}});
  testenv::write_file(sandbox.root() / "in" / "a.zip", zip);
  auto r = import::import_path(s, sandbox.root() / "in" / "a.zip");
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->created, 1u);
  EXPECT_TRUE(*s.image(good.id));
  EXPECT_TRUE(fs::exists(s.image_original_path(good.id)));
  EXPECT_FALSE(*s.image(evil.id));
  EXPECT_FALSE(fs::exists(sandbox.root() / "escape.png"));
  EXPECT_FALSE(fs::exists(sandbox.root() / "escape.orig.png"));
}

// Another program shortens the database file while `moravel export` reads it: the command ends
// with the error (or, had it read everything first, with its archive), never by a signal.
TEST(Export, ShortenedDatabaseFileIsAnErrorNotASignal) {
  testenv::Sandbox sandbox;
  auto st = open_store(sandbox.data());
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(st.put_note(store::Note::create("n" + std::to_string(i), std::string(500000, 'a' + i % 26), "")));
  // A change still in the write-ahead log (this connection stays open): the size it records
  // outlasts the shortening.
  ASSERT_TRUE(st.put_note(store::Note::create("last", "", "")));

  const fs::path err = sandbox.root() / "err.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {testenv::moravel_exe(), "export", (sandbox.root() / "out.zip").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);

  // Shortened once the export reads the notes: the file is mapped by then, or a first megabyte of
  // it was read.
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  auto reading = [&] {
    const std::string maps = testenv::read_file(proc / "maps");
    if (maps.find("moravel.db-shm") == std::string::npos) return false;
    if (maps.find("moravel.db\n") != std::string::npos) return true;
    const std::string io = testenv::read_file(proc / "io");
    const auto at = io.find("rchar: ");
    return at != std::string::npos && std::stoll(io.substr(at + 7)) > (1 << 20);
  };
  int status = 0;
  bool ended = false;
  while (!ended && !reading()) ended = ::waitpid(pid, &status, WNOHANG) == pid;
  const fs::path db = sandbox.data() / "moravel.db";
  fs::resize_file(db, fs::file_size(db) / 4);
  if (!ended) {
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) != 0) {
    const std::string text = testenv::read_file(err);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(text.starts_with("moravel exporter : ")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}
