// Change batches and their merge: paging, the size cut, merge rules and hostile records.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>

#include "base/base64.hpp"
#include "base/fsutil.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"
#include "sync/changes.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using synchro::Payload;
using synchro::Record;
using synchro::Vault;

// The generator is seeded with a constant, so a given size and flag produce the same pixels on
// each run. Without noise each pixel is an opaque grey; with noise all four channels are random,
// which leaves the PNG encoder nothing to compress and keeps the file about as large as its raw
// pixels.
std::string png_bytes(int w, int h, bool noise = false) {
  images::Image im;
  im.width = w;
  im.height = h;
  im.channels = 4;
  // The width is widened before the multiplication, so the product is computed in size_t and not
  // in int.
  im.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < im.pixels.size(); ++i)
    im.pixels[i] = noise ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i % 4 == 3 ? 255 : 200);
  return *images::encode_png(im);
}

// Two stores under two directories share one vault, so a test can take changes from one and apply
// them to the other as two paired devices would. Members are destroyed in reverse order, so each
// store goes before the directory it was opened in.
class Records : public ::testing::Test {
 protected:
  testenv::Sandbox sandbox;
  testenv::TempDir other;
  store::Store a = *store::Store::open(sandbox.data());
  store::Store b = *store::Store::open(other.path());
  Vault vault = Vault::generate();

  // Stores a note with a chosen modification time, so that a test decides which side of a merge is
  // newer. The returned copy has the stored id, and tests alter it to build competing versions of
  // the same note.
  store::Note put(store::Store& s, const std::string& title, int64_t modified = 1000) {
    auto n = store::Note::create(title, "body of " + title, "");
    n.modified = modified;
    EXPECT_TRUE(s.put_note(n));
    return n;
  }
  // The revision is whatever the caller gives and need not exist in a store. Passing another vault
  // yields a record that is well formed but that the fixture's own vault cannot open.
  Record sealed(const Payload& p, int64_t rev, const Vault& with) { return Record{rev, *with.seal(p.serialize())}; }
  Record sealed(const Payload& p, int64_t rev) { return sealed(p, rev, vault); }
  // Seals text without going through Payload, so a record can open correctly and still hold
  // content that deserialize refuses.
  Record sealed_text(std::string_view plaintext, int64_t rev) { return Record{rev, *vault.seal(plaintext)}; }
};

// A page holds at most 200 records, and the next one is asked for with the last revision received.
// With exactly 200 notes the first page still says more is to come, because it is full, and the
// second is then empty; a reader has to accept an empty page.
TEST_F(Records, BatchesPageByRevision) {
  struct Case {
    int notes;
    std::size_t first;
    bool first_more;
    std::size_t second;
  } cases[] = {{250, 200, true, 50}, {200, 200, true, 0}, {3, 3, false, 0}};
  for (const auto& c : cases) {
    // Each case gets its own store, since notes left by the previous case would change the counts.
    testenv::TempDir dir;
    auto s = *store::Store::open(dir.path());
    for (int i = 0; i < c.notes; ++i) put(s, "n" + std::to_string(i));
    auto first = synchro::changes(s, vault, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->records.size(), c.first) << c.notes;
    EXPECT_EQ(first->more, c.first_more) << c.notes;
    // Revisions have to rise strictly, because the last one serves as the cursor for the next
    // page: a record out of order would be skipped or sent twice.
    for (std::size_t i = 1; i < first->records.size(); ++i) EXPECT_LT(first->records[i - 1].rev, first->records[i].rev);
    auto second = synchro::changes(s, vault, first->records.back().rev);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->records.size(), c.second) << c.notes;
    EXPECT_FALSE(second->more);
  }
}

// Revisions follow the order of the writes: two notes, the picture, then one more note. The record
// that crosses the size limit is still included and ends its page, so even a picture larger than
// the limit can travel.
TEST_F(Records, PicturePayloadCarriesTheReceivedFileAndAnOversizedOneTravelsAlone) {
  put(a, "before");
  auto note = put(a, "holder");
  // The raw pixels take 1400 x 1000 x 4 = 5,600,000 bytes. The file is put in Base64 inside the
  // payload and the sealed payload is in Base64 again, so the blob grows by about 16/9 to some 9.9
  // million characters, against 8,388,608 for 8 MiB.
  const std::string big = png_bytes(1400, 1000, true);  // incompressible: its blob passes 8 MiB
  auto img = a.add_image(note.id, big);
  ASSERT_TRUE(img) << img.error().message();
  put(a, "after");

  auto first = synchro::changes(a, vault, 0);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->records.size(), 3u);  // two notes, then the picture that crossed the limit
  EXPECT_TRUE(first->more);
  auto payload = Payload::deserialize(*vault.open(first->records[2].blob));
  ASSERT_TRUE(payload);
  auto* image = std::get_if<Payload::Image>(&payload->value);
  ASSERT_NE(image, nullptr);
  // The payload carries the original file, not the displayed copy, which the receiver makes for
  // itself.
  EXPECT_EQ(*base64::decode(image->png), *fsutil::read_file(a.image_original_path(img->id)));

  // Resuming from the picture's revision must give just the note written after it, which shows
  // that the cut neither lost nor repeated a record.
  auto second = synchro::changes(a, vault, first->records[2].rev);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->records.size(), 1u);
  EXPECT_FALSE(second->more);

  // Applied on the other side: both files and the row arrive.
  auto applied = synchro::apply_records(b, vault, first->records);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(*applied, 3u);
  EXPECT_EQ(*fsutil::read_file(b.image_original_path(img->id)), *fsutil::read_file(a.image_original_path(img->id)));
  // The displayed copy is not in the payload, so its presence here shows that applying the record
  // also wrote it.
  EXPECT_TRUE(fsutil::read_file(b.image_path(img->id)));
}

