// Files as other programs write them, imported by the real `moravel import`: every encoding an
// .enex may declare, a text note that happens to be JSON, and one damaged entry, record or
// picture among good ones, which costs that one only, is named and makes the command fail.
#include <gtest/gtest.h>

#include <zip.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <algorithm>
#include <functional>

#include "base/ids.hpp"
#include "base/text.hpp"
#include "import/support.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace fs = std::filesystem;

namespace {

// What a byte or unit that cannot be decoded turns into in the expected titles.
const std::string R = "\uFFFD";

// UTF-8 text as UTF-16 code units in bytes, in either byte order.
std::string utf16(std::string_view s, bool big_endian) {
  std::string out;
  // Writes one 16-bit unit: U+00E9 becomes E9 00 in little-endian and 00 E9 in big-endian.
  auto put = [&](uint16_t u) {
    out += static_cast<char>(big_endian ? u >> 8 : u & 0xff);
    out += static_cast<char>(big_endian ? u & 0xff : u >> 8);
  };
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    char32_t cp = text::decode_at(s, i, &len);
    i += len;
    // Characters past U+FFFF take two units. For U+1F3D6 the rest is 0xF3D6: its upper bits, 0x3C,
    // give D83C and its lower ten, 0x3D6, give DFD6.
    if (cp >= 0x10000) {
      put(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      put(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3ff)));
    } else {
      put(static_cast<uint16_t>(cp));
    }
  }
  return out;
}

std::string enex(std::string_view declaration, std::string_view notes) {
  // The parts are joined as bytes, with no conversion: the caller must have written the notes in
  // the encoding the declaration names, or convert the whole result afterwards.
  return std::string(declaration) + "\n<en-export>\n" + std::string(notes) + "</en-export>\n";
}

std::string png(uint8_t shade) {
  images::Image img;
  img.width = 4;
  img.height = 3;
  // Four bytes for each of the 4 by 3 pixels, all set to the shade. Different shades give
  // different files, which make_zip needs in order to find the entry it must damage.
  img.pixels.assign(4 * 3 * 4, shade);
  return *images::encode_png(img);
}

std::string jpeg() {
  std::vector<uint8_t> px(16 * 8 * 3, 90);
  std::string out;
  // The library hands over the file in pieces, so the callback appends to the string instead of
  // setting it.
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
      &out, 16, 8, 3, px.data(), 90);
  return out;
}

struct ZipItem {
  std::string name;
  std::string bytes;
  bool corrupt = false;  // stored, with one byte changed after its CRC was taken
};

// Builds the archive in memory and damages it after it is closed. The checksums are computed from
// the intact bytes, so a byte changed later no longer matches its entry's CRC, while the archive's
// own structure stays readable.
std::string make_zip(const std::vector<ZipItem>& items) {
  zip_error_t err;
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  // The archive takes over the source when it is opened from it; the extra reference keeps the
  // buffer alive so that the finished bytes can still be read.
  zip_source_keep(buf);
  zip_t* za = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  for (const auto& it : items) {
    // The 0 leaves the bytes with the caller: libzip reads them when the archive is closed, so
    // `items` must live until finish_zip returns.
    zip_source_t* s = zip_source_buffer_create(it.bytes.data(), it.bytes.size(), 0, &err);
    zip_int64_t idx = zip_file_add(za, it.name.c_str(), s, 0);
    // Stored without compression, so that the entry's bytes appear unchanged in the archive and
    // can be searched for below.
    if (it.corrupt) zip_set_file_compression(za, idx, ZIP_CM_STORE, 0);
  }
  std::string zip = import_test::finish_zip(za, buf);
  for (const auto& it : items) {
    if (!it.corrupt) continue;
    // Finds the first match, so a damaged item's bytes must not appear earlier in the archive.
    auto at = zip.find(it.bytes);
    EXPECT_NE(at, std::string::npos) << it.name;
    // One flipped bit in the middle of the entry: among the 64 letters of b.md, the "b" at offset
    // 32 becomes "B".
    if (at != std::string::npos) zip[at + it.bytes.size() / 2] ^= 0x20;
  }
  return zip;
}