// Four records meet two local notes. The one at 4000 loses to the local 5000, while the tie at
// 5000, the purge at 200 against 100 and the version at 6000 are written, which makes three. The
// revision reported is the highest opened, whether or not each record won.
TEST_F(Records, MergeKeepsTheNewerSideAndCountsOnlyWrites) {
  auto local = put(b, "shared", 5000);
  auto older = local;
  older.title = "older";
  older.modified = 4000;
  // Keeps the local time of 5000 and changes the title, so the time cannot decide between the two
  // versions.
  auto same = local;
  same.title = "same time";
  auto newer = local;
  newer.title = "newer";
  newer.modified = 6000;
  // The local note is from time 100 and the purged version from 200, so the purge wins by the
  // ordinary time rule.
  auto tomb = put(b, "to purge", 100);
  tomb.title.clear();
  tomb.body.clear();
  tomb.deleted = tomb.purged = true;
  tomb.modified = 200;

  std::vector<Record> batch = {
      sealed(Payload{Payload::Note{older}}, 1),
      sealed(Payload{Payload::Note{same}}, 2),  // a tie, settled on one record: a write
      sealed(Payload{Payload::Note{tomb}}, 3),
      sealed(Payload{Payload::Note{newer}}, 4),
  };
  auto applied = synchro::apply_batch(b, vault, batch);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->applied, 3u);
  EXPECT_EQ(applied->opened_rev, 4);
  // A lookup returns a result around an optional: the first dereference takes the result, the
  // second the note. A single dereference used as a condition therefore asks whether the note
  // exists.
  EXPECT_EQ((*b.note(local.id))->title, "newer");
  auto purged = **b.note(tomb.id);
  EXPECT_TRUE(purged.purged);
  EXPECT_TRUE(purged.title.empty());
  // The same batch again applies nothing.
  EXPECT_EQ(*synchro::apply_records(b, vault, batch), 0u);
}

// A record that opens but cannot be read still counts for the cursor, since asking for it again
// would give the same content. A record that does not open proves nothing about its sender, so its
// revision is ignored: here 13 is reported, not 900 or 901.
TEST_F(Records, UnopenableAndUnreadableRecordsAreSkippedAndOnlyOpenedOnesMoveTheCursor) {
  auto note = store::Note::create("real", "x", "");
  const Vault stranger = Vault::generate();
  std::vector<Record> batch = {
      sealed(Payload{Payload::Note{note}}, 10),
      sealed_text(R"({"kind":"folder","note":{}})", 11),              // another kind
      sealed_text(R"({"kind":"note","kind":"note","note":{}})", 12),  // a member twice
      sealed_text("not json", 13),
      sealed(Payload{Payload::Note{store::Note::create("foreign", "y", "")}}, 900, stranger),
      Record{901, "%%%"},
  };
  auto applied = synchro::apply_batch(b, vault, batch);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->applied, 1u);
  EXPECT_EQ(applied->opened_rev, 13);  // the records sealed elsewhere carry no weight
  EXPECT_TRUE(*b.note(note.id));

  // With nothing opened the revision is absent and not zero, so a caller can tell that the cursor
  // must stay where it is.
  auto none = synchro::apply_batch(b, vault, {batch[4], batch[5]});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->opened_rev);
}

// Three bad pictures come before a good note in one batch. Each is skipped by itself, the batch
// goes on, and the revision reported still reaches 4, so a bad picture does not block the records
// behind it.
TEST_F(Records, HostilePicturesAreSkippedWithoutStoppingLaterRecords) {
  auto note = put(b, "holder");
  const std::string png = png_bytes(16, 16);
  auto existing = *b.add_image(note.id, png);
  const std::string orig_before = *fsutil::read_file(b.image_original_path(existing.id));

  store::ImageInfo escape;
  // Used as part of a file name, this id would lead out of the store's directory. The checks at
  // the end look for a file in two places above the pictures.
  escape.id = "../../escape";
  escape.note_id = note.id;
  escape.modified = 5000;
  store::ImageInfo garbage = existing;  // newer copy of a known picture whose file is no PNG
  // The time is later than the stored one, so the merge rule would accept this version; what must
  // stop it is the file that does not decode.
  garbage.modified = existing.modified + 10;
  store::ImageInfo bad_base64 = existing;
  bad_base64.modified = existing.modified + 20;
  auto later = store::Note::create("after the bad pictures", "", "");

  std::vector<Record> batch = {
      sealed(Payload{Payload::Image{escape, base64::encode(png)}}, 1),
      sealed(Payload{Payload::Image{garbage, base64::encode("definitely not a picture")}}, 2),
      sealed(Payload{Payload::Image{bad_base64, "@@@@"}}, 3),
      sealed(Payload{Payload::Note{later}}, 4),
  };
  auto applied = synchro::apply_batch(b, vault, batch);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(applied->applied, 1u);
  EXPECT_EQ(applied->opened_rev, 4);
  EXPECT_TRUE(*b.note(later.id));
  // Both the row and the file have to stay as they were. A row updated without its file would
  // claim a version that the store does not hold.
  EXPECT_EQ((*b.image(existing.id))->modified, existing.modified);
  EXPECT_EQ(*fsutil::read_file(b.image_original_path(existing.id)), orig_before);
  EXPECT_FALSE(fs::exists(other.path() / "escape.orig.png"));
  EXPECT_FALSE(fs::exists(other.path().parent_path() / "escape.orig.png"));
  EXPECT_FALSE(*b.image(escape.id));

  // Called directly (as the archive import does), a file that does not decode is an error.
  auto direct = synchro::apply_image(b, garbage, base64::encode("definitely not a picture"));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), "decoding PNG");
  // A bad id is not an error even when called directly: the call succeeds and answers that nothing
  // was applied, unlike the undecodable file above.
  EXPECT_FALSE(*synchro::apply_image(b, escape, ""));
}

// Two pictures arrive with the same file, one without strokes and one with. The received file is
// kept byte for byte in both cases, and the displayed copy differs from it just when there is
// something to draw.
TEST_F(Records, APictureWithoutStrokesIsWrittenAsReceivedAndStrokesAreDrawnOverIt) {
  auto note = put(b, "holder");
  // A text chunk is not part of the pixels, so a copy that had been decoded and encoded again
  // would lose it and fail the byte comparisons below.
  const std::string received = testenv::with_text_chunk(png_bytes(40, 30, true));
  ASSERT_TRUE(images::check_png(received));
  store::ImageInfo plain;
  plain.id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  plain.note_id = note.id;
  plain.created = plain.modified = 5000;
  // Same note, times and file as the plain picture; the id and the strokes are the two
  // differences.
  store::ImageInfo drawn = plain;
  drawn.id = "16fd2706-8baf-433b-82eb-8c7fada847da";
  store::Stroke st;
  st.color = 0xff453aff;
  st.width = 4;
  st.points = {{2, 2}, {30, 20}};
  drawn.strokes = {st};

  auto applied = synchro::apply_batch(b, vault,
                                      {sealed(Payload{Payload::Image{plain, base64::encode(received)}}, 1),
                                       sealed(Payload{Payload::Image{drawn, base64::encode(received)}}, 2)});
  ASSERT_TRUE(applied) << applied.error().full();
  EXPECT_EQ(applied->applied, 2u);
  // Both keep the file as received; without strokes the displayed copy is those very bytes.
  EXPECT_EQ(*fsutil::read_file(b.image_original_path(plain.id)), received);
  EXPECT_EQ(*fsutil::read_file(b.image_path(plain.id)), received);
  EXPECT_EQ(*fsutil::read_file(b.image_original_path(drawn.id)), received);
  const std::string shown = *fsutil::read_file(b.image_path(drawn.id));
  EXPECT_NE(shown, received);
  auto decoded = images::decode_png8(shown);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 40);

  // Drawing later replaces the displayed copy alone: the received file stays as it came.
  ASSERT_TRUE(b.save_strokes(plain.id, {st}));
  // The same stroke on the same received file gives the same displayed bytes as the picture that
  // arrived already drawn. Drawing therefore starts from the received file and has to be
  // repeatable, or two devices would show different files.
  EXPECT_EQ(*fsutil::read_file(b.image_original_path(plain.id)), received);
  EXPECT_EQ(*fsutil::read_file(b.image_path(plain.id)), shown);

  // Damaged files are refused before anything is written, though none needs drawing.
  std::string bad_crc = received;
  // A PNG ends with a 12-byte end chunk, and the 4 bytes before it are the checksum of the
  // previous chunk. Position 20 from the end is thus the fourth byte from the end of that chunk's
  // data, and changing one bit there no longer matches the checksum.
  bad_crc[bad_crc.size() - 20] ^= 0x40;  // inside the image data
  // Cutting 30 bytes reaches into the image data, while cutting 12 removes exactly the end chunk
  // and leaves the rest intact. The last case puts the first bytes of a JPEG before a whole PNG,
  // so the signature is no longer at the start.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"truncated", received.substr(0, received.size() - 30)},
      {"bad CRC", bad_crc},
      {"no end", received.substr(0, received.size() - 12)},
      {"a JPEG", std::string("\xff\xd8\xff\xe0", 4) + received},
  };
  // Starts from the stored row without its strokes, so the displayed copy would be the received
  // bytes and nothing would have to be decoded for drawing. The check of the file must happen all
  // the same.
  store::ImageInfo newer = **b.image(plain.id);
  newer.strokes.clear();
  for (const auto& [what, bytes] : damaged) {
    // Each attempt is newer than the stored picture, so an older time cannot be the reason for the
    // refusal.
    newer.modified += 10;
    auto r = synchro::apply_image(b, newer, base64::encode(bytes));
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().message(), "decoding PNG") << what;
  }
  EXPECT_EQ(*fsutil::read_file(b.image_original_path(plain.id)), received);
  // The row still has the stroke saved above, whereas each refused version had none.
  EXPECT_EQ((*b.image(plain.id))->strokes.size(), 1u);
}