// A note record with a fixed id made from n, and a picture record of that note.
store::Note note(int n, const std::string& title) {
  store::Note x;
  // The number is padded to twelve digits, so that the id has the length of a UUID: note 3 ends in
  // 000000000003.
  x.id = fmt::format("00000000-0000-4000-8000-{:012}", n);
  x.title = title;
  x.created = x.modified = 1700000000000 + n;
  return x;
}
store::ImageInfo picture(int n) {
  store::ImageInfo p;
  p.id = fmt::format("11111111-0000-4000-8000-{:012}", n);
  // Taken from note() rather than written out, so that picture n still belongs to note n if the id
  // pattern changes.
  p.note_id = note(n, "").id;
  p.created = p.modified = 1700000000000 + n;
  return p;
}

// Notes come in already serialized, so that a test can slip in a record that store::Note could not
// hold; the pictures are serialized here.
std::string own_document(const std::vector<std::string>& notes, const std::vector<store::ImageInfo>& pictures) {
  std::string doc = "{\"moravel_export\":1,\"notes\":[";
  for (std::size_t i = 0; i < notes.size(); ++i) doc += (i ? "," : "") + notes[i];
  doc += "],\"images\":[";
  for (std::size_t i = 0; i < pictures.size(); ++i) doc += (i ? "," : "") + pictures[i].serialize();
  return doc + "]}";
}

using Files = std::vector<std::pair<std::string, std::string>>;

// One import and everything it must leave behind: what is printed, the exit status and the content
// of the store. A row gets its own folder and its own store, so rows do not affect one another.
struct Row {
  std::string name;
  Files files;                      // written under the row's folder
  std::string path;                 // what is imported, relative to the row's folder ("" the folder)
  std::string counts;               // the report line after "{path}: "
  std::vector<std::string> errors;  // the messages on standard error, without their indent
  int status;
  // Keyed by title, so the notes of one row need different titles or one would hide another.
  std::map<std::string, std::string> notes;  // title -> body of the notes stored
  // Must be written in ascending order, because the test sorts the ids it finds.
  std::vector<std::string> pictures;         // ids of the pictures stored with their files
};

std::vector<Row> rows() {
  // Two good notes placed around a fault, to show that the rest of the file is still read.
  const std::string notes_ab = "<note><title>a</title></note>\n<note><title>b</title></note>\n";
  std::vector<Row> out;

  // Each encoding an .enex may declare, or its byte order mark says.
  const std::string latin1_note =
      "<note><title>Caf\xe9 \xe0 No\xebl</title><tag>r\xe9"
      "f\xe9rence</tag>"
      "<content><![CDATA[<en-note>cr\xe8me</en-note>]]></content></note>\n";
  // The accented letters are single bytes in the file and must come out as UTF-8. The tag ends up
  // in the body, after a blank line, as #référence.
  out.push_back({"ISO-8859-1",
                 {{"latin1.enex", enex("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", latin1_note)}},
                 "latin1.enex",
                 "[\"Evernote\"] — 1 créées, 0 mises à jour, 0 ignorées",
                 {},
                 0,
                 {{"Café à Noël", "crème\n\n#référence"}}});
  // Bytes 92, 9C and 80 are ’, œ and € in this encoding but control characters in ISO-8859-1, so
  // the row tells the two apart. The last five bytes have no character assigned and give one
  // replacement each.
  const std::string cp1252_note = "<note><title>L\x92\x9cuvre \x80 5 \x81\x8d\x8f\x90\x9d</title></note>\n";
  for (const char* label : {"windows-1252", "CP1252"})
    out.push_back({label,
                   {{"w.enex", enex(fmt::format("<?xml version='1.0' encoding='{}'?>", label), cp1252_note)}},
                   "w.enex",
                   "[\"Evernote\"] — 1 créées, 0 mises à jour, 0 ignorées",
                   {},
                   0,
                   {{"L’œuvre € 5 " + R + R + R + R + R, ""}}});
  const std::string utf16_doc =
      enex("<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
           "<note><title>Plage été 🏖 &amp; &#x263A;</title><tag>Vacances d'été</tag></note>\n");
  // The entities are resolved after decoding, &#x263A; to ☺. The tag is lowercased, with its space
  // and apostrophe turned into hyphens; the note has no content, so its body begins with the blank
  // line before the tags.
  const std::map<std::string, std::string> utf16_notes = {{"Plage été 🏖 & ☺", "\n\n#vacances-d-été"}};
  const std::string line = "[\"Evernote\"] — 1 créées, 0 mises à jour, 0 ignorées";
  out.push_back(
      {"UTF-16LE with BOM", {{"le.enex", "\xff\xfe" + utf16(utf16_doc, false)}}, "le.enex", line, {}, 0, utf16_notes});
  out.push_back(
      {"UTF-16BE with BOM", {{"be.enex", "\xfe\xff" + utf16(utf16_doc, true)}}, "be.enex", line, {}, 0, utf16_notes});
  // The declaration says UTF-16 but not the byte order, and there is no mark: the order has to
  // come from the text, which begins 3C 00 here and 00 3C in the next row.
  out.push_back({"UTF-16LE without BOM", {{"le.enex", utf16(utf16_doc, false)}}, "le.enex", line, {}, 0, utf16_notes});
  out.push_back({"UTF-16BE without BOM", {{"be.enex", utf16(utf16_doc, true)}}, "be.enex", line, {}, 0, utf16_notes});
  // A surrogate without its pair is a unit UTF-16 cannot hold.
  std::string lone = utf16(enex("<?xml version=\"1.0\"?>", "<note><title>a_b</title></note>\n" + notes_ab), false);
  // The underscore is the unit 5F 00 and is overwritten by 00 D8, the high surrogate D800. The
  // letter b follows it instead of a low surrogate, so one replacement character is expected
  // between a and b.
  lone.replace(lone.find(std::string("_\0", 2)), 2, std::string("\x00\xd8", 2));
  out.push_back({"UTF-16 with a lone surrogate",
                 {{"lone.enex", lone}},
                 "lone.enex",
                 "[\"Evernote\"] — 3 créées, 0 mises à jour, 0 ignorées",
                 {},
                 0,
                 {{"a" + R + "b", ""}, {"a", ""}, {"b", ""}}});
  // The byte FF cannot occur in UTF-8. It costs one character of the title, not the note, and is
  // not reported as an error.
  out.push_back({"UTF-8 with a stray byte",
                 {{"u.enex", enex("<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                  "<note><title>Caf\xff</title></note>\n" + notes_ab)}},
                 "u.enex",
                 "[\"Evernote\"] — 3 créées, 0 mises à jour, 0 ignorées",
                 {},
                 0,
                 {{"Caf" + R, ""}, {"a", ""}, {"b", ""}}});
  // Without a known encoding nothing in the file can be read, so here both good notes are lost
  // too. Column 31 is where the name KOI8-R starts, just after its opening quote.
  out.push_back({"an encoding no reader knows",
                 {{"k.enex", enex("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>", notes_ab)}},
                 "k.enex",
                 "[\"Evernote\"] — 0 créées, 0 mises à jour, 0 ignorées",
                 {"k.enex: unknown encoding at line 1, column 31; stopped after 0 notes"},
                 1,
                 {}});

  // Text files holding JSON of no export's shape are notes; an export's shape is still JSON.
  out.push_back({".txt notes that are JSON",
                 {{"2024.txt", "2024"},
                  {"citation.txt", "\"citation\""},
                  {"liste.txt", "[1,2,3]"},
                  {"objet.txt", R"({"pin": "1234"})"},
                  {"simplenote.txt", R"({"activeNotes":[{"id":"s1","content":"De Simplenote\ncorps"}]})"},
                  {"vrai.txt", "true"}},
                 "",
                 "[\"Markdown\", \"Simplenote\"] — 6 créées, 0 mises à jour, 0 ignorées",
                 {},
                 0,
                 {{"2024", "2024"},
                  {"citation", "\"citation\""},
                  {"liste", "[1,2,3]"},
                  {"objet", R"({"pin": "1234"})"},
                  {"De Simplenote", "corps"},
                  {"vrai", "true"}}});

  // The program's own archive with damaged pictures among good ones.
  std::vector<std::string> four;
  std::vector<store::ImageInfo> five;
  // Both lists receive five records, and picture n belongs to note n, so a lost picture can be
  // matched with a note that must remain.
  for (int n = 1; n <= 5; ++n) {
    four.push_back(note(n, fmt::format("photo {}", n)).serialize());
    five.push_back(picture(n));
  }
  store::ImageInfo drawn = five[2];
  // Picture 3 also carries a stroke, so the entry that needs converting is imported together with
  // drawing data.
  drawn.strokes.push_back({0xff0000ff, 2, false, {{0, 0}, {3, 2}}});
  five[2] = drawn;
  const std::string good = png(10);
  // The archive finds a picture's file by its id, so entry names are derived from the same helper
  // as the records.
  auto entry = [](int n) { return fmt::format("images/{}.png", picture(n).id); };
  // Entry 1 is cut in half, 2 is plain text, 3 is a JPEG under a .png name, 4 has a wrong CRC and
  // 5 is good. Pictures 3 and 5 are stored, the JPEG as a PNG; the other three are reported in the
  // order of their entries. All five notes are created, with or without their picture.
  out.push_back({"own archive, damaged pictures",
                 {{"own.zip", make_zip({{entry(1), good.substr(0, good.size() / 2)},
                                        {entry(2), "pas une image"},
                                        {entry(3), jpeg()},
                                        {entry(4), png(20), true},
                                        {entry(5), good},
                                        {"moravel-export.json", own_document(four, five)}})}},
                 "own.zip",
                 "[\"Moravel\"] — 5 créées, 0 mises à jour, 0 ignorées",
                 {entry(1) + ": decoding PNG: truncated PNG",
                  entry(2) + ": unreadable image: Image not of any known type, or corrupt", entry(4) + ": CRC error (in own.zip)"},
                 1,
                 {{"photo 1", ""}, {"photo 2", ""}, {"photo 3", ""}, {"photo 4", ""}, {"photo 5", ""}},
                 {picture(3).id, picture(5).id}});

  // The program's own archive with bad records among good ones.
  store::Note bad_id = note(3, "pas un id");
  // The id is replaced after the record is made, so that nothing else in it is wrong.
  bad_id.id = "pas-un-id";
  std::string bad_title = note(2, "").serialize();
  // The text searched for, "title":"" with its quotes, is 10 characters long. Putting the number 5
  // in place of the empty string leaves valid JSON with a value of the wrong type, so this record
  // fails and not the whole document.
  bad_title.replace(bad_title.find("\"title\":\"\""), 10, "\"title\":5");
  store::ImageInfo bad_picture = picture(1);
  // Picture ids become part of file paths, so one that is not a UUID must be refused before a file
  // is written under it.
  bad_picture.id = "../../ailleurs";
  // Records are numbered from 1 in the order of their list, and the id is quoted as it stands in
  // the record, even when the id is what is wrong. Note 4 and picture 4 come after the bad records
  // and must still be stored.
  out.push_back(
      {"own archive, bad records",
       {{"own.zip", make_zip({{entry(4), good},
                              {"moravel-export.json", own_document({note(1, "un").serialize(), bad_title,
                                                                    bad_id.serialize(), note(4, "quatre").serialize()},
                                                                   {bad_picture, picture(4)})}})}},
       "own.zip",
       "[\"Moravel\"] — 2 créées, 0 mises à jour, 0 ignorées",
       {"moravel-export.json: note 2 \"" + note(2, "").id + "\": invalid type: integer `5`, expected a string",
        "moravel-export.json: note 3 \"pas-un-id\": invalid value: string \"pas-un-id\", expected a UUID",
        "moravel-export.json: picture 1 \"../../ailleurs\": invalid value: string \"../../ailleurs\", expected a UUID"},
       1,
       {{"un", ""}, {"quatre", ""}},
       {picture(4).id}});

  // Other applications' zips and folders with one entry that does not unpack.
  const std::string crc = make_zip({{"a.md", "alpha"}, {"b.md", std::string(64, 'b'), true}, {"c.md", "gamma"}});
  // Two notes are created and the status is still 1: a partial import counts as a failure for the
  // caller.
  out.push_back({"zip with a CRC error",
                 {{"crc.zip", crc}},
                 "crc.zip",
                 "[\"Markdown\"] — 2 créées, 0 mises à jour, 0 ignorées",
                 {"b.md: CRC error (in crc.zip)"},
                 1,
                 {{"a", "alpha"}, {"c", "gamma"}}});
  // The message is the same as when the zip is imported directly: it names the entry and the zip,
  // not the folder. The loose file next to the zip is imported as well.
  out.push_back({"folder with that zip and a good .md",
                 {{"crc.zip", crc}, {"good.md", "bon"}},
                 "",
                 "[\"Markdown\"] — 3 créées, 0 mises à jour, 0 ignorées",
                 {"b.md: CRC error (in crc.zip)"},
                 1,
                 {{"a", "alpha"}, {"c", "gamma"}, {"good", "bon"}}});
  // The file begins with the signature of a zip entry but has no directory at its end, so opening
  // it fails as a whole and the error names the zip itself.
  out.push_back({"folder with a zip that does not open",
                 {{"broken.zip", "PK\x03\x04 pas une archive"}, {"good.md", "bon"}},
                 "",
                 "[\"Markdown\"] — 1 créées, 0 mises à jour, 0 ignorées",
                 {"broken.zip: Not a zip archive"},
                 1,
                 {{"good", "bon"}}});

  // A JSON file cut short.
  out.push_back(
      {"truncated .json",
       {{"cut.json", R"({"activeNotes":[{"id":"s1","content":"perdu")"}, {"note.md", "gardée"}},
       "",
       "[\"Markdown\"] — 1 créées, 0 mises à jour, 0 ignorées",
       {"cut.json: parse error at line 1, column 45: syntax error while parsing object - unexpected end of input; "
        "expected '}'"},
       1,
       {{"note", "gardée"}}});
  // The text of the last row stops after 44 characters, so the error at column 45 points to where
  // the closing brace was due.
  return out;
}

TEST(ImportDamage, EachEncodingAndEachDamagedEntry) {
  testenv::Sandbox sandbox;
  const std::vector<Row> table = rows();
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // The index is the row's distance from the start of the vector, which is why the loop must
    // take rows by reference: a copy would lie outside the table.
    const fs::path folder = sandbox.root() / "in" / fmt::format("{:02}", &row - table.data());
    for (const auto& [rel, bytes] : row.files) testenv::write_file(folder / rel, bytes);
    const fs::path path = row.path.empty() ? folder : folder / row.path;
    // The store lies beside the folder, as "00-data" next to "00": inside it, a row that imports
    // the whole folder could meet the store's own files. Being new for each row, it also explains
    // the 0 updated in the expected counts.
    const fs::path data = folder.string() + "-data";
    auto r = testenv::run({testenv::moravel_exe(), "import", path.string()}, "", {{"MORAVEL_DATA", data.string()}});

    EXPECT_EQ(r.out, path.string() + ": " + row.counts + "\n");
    // The messages are compared as one text, so their order, their indent of two spaces and the
    // absence of anything else are checked too.
    std::string err;
    for (const auto& e : row.errors) err += "  " + e + "\n";
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, row.status);

    // Opened after the import has ended, so what is compared is what the program left on disk and
    // not its report.
    auto store = testenv::open_store(data);
    std::map<std::string, std::string> notes;
    auto stored = store.notes();
    ASSERT_TRUE(stored);
    for (const auto& n : *stored) notes[n.title] = n.body;
    EXPECT_EQ(notes, row.notes);
    std::vector<std::string> pictures;
    auto all = store.all_images();
    ASSERT_TRUE(all);
    for (const auto& p : *all) {
      // Every picture stored is a PNG, both files there.
      const std::string orig = testenv::read_file(store.image_original_path(p.id));
      // The bytes are checked, not the name: an original copied as it came, such as the JPEG,
      // would fail here.
      EXPECT_TRUE(images::check_png(orig)) << p.id;
      EXPECT_TRUE(fs::exists(store.image_path(p.id))) << p.id;
      pictures.push_back(p.id);
    }
    // No order is assumed for what the store returns.
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures, row.pictures);
  }
}

}  // namespace