// A picture is stored with the largest time an int64_t can hold, so no later edit can be given a
// greater one. Edits must still reach the other device, and two edits that end with equal times
// must leave the same record on both sides.
TEST_F(Records, PicturesFromTheFarFutureTakeLaterEditsAndEqualTimesSettleOnOneRecord) {
  auto note = put(a, "holder");
  auto img = *a.add_image(note.id, png_bytes(8, 8));
  img.modified = std::numeric_limits<int64_t>::max();
  ASSERT_TRUE(a.put_image(img));
  int64_t from_a = 0, from_b = 0;
  // Sends the changes of one store since its mark to the other; the number applied.
  auto send = [&](store::Store& from, int64_t& mark, store::Store& to) {
    auto batch = synchro::changes(from, vault, mark);
    EXPECT_TRUE(batch);
    // The type is spelled out because a lambda without a declared return type needs the same type
    // from each of its returns.
    if (!batch || batch->records.empty()) return uint64_t{0};
    mark = batch->records.back().rev;
    return *synchro::apply_records(to, vault, batch->records);
  };
  // The note and its picture.
  EXPECT_EQ(send(a, from_a, b), 2u);
  EXPECT_EQ((*b.image(img.id))->modified, img.modified);

  ASSERT_TRUE(a.set_image_words(img.id, {"plage"}));
  EXPECT_EQ(send(a, from_a, b), 1u);
  EXPECT_EQ((*b.image(img.id))->words, std::vector<std::string>{"plage"});
  // Moves b's mark past the revisions created by what it received, so the next send from b covers
  // just its own drawing.
  from_b = b.images_rev_since(0, -1)->back().first;

  // Both draw over it before they sync: two strokes of the same time.
  ASSERT_TRUE(a.save_strokes(img.id, {store::Stroke{0xFF0000FFu, 2.0f, false, {{1, 1}, {6, 6}}}}));
  ASSERT_TRUE(b.save_strokes(img.id, {store::Stroke{0x00FF00FFu, 3.0f, true, {{0, 7}, {7, 0}}}}));
  // Makes sure that the case is a real tie; with different times the newer side would win and the
  // rest would test nothing new.
  ASSERT_EQ((*a.image(img.id))->modified, (*b.image(img.id))->modified);
  // The first send writes on b, the second writes on a, and the third finds nothing left to write.
  // One exchange each way is enough to settle, and a count that never fell to zero would mean that
  // the devices keep overwriting each other.
  EXPECT_EQ(send(a, from_a, b), 1u);
  EXPECT_EQ(send(b, from_b, a), 1u);
  EXPECT_EQ(send(a, from_a, b), 0u);
  EXPECT_EQ(**a.image(img.id), **b.image(img.id));
  // Equal rows are not sufficient: the displayed files must also match, so each side has redrawn
  // its copy for the record that was settled on.
  EXPECT_EQ(*fsutil::read_file(a.image_path(img.id)), *fsutil::read_file(b.image_path(img.id)));
}

TEST_F(Records, APictureWhoseRecordPassesTheLimitGoesAsANoticeWithoutItsFile) {
  auto note = put(a, "holder");
  auto img = *a.add_image(note.id, png_bytes(120, 120, true));
  // The size is worked out from the row and the length of the file, without reading or sealing the
  // picture. It has to be exact, because it decides whether the record is sent whole.
  const auto size = synchro::picture_record_size(img, fs::file_size(a.image_original_path(img.id)));
  // Entries are pairs of revision and row in rising order, so the last one has the latest picture
  // revision.
  const auto picture_rev = a.images_rev_since(0, -1)->back().first;

  // At the limit it goes whole: the size told from the file is the sealed record's own.
  auto whole = synchro::changes(a, vault, 0, size);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->withheld.empty());
  ASSERT_EQ(whole->records.size(), 2u);
  EXPECT_EQ(whole->records[1].blob.size(), size);

  // One character short, a notice goes in its place, and the peer's cursor passes it.
  auto short_of = synchro::changes(a, vault, 0, size - 1);
  ASSERT_TRUE(short_of);
  ASSERT_EQ(short_of->records.size(), 2u);
  // The notice names the picture, its version by modification time, and the size that would have
  // been needed.
  const synchro::Payload::Withheld notice{img.id, img.modified, size};
  ASSERT_EQ(short_of->withheld.size(), 1u);
  EXPECT_EQ(short_of->withheld[0].rev, picture_rev);
  EXPECT_EQ(short_of->withheld[0].picture, notice);
  // The whole record would take over 100,000 characters, since 120 x 120 x 4 = 57,600 bytes grow
  // by about 16/9.
  EXPECT_LT(short_of->records[1].blob.size(), 1000u);
  auto opened = Payload::deserialize(*vault.open(short_of->records[1].blob));
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::get<Payload::Withheld>(opened->value), notice);
  auto applied = synchro::apply_batch(b, vault, short_of->records);
  ASSERT_TRUE(applied);
  // The note is the one write; a notice changes nothing in the store and is reported apart. Its
  // revision still counts as opened, so it is not fetched again in each batch.
  EXPECT_EQ(applied->applied, 1u);
  EXPECT_EQ(applied->opened_rev, picture_rev);
  EXPECT_EQ(applied->withheld, std::vector<synchro::Payload::Withheld>{notice});
  EXPECT_FALSE(*b.image(img.id));

  // A device that holds that version already has nothing behind.
  ASSERT_TRUE(synchro::apply_records(b, vault, whole->records));
  // The same notice is dropped once b has the picture at that time, so a picture is not reported
  // as missing when it came another way.
  EXPECT_TRUE(synchro::apply_batch(b, vault, short_of->records)->withheld.empty());

  // Notices that are not one: a missing or mistyped member makes the record unreadable.
  for (const char* text :
       {R"({"kind":"withheld","image":"x","modified":1})", R"({"kind":"withheld","image":"x","modified":"1","size":2})",
        R"({"kind":"withheld","image":"x","modified":1,"size":-2})"})
    EXPECT_FALSE(Payload::deserialize(text)) << text;
}

// Starts a note at each boundary time, up to the largest int64_t, and then edits it in turn on
// both devices. The test does not touch the times itself, so it is the store that has to make each
// new version win over the previous one.
TEST_F(Records, EveryLaterEditWinsOnTheOtherDeviceWhateverTheStoredTime) {
  const int64_t MAX = std::numeric_limits<int64_t>::max();
  const int64_t stored_times[] = {store::FAR_FUTURE + 1,
                                  store::TIME_CEILING - 1,
                                  store::TIME_CEILING,
                                  (int64_t{1} << 62) - 1,
                                  int64_t{1} << 62,
                                  (int64_t{1} << 62) + 1,
                                  MAX};
  int64_t from_a = 0, from_b = 0;
  // Returns nothing, because the ASSERT macros leave a function with a plain return. A failure
  // here ends the lambda and not the whole test.
  auto send = [&](store::Store& from, int64_t& mark, store::Store& to) {
    auto batch = synchro::changes(from, vault, mark);
    ASSERT_TRUE(batch);
    if (batch->records.empty()) return;
    mark = batch->records.back().rev;
    ASSERT_TRUE(synchro::apply_records(to, vault, batch->records));
  };
  for (int64_t t : stored_times) {
    store::Note n = put(a, "at " + std::to_string(t), t);
    send(a, from_a, b);
    // Edits on either side, each synced both ways before the next: the latest text stays on both.
    // The bodies go down in byte order, so a tie settled by text would keep the older one.
    const std::string bodies[] = {"z", "y", "x", "w", "v", "u"};
    for (std::size_t i = 0; i < std::size(bodies); ++i) {
      // Edits 2 and 5 are made on b and the others on a, which covers two edits in a row on one
      // device as well as a change of device in each direction.
      store::Store& here = i % 3 == 2 ? b : a;
      // The edit starts from the version just received, as it would in the application, and not
      // from the note created at the top.
      store::Note edit = **here.note(n.id);
      edit.body = bodies[i];
      ASSERT_TRUE(here.save_note(edit));
      send(a, from_a, b);
      send(b, from_b, a);
      EXPECT_EQ((*a.note(n.id))->body, bodies[i]) << t << " edit " << i;
      EXPECT_EQ(**a.note(n.id), **b.note(n.id)) << t << " edit " << i;
    }
    // A delete arrives with the latest body.
    ASSERT_TRUE(a.delete_note(n.id));
    send(a, from_a, b);
    EXPECT_TRUE((*b.note(n.id))->deleted) << t;
    // The last edit, "u", was made on b, so a has to send that body along with its delete and not
    // one of its own earlier ones.
    EXPECT_EQ((*b.note(n.id))->body, "u") << t;
  }
}

TEST_F(Records, DeletedPictureTravelsWithoutFileAndLeavesFilesAlone) {
  auto note = put(a, "holder");
  auto img = *a.add_image(note.id, png_bytes(8, 8));
  ASSERT_TRUE(synchro::apply_records(b, vault, synchro::changes(a, vault, 0)->records));
  const std::string orig = *fsutil::read_file(b.image_original_path(img.id));

  // Taken before the delete, so that the batch holds the deleted row alone and not the picture's
  // first version.
  auto rev_before = a.images_rev_since(0, -1)->back().first;
  ASSERT_TRUE(a.delete_image(img.id));
  auto batch = synchro::changes(a, vault, rev_before);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->records.size(), 1u);
  auto p = Payload::deserialize(*vault.open(batch->records[0].blob));
  // A deleted picture needs no file at the other end, so none is sent; the receiver marks its row
  // and keeps the file it has.
  EXPECT_TRUE(std::get<Payload::Image>(p->value).png.empty());
  EXPECT_EQ(*synchro::apply_records(b, vault, batch->records), 1u);
  EXPECT_TRUE((*b.image(img.id))->deleted);
  EXPECT_EQ(*fsutil::read_file(b.image_original_path(img.id)), orig);
}

// Members that are not known are ignored, but a missing, mistyped or repeated one is refused. One
// bad item refuses the whole list, as the case ending in 7 shows.
TEST(RecordJson, StrictReadingOfRecordsAndPayloads) {
  auto good = *json::parse(R"([{"rev":3,"blob":"x","extra":1}])");
  EXPECT_TRUE(synchro::read_records(&good));
  for (const char* bad : {R"([{"rev":3}])", R"([{"blob":"x"}])", R"([{"rev":"3","blob":"x"}])",
                          R"([{"rev":3,"rev":4,"blob":"x"}])", R"([{"rev":3,"blob":"x"},7])", R"({"rev":3})"}) {
    // The JSON parser itself accepts a repeated member, so finding it is up to read_records.
    auto v = *json::parse(bad);
    EXPECT_FALSE(synchro::read_records(&v)) << bad;
  }
  auto note = store::Note::create("t", "b", "f");
  const std::string text = Payload{Payload::Note{note}}.serialize();
  EXPECT_EQ(text.rfind(R"({"kind":"note","note":{)", 0), 0u);
  EXPECT_EQ(std::get<Payload::Note>(Payload::deserialize(text)->value).note, note);
  for (const char* bad : {R"({"kind":"image","info":{}})", R"({"note":{}})", R"({"kind":"note"})"}) {
    EXPECT_FALSE(Payload::deserialize(bad)) << bad;
  }
}

// The streamed batch reader keeps exactly what the document reader keeps, and refuses what no
// genuine batch can be before it holds it.
TEST(RecordJson, ABatchReadAsItComesKeepsWhatTheDocumentReaderKeeps) {
  // No expected values are written down for these texts: the loop gets them from the document
  // reader, and the streamed reader has to agree, odd shapes included.
  const char* texts[] = {
      R"({"device":"d","records":[{"rev":1,"blob":"a"},{"rev":2,"blob":"b","x":[1,{"y":2}]}],"more":true})",
      R"({"records":[{"rev":1,"blob":"a"}],"more":false})",
      R"({"records":[{"rev":1,"blob":"a"}],"more":"yes"})",
      R"({"more":true,"records":[],"more":false})",
      R"({"records":[{"rev":1,"blob":"a"}],"records":[{"rev":9,"blob":"z"}]})",
      R"({"records":{"rev":1,"blob":"a"}})",
      R"({"records":[{"rev":1,"blob":"a"},{"rev":2,"rev":3,"blob":"b"}]})",
      R"({"records":[{"rev":1,"blob":"a"},{"rev":2,"blob":"b","blob":"c"}]})",
      R"({"records":[{"rev":1.5,"blob":"a"}]})",
      R"({"records":[{"rev":18446744073709551615,"blob":"a"}]})",
      R"({"records":[{"rev":-4,"blob":"a"}]})",
      R"({"records":[{"rev":1,"blob":["a"]}]})",
      R"({"records":[{"rev":1,"blob":"a"},[],{"rev":2,"blob":"b"}]})",
      R"({"records":[{"rev":1,"blob":"a"},null]})",
      R"({"records":[{"blob":"a"}]})",
      R"({"other":{"records":[{"rev":1,"blob":"a"}]}})",
      R"([{"rev":1,"blob":"a"}])",
      R"("records")",
  };
  for (const char* text : texts) {
    auto doc = *json::parse(text);
    std::vector<Record> expected;
    bool more = false;
    // When the document reader refuses the list, the expectation stays empty: good records before
    // the bad one are dropped too. Only a real boolean can set more, so "yes" counts as false.
    if (doc.is_object()) {
      if (auto list = synchro::read_records(doc.find("records"))) expected = *list;
      const json::Value* m = doc.find("more");
      more = m && m->is_bool() && m->boolean;
    }
    auto got = synchro::read_batch(std::string_view(text));
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(got->refused, "") << text;
    EXPECT_EQ(got->batch.records, expected) << text;
    EXPECT_EQ(got->batch.more, more) << text;
    // The same text through the stream overload, which must keep the same records as the one that
    // takes a view.
    std::istringstream in(text);
    auto streamed = synchro::read_batch(in);
    ASSERT_TRUE(streamed) << text;
    EXPECT_EQ(streamed->batch.records, expected) << text;
  }
  for (const char* bad : {"", R"({"records":[)", R"({"records":[]} x)"}) EXPECT_FALSE(synchro::read_batch(bad)) << bad;
  // The length is given because the text contains a NUL, where a C string would end: 14 characters
  // of valid JSON, the NUL and one more letter. Text after the closing brace has to be an error
  // even behind a NUL.
  EXPECT_FALSE(synchro::read_batch(std::string_view("{\"records\":[]}\0x", 16)));

  auto records_text = [](std::size_t n, std::size_t first_blob) {
    std::string t = R"({"records":[)";
    for (std::size_t i = 0; i < n; ++i)
      t += fmt::format(R"({}{{"rev":{},"blob":"{}"}})", i ? "," : "", i + 1, std::string(i ? 4 : first_blob, 'A'));
    return t + "]}";
  };
  // Both limits follow the rule by which batches are made: at most 200 items, and nothing after
  // the record that crosses 8 MiB, which may itself be the last. Items count even if they are not
  // records, here 1 plus 200 more.
  struct Case {
    const char* name;
    std::string text;
    const char* refused;
  } cases[] = {
      {"200 records", records_text(200, 4), ""},
      {"201 records", records_text(201, 4), "plus de 200 enregistrements"},
      {"one record crossing 8 MiB, last", records_text(1, synchro::BATCH_BLOB_CHARS + 1), ""},
      {"a record after 8 MiB", records_text(2, synchro::BATCH_BLOB_CHARS + 1), "des enregistrements au-delà de 8 Mio"},
      {"201 items that are not records",
       R"({"records":[1)" +
           [] {
             std::string t;
             for (int i = 0; i < 200; ++i) t += ",1";
             return t;
           }() +
           "]}",
       "plus de 200 enregistrements"},
  };
  for (const auto& c : cases) {
    auto got = synchro::read_batch(std::string_view(c.text));
    // A refusal is not a parse error: the call succeeds, gives its reason as text and returns no
    // records.
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->refused, c.refused) << c.name;
    if (*c.refused) {
      EXPECT_TRUE(got->batch.records.empty()) << c.name;
    }
  }
}

// Reading a greeting does not fail; it falls back. A device that is not text becomes empty, and
// push is false unless it is a real true, although a Hello built in code has push set by default.
// Of two device members the first is kept.
TEST(RecordJson, HelloReadsBackWhatItWrites) {
  for (const synchro::Hello& h : {synchro::Hello{"0123456789ab"}, synchro::Hello{"0123456789ab", false}}) {
    auto read = synchro::Hello::read(*json::parse(h.serialize()));
    EXPECT_EQ(read, h) << h.serialize();
  }
  EXPECT_EQ(synchro::Hello{"0123456789ab"}.serialize(), R"({"device":"0123456789ab","push":true})");
  struct Case {
    const char* answer;
    synchro::Hello read;
  } cases[] = {
      {R"({"device":"d","push":true,"extra":1})", {"d", true}},
      {R"({"device":"d"})", {"d", false}},
      {R"({"device":"d","push":"true"})", {"d", false}},
      {R"({"device":7,"push":true})", {"", true}},
      {R"({"push":true,"device":"d","device":"e"})", {"d", true}},
      {R"(["d",true])", {"", false}},
      {"null", {"", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(synchro::Hello::read(*json::parse(c.answer)), c.read) << c.answer;
}

// The records of the changes answer and the push body, as written for the wire: Base64 blobs,
// revs at both ends of their range, and texts that the writer has to escape.
std::vector<Record> wire_records() {
  return {Record{1, "QUJD"}, Record{-5, ""}, Record{std::numeric_limits<int64_t>::max(), "QQ=="},
          Record{std::numeric_limits<int64_t>::min(), "a\"b\\c\nd\x01\xff é"}};
}

TEST(RecordJson, ChangesAnswerReadsBackWhatItWrites) {
  EXPECT_EQ((synchro::ChangesAnswer{"0123456789ab", {Record{3, "QQ=="}}, true}.serialize()),
            R"({"device":"0123456789ab","records":[{"rev":3,"blob":"QQ=="}],"more":true})");
  for (const synchro::ChangesAnswer& a :
       {synchro::ChangesAnswer{"0123456789ab", wire_records(), true}, synchro::ChangesAnswer{"0123456789ab", {}, false},
        synchro::ChangesAnswer{"0123456789ab", {Record{7, "QUJD"}}, false}}) {
    std::istringstream in(a.serialize());
    auto read = synchro::ChangesAnswer::read(in);
    ASSERT_TRUE(read) << a.serialize();
    EXPECT_EQ(read->refused, "");
    EXPECT_EQ(read->batch.more, a.more) << a.serialize();
    // The invalid UTF-8 byte is written as U+FFFD; everything else comes back as it was.
    std::vector<Record> expected = a.records;
    // One invalid byte becomes the three bytes of U+FFFD, so the expected text is two bytes longer
    // than the one sent.
    for (auto& r : expected)
      if (auto at = r.blob.find('\xff'); at != std::string::npos) r.blob.replace(at, 1, "\xEF\xBF\xBD");
    EXPECT_EQ(read->batch.records, expected) << a.serialize();
  }
}

TEST(RecordJson, PushBodyReadsBackWhatItWritesAndKnowsItsLengthBeforeWriting) {
  EXPECT_EQ((synchro::PushBody{"0123456789ab", {Record{3, "QQ=="}, Record{4, ""}}}.serialize()),
            R"({"device":"0123456789ab","records":[{"rev":3,"blob":"QQ=="},{"rev":4,"blob":""}]})");
  const std::vector<Record> records = wire_records();
  // The device name is part of the body, so an empty one and one that needs escaping check that
  // its written length is counted, not its length in memory.
  for (const std::string device : {"0123456789ab", "", "d\"\xff"}) {
    const synchro::PushBody body{device, records};
    auto read = synchro::PushBody::read(body.serialize());
    ASSERT_TRUE(read) << body.serialize();
    ASSERT_EQ(read->batch.records.size(), records.size());
    // The last record is not compared, since its invalid byte does not come back as it was.
    EXPECT_EQ(read->batch.records[0], records[0]);
    EXPECT_EQ(read->batch.records[2], records[2]);
    // size(n) is the length of the body holding the first n records, and fitting(limit) the most
    // records whose body stays within the limit, one at least.
    for (std::size_t n = 0; n <= records.size() + 1; ++n) {
      // The count goes one past the end on purpose: size(5) with four records must equal size(4).
      const synchro::PushBody first{
          device, std::vector<Record>(records.begin(), records.begin() + std::min(n, records.size()))};
      EXPECT_EQ(body.size(n), first.serialize().size()) << n;
    }
    for (std::size_t n = 1; n <= records.size(); ++n) {
      // A limit equal to the body's length still fits, and one byte less loses exactly one record.
      // For n = 1 the answer stays 1, because a record too large for the limit has to be sent
      // alone or it would never go.
      EXPECT_EQ(body.fitting(body.size(n)), n);
      EXPECT_EQ(body.fitting(body.size(n) - 1), std::max<std::size_t>(n - 1, 1));
    }
    EXPECT_EQ(body.fitting(0), 1u);
    EXPECT_EQ(body.fitting(std::numeric_limits<std::size_t>::max()), records.size());
    EXPECT_EQ((synchro::PushBody{device, {}}.fitting(0)), 0u);
  }
}

TEST(RecordJson, LengthsInMiBAreRoundedUpSoThatNoneReadsAsALimitItPasses) {
  // Any remainder moves the last digit up: one byte over 16 MiB reads 16.1, and one byte under 257
  // MiB reads 257.0. Rounding to the nearest would show 16.0 for a size that had just been refused
  // by a limit of 16.0.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0.0"},
      {1, "0.1"},
      {uint64_t{16} << 20, "16.0"},
      {(uint64_t{16} << 20) + 1, "16.1"},
      {268'462'552, "256.1"},  // 27,096 bytes past 256 MiB
      {(uint64_t{257} << 20) - 1, "257.0"},
      {36'070'000, "34.4"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(synchro::mib_rounded_up(size), text) << size;
}

TEST(RecordJson, PushAnswerReadsBackWhatItWrites) {
  EXPECT_EQ(synchro::PushAnswer{3}.serialize(), R"({"applied":3})");
  // The largest uint64_t would not survive a reader that goes through a signed integer or a
  // double.
  for (uint64_t n : {uint64_t{0}, uint64_t{7}, std::numeric_limits<uint64_t>::max()}) {
    auto read = synchro::PushAnswer::read(*json::parse(synchro::PushAnswer{n}.serialize()));
    EXPECT_EQ(read, synchro::PushAnswer{n}) << n;
  }
  // Unlike the greeting, a push answer without a usable count gives no value at all, so the sender
  // cannot mistake it for a push that applied nothing.
  struct Case {
    const char* answer;
    std::optional<synchro::PushAnswer> read;
  } cases[] = {
      {R"({"applied":2,"other":"x"})", synchro::PushAnswer{2}},
      {R"({"applied":-1})", std::nullopt},
      {R"({"applied":"2"})", std::nullopt},
      {R"({"applied":1.5})", std::nullopt},
      {R"({"error":"body"})", std::nullopt},
      {"[2]", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(synchro::PushAnswer::read(*json::parse(c.answer)), c.read) << c.answer;
}

}  // namespace
