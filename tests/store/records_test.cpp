/*
 * Pins down the JSON form of notes, pictures, strokes and secret marks: the exact bytes written,
 * what is accepted back, and the exact text of each refusal. Two sample records filled with
 * awkward values go out through serialize, compact or pretty, and back through deserialize. The
 * list and element readers take either raw text or a value that json::parse has already built, and
 * are held to the same rules. The tests share just the samples and a minimal set of note members,
 * none of which they alter, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/ids.hpp"
#include "base/json.hpp"
#include "store/records.hpp"
#include "base/timeutil.hpp"

namespace {

// Nearly every member differs from its default, so one lost in writing or reading shows up in a
// comparison. The strings mix what must be escaped (quote, newline, tab, backslash, the control
// byte 0x01) with é and an emoji, which go out as they are. The negative time shows that times are
// signed. The exact text in NoteWritesEveryMemberInOrder depends on these values, so change both
// together.
store::Note sample_note() {
  store::Note n;
  n.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  n.title = "Liste \"courses\"";
  n.body = "- [ ] pain\n\t\\ é 😀 \x01";
  n.folder = "Maison/Cuisine";
  n.created = 1700000000000;
  n.modified = -5;
  n.deleted = true;
  n.pinned = true;
  n.source = "md:a.md";
  n.secrets.yes = {"00112233445566aa"};
  n.secrets.no = {"ffeeddccbbaa9988", "0123456789abcdef"};
  return n;
}

// The colour 0xFF0000FF is 4278190335, beyond a signed 32-bit integer. 0.1f and 1e-7f have no
// exact binary form, so they test how floats are printed and read back, while 1.5, 2 and 12 are
// exact. The second stroke has no points, which must stay an empty list and not be dropped.
store::ImageInfo sample_image() {
  store::ImageInfo im;
  im.id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  im.note_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  im.created = 1;
  im.modified = 2;
  im.strokes = {{0xFF0000FFu, 0.1f, false, {{1.5f, 2.0f}, {0.1f, 1e-7f}}}, {0x00000000u, 12.0f, true, {}}};
  im.words = {"plage", "été"};
  return im;
}

// A reader by name, so that one table can hold the cases of every record.
using Reader = std::function<std::string(std::string_view)>;

// Hides the result type of a read function, leaving the error message, or "ok" when the read
// succeeds. A row of the error table whose input is wrongly accepted then fails with "ok" against
// the expected message, and error() is never called on a success.
template <class Read>
Reader reader(Read read) {
  return [read](std::string_view text) -> std::string {
    auto r = read(text);
    return r ? std::string("ok") : r.error().message();
  };
}

// The three members a note can't be read without. The braces are left to each test, so that
// further members can be put before or after these.
const std::string NOTE_MIN = R"("id":"a","created":1,"modified":2)";

}  // namespace

// Compares whole strings, so member order, spacing and escaping all count: reordering the members
// in the writer fails here even though the readers would still accept the text.
TEST(Records, NoteWritesEveryMemberInOrder) {
  EXPECT_EQ(sample_note().serialize(),
            R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"Liste \"courses\"",)"
            R"("body":"- [ ] pain\n\t\\ é 😀 \u0001","folder":"Maison/Cuisine","created":1700000000000,)"
            R"("modified":-5,"deleted":true,"purged":false,"pinned":true,"source":"md:a.md",)"
            R"("secrets":{"yes":["00112233445566aa"],"no":["ffeeddccbbaa9988","0123456789abcdef"]}})");
  // The pretty form indents by two spaces, keeps empty lists on one line as [] and ends without a
  // newline. Default members are written out too, not skipped.
  store::Note empty;
  EXPECT_EQ(empty.serialize(true), R"({
  "id": "",
  "title": "",
  "body": "",
  "folder": "",
  "created": 0,
  "modified": 0,
  "deleted": false,
  "purged": false,
  "pinned": false,
  "source": "",
  "secrets": {
    "yes": [],
    "no": []
  }
})");
}

// Floats are printed with the fewest digits that give the same float back: 0.1f is 0.1, not the
// longer decimal of its double value. Whole floats lose their fraction, so 2.0f is 2 and 12.0f is
// 12, which is why the readers must take an integer where a float is expected.
TEST(Records, PictureAndStrokeForms) {
  auto im = sample_image();
  EXPECT_EQ(im.serialize(),
            R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","note_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("created":1,"modified":2,"deleted":false,"strokes":[)"
            R"({"color":4278190335,"width":0.1,"highlighter":false,"points":[[1.5,2],[0.1,1e-07]]},)"
            R"({"color":0,"width":12,"highlighter":true,"points":[]}],"words":["plage","été"]})");
  // In the pretty form even the two numbers of a point get a line each.
  EXPECT_EQ(im.strokes[0].serialize(true), R"({
  "color": 4278190335,
  "width": 0.1,
  "highlighter": false,
  "points": [
    [
      1.5,
      2
    ],
    [
      0.1,
      1e-07
    ]
  ]
})");
  EXPECT_EQ(store::serialize_strokes({im.strokes[1], im.strokes[1]}),
            R"([{"color":0,"width":12,"highlighter":true,"points":[]},)"
            R"({"color":0,"width":12,"highlighter":true,"points":[]}])");
  EXPECT_EQ(store::serialize_strokes({}), "[]");
  EXPECT_EQ(store::serialize_strings({"a\"", "b"}), R"(["a\"","b"])");
  EXPECT_EQ(store::serialize_strings({}), "[]");
  EXPECT_EQ(store::SecretMarks{}.serialize(), R"({"yes":[],"no":[]})");
}

TEST(Records, RoundTrips) {
  for (bool pretty : {false, true}) {
    auto n = sample_note();
    EXPECT_EQ(store::Note::deserialize(n.serialize(pretty)), n);
    // A new note adds a generated id and a current time to what the fixed sample covers.
    auto fresh = store::Note::create("t", "b", "f");
    EXPECT_EQ(store::Note::deserialize(fresh.serialize(pretty)), fresh);
    auto im = sample_image();
    EXPECT_EQ(store::ImageInfo::deserialize(im.serialize(pretty)), im);
    EXPECT_EQ(store::Stroke::deserialize(im.strokes[0].serialize(pretty)), im.strokes[0]);
    EXPECT_EQ(store::SecretMarks::deserialize(n.secrets.serialize(pretty)), n.secrets);
  }
  auto im = sample_image();
  EXPECT_EQ(store::read_stroke_list(store::serialize_strokes(im.strokes)), im.strokes);
  // The words are written on their own but read from a parsed value, hence the json::parse in
  // between.
  auto words = json::parse(store::serialize_strings(im.words));
  ASSERT_TRUE(words);
  EXPECT_EQ(store::read_buffered_strings(*words), im.words);
}

TEST(Records, CreateMakesALiveNoteWithOneClockReading) {
  // The two readings bracket the call, so the test needs no fixed clock. Equal created and
  // modified times show that a new note doesn't look edited.
  int64_t before = timeutil::now_ms();
  auto n = store::Note::create("Titre", "corps", "dossier");
  int64_t after = timeutil::now_ms();
  EXPECT_TRUE(ids::is_uuid(n.id));
  EXPECT_NE(n.id, store::Note::create("", "", "").id);
  EXPECT_EQ(n.created, n.modified);
  EXPECT_LE(before, n.created);
  EXPECT_LE(n.created, after);
  EXPECT_EQ(n.title, "Titre");
  EXPECT_EQ(n.body, "corps");
  EXPECT_EQ(n.folder, "dossier");
  EXPECT_FALSE(n.deleted || n.purged || n.pinned);
  EXPECT_EQ(n.source, "");
  EXPECT_EQ(n.secrets, store::SecretMarks{});
}

// A title with something in it wins, trimmed: " mot \t" gives "mot" whatever the body says. A
// blank one falls back to the body's first line with text, without its heading mark: "\n#
// Courses\nlait" gives "Courses". A no-break space counts as blank, and with nothing in either the
// result is empty.
TEST(Records, DisplayTitle) {
  struct Case {
    const char* title;
    const char* body;
    const char* shown;
  };
  for (const auto& c : {Case{"  ", "\n# Courses\nlait", "Courses"}, Case{" mot \t", "# autre", "mot"}, Case{"", "", ""},
                        Case{"\u00a0", "première ligne\nseconde", "première ligne"}}) {
    store::Note n;
    n.title = c.title;
    n.body = c.body;
    EXPECT_EQ(n.display_title(), c.shown) << c.title << "|" << c.body;
  }
}

// Shows which members may be left out. Id and both times are required of a note, note_id as well
// of a picture, and colour, width and points of a stroke; secret marks require nothing.
TEST(Records, MissingMembersTakeTheirDefaults) {
  auto n = store::Note::deserialize("{" + NOTE_MIN + "}");
  ASSERT_TRUE(n) << n.error().message();
  store::Note want;
  want.id = "a";
  want.created = 1;
  want.modified = 2;
  EXPECT_EQ(*n, want);

  auto im = store::ImageInfo::deserialize(R"({"id":"i","note_id":"n","created":1,"modified":2})");
  ASSERT_TRUE(im) << im.error().message();
  EXPECT_FALSE(im->deleted);
  EXPECT_TRUE(im->strokes.empty());
  EXPECT_TRUE(im->words.empty());

  // 4294967295 is the largest colour that fits in 32 unsigned bits; one more is refused in
  // ErrorMessages.
  auto s = store::Stroke::deserialize(R"({"color":4294967295,"width":3,"points":[]})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->color, 4294967295u);
  EXPECT_EQ(s->width, 3.0f);  // an integer width reads as a float
  EXPECT_FALSE(s->highlighter);
  EXPECT_TRUE(s->points.empty());

  EXPECT_EQ(store::SecretMarks::deserialize("{}"), store::SecretMarks{});
}

TEST(Records, UnknownMembersAreSkippedAndNamesMatchExactly) {
  // The values under the odd names would be errors if they were matched: "ID" holds a number and
  // "Title" a null, where strings are expected. The "id" nested inside "extra" must not count as
  // the note's own, or the real one would be a duplicate.
  auto n = store::Note::deserialize(R"({"extra":[1,{"id":5,"x":[]}],"ID":7,"Title":null,)" + NOTE_MIN + "}");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(n->id, "a");
  EXPECT_EQ(n->title, "");
  auto s = store::Stroke::deserialize(R"({"color":1,"width":0.5,"points":[[0.1,2.5e1]],"Width":"x"})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->width, 0.5f);
  EXPECT_EQ(s->points, (std::vector<std::pair<float, float>>{{0.1f, 25.0f}}));
}

// A purged note is a deleted one, whatever the text says: the reader sets deleted even over an
// explicit false, so code that looks at deleted alone also passes over purged notes.
TEST(Records, PurgedReadsAsDeletedToo) {
  auto n = store::Note::deserialize("{" + NOTE_MIN + R"(,"deleted":false,"purged":true})");
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->purged);
  EXPECT_TRUE(n->deleted);
}

// Records can also come as arrays, with the values in the order the members are written. Trailing
// members with defaults may be left out: six values reach as far as modified, and pinned stays
// false. Stopping before a required member is a length error instead.
TEST(Records, PositionalArrayForm) {
  auto n = store::Note::deserialize(R"(["a","t","b","f",1,2])");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(n->title, "t");
  EXPECT_EQ(n->folder, "f");
  EXPECT_EQ(n->modified, 2);
  EXPECT_FALSE(n->pinned);

  // All eleven values, with the nested marks in array form too: the first list is yes, the second
  // no.
  auto full = store::Note::deserialize(R"(["a","t","b","f",1,2,true,false,true,"src",[["y1"],["n1","n2"]]])");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_TRUE(full->deleted);
  EXPECT_TRUE(full->pinned);
  EXPECT_EQ(full->source, "src");
  EXPECT_EQ(full->secrets.yes, std::vector<std::string>{"y1"});
  EXPECT_EQ(full->secrets.no, (std::vector<std::string>{"n1", "n2"}));

  auto im = store::ImageInfo::deserialize(R"(["i","n",1,2,false,[[255,1.5,true,[[1,2]]]],["w"]])");
  ASSERT_TRUE(im) << im.error().message();
  ASSERT_EQ(im->strokes.size(), 1u);
  EXPECT_EQ(im->strokes[0], (store::Stroke{255, 1.5f, true, {{1.0f, 2.0f}}}));
  EXPECT_EQ(im->words, std::vector<std::string>{"w"});

  auto s = store::Stroke::deserialize("[7,2,false,[]]");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->color, 7u);
}

// Messages are compared whole. "Invalid type" means the wrong kind of value, "invalid value" a
// number of the right kind that doesn't fit: for a u32 colour, 1.0 is the first and 4294967296 the
// second.
TEST(Records, ErrorMessages) {
  const Reader note = reader(store::Note::deserialize);
  const Reader image = reader(store::ImageInfo::deserialize);
  const Reader stroke = reader(store::Stroke::deserialize);
  const Reader marks = reader(store::SecretMarks::deserialize);
  const Reader strokes = reader(store::read_stroke_list);
  const Reader string = reader(store::read_string);
  const Reader string_bytes = reader(store::read_string_bytes);
  // Rows point at the readers above instead of copying them, so those must outlive the table.
  struct Case {
    const Reader* read;
    std::string input;
    std::string message;
  };
  const std::string stroke_ok = R"("color":1,"width":1,"points":[])";
  // Members are checked as they come and missing ones only at the end, so {"title":5} reports the
  // title and not the absent id. Several missing members are reported in the record's order, not
  // the text's. A repeated name is refused before its value is looked at, hence "duplicate field"
  // for {"id":"a","id":5}. Arrays work alike: ["a",5] fails on the 5 before its length matters.
  // 1e39 is a valid double but beyond the largest float, about 3.4e38.
  const Case cases[] = {
      // presence and repetition
      {&note, "{}", "missing field `id`"},
      {&note, R"({"id":"a","created":1})", "missing field `modified`"},
      {&note, R"({"modified":1,"created":1})", "missing field `id`"},
      {&note, R"({"id":"a","id":"b","created":1,"modified":2})", "duplicate field `id`"},
      {&note, "{" + NOTE_MIN + R"(,"pinned":true,"pinned":true})", "duplicate field `pinned`"},
      {&image, R"({"id":"i","created":1,"modified":2})", "missing field `note_id`"},
      {&stroke, R"({"color":1,"width":1})", "missing field `points`"},
      {&marks, R"({"no":[],"no":[]})", "duplicate field `no`"},
      // the first fault in text order is the one reported
      {&note, R"({"title":5})", "invalid type: integer `5`, expected a string"},
      {&note, R"({"id":"a","id":5})", "duplicate field `id`"},
      // types
      {&note, "{" + NOTE_MIN + R"(,"title":null})", "invalid type: null, expected a string"},
      {&note, R"({"id":["a"],"created":1,"modified":2})", "invalid type: sequence, expected a string"},
      {&note, "{" + NOTE_MIN + R"(,"deleted":1})", "invalid type: integer `1`, expected a boolean"},
      {&note, "{" + NOTE_MIN + R"(,"pinned":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {&note, R"({"id":"a","created":1.5,"modified":2})", "invalid type: floating point `1.5`, expected i64"},
      {&note, R"({"id":"a","created":1e3,"modified":2})", "invalid type: floating point `1000.0`, expected i64"},
      {&note, R"({"id":"a","created":"1","modified":2})", R"(invalid type: string "1", expected i64)"},
      {&note, R"({"id":"a","created":1,"modified":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {&note, "{" + NOTE_MIN + R"(,"secrets":"x"})", R"(invalid type: string "x", expected struct SecretMarks)"},
      {&note, "{" + NOTE_MIN + R"(,"secrets":{"yes":[1]}})", "invalid type: integer `1`, expected a string"},
      {&note, "{" + NOTE_MIN + R"(,"secrets":{"yes":{}}})", "invalid type: map, expected a sequence"},
      {&note, R"("x")", R"(invalid type: string "x", expected struct Note)"},
      {&note, "null", "invalid type: null, expected struct Note"},
      {&note, "7", "invalid type: integer `7`, expected struct Note"},
      {&marks, "true", "invalid type: boolean `true`, expected struct SecretMarks"},
      {&image, "[]", "invalid length 0, expected struct ImageInfo with 7 elements"},
      {&image, R"({"id":"i","note_id":"n","created":1,"modified":2,"strokes":{}})",
       "invalid type: map, expected a sequence"},
      {&image, R"({"id":"i","note_id":"n","created":1,"modified":2,"words":[null]})",
       "invalid type: null, expected a string"},
      {&image, R"({"id":"i","note_id":"n","created":1,"modified":2,"strokes":[{"color":1}]})", "missing field `width`"},
      {&stroke, "1.5", "invalid type: floating point `1.5`, expected struct Stroke"},
      // numbers
      {&stroke, R"({"color":4294967296,"width":1,"points":[]})", "invalid value: integer `4294967296`, expected u32"},
      {&stroke, R"({"color":-1,"width":1,"points":[]})", "invalid value: integer `-1`, expected u32"},
      {&stroke, R"({"color":1.0,"width":1,"points":[]})", "invalid type: floating point `1.0`, expected u32"},
      {&stroke, R"({"color":1,"width":"2","points":[]})", R"(invalid type: string "2", expected f32)"},
      {&stroke, R"({"color":1,"width":1e39,"points":[]})", "invalid value: floating point `1e+39`, expected f32"},
      {&stroke, "{" + stroke_ok + R"(,"highlighter":0})", "invalid type: integer `0`, expected a boolean"},
      // points
      {&stroke, R"({"color":1,"width":1,"points":[[1]]})", "invalid length 1, expected a tuple of size 2"},
      {&stroke, R"({"color":1,"width":1,"points":[[]]})", "invalid length 0, expected a tuple of size 2"},
      {&stroke, R"({"color":1,"width":1,"points":[[1,2,3]]})", "invalid length 3, expected a tuple of size 2"},
      {&stroke, R"({"color":1,"width":1,"points":[{"x":1,"y":2}]})", "invalid type: map, expected a tuple of size 2"},
      {&stroke, R"({"color":1,"width":1,"points":[[1,"a"]]})", R"(invalid type: string "a", expected f32)"},
      {&stroke, R"({"color":1,"width":1,"points":[[1,null]]})", "invalid type: null, expected f32"},
      {&stroke, R"({"color":1,"width":1,"points":5})", "invalid type: integer `5`, expected a sequence"},
      // positional form
      {&note, R"(["a"])", "invalid length 1, expected struct Note with 11 elements"},
      {&note, R"(["a","t","b","f",1,2,false,false,false,"",{},"extra"])",
       "invalid length 12, expected struct Note with 11 elements"},
      {&note, R"(["a",5])", "invalid type: integer `5`, expected a string"},
      {&stroke, "[1,2]", "invalid length 2, expected struct Stroke with 4 elements"},
      {&stroke, "[1,2,false,[],0]", "invalid length 5, expected struct Stroke with 4 elements"},
      {&marks, "[[],[],[]]", "invalid length 3, expected struct SecretMarks with 2 elements"},
      // lists and strings
      {&strokes, "{}", "invalid type: map, expected a sequence"},
      {&strokes, "[{" + stroke_ok + "},5]", "invalid type: integer `5`, expected struct Stroke"},
      {&string, "5", "invalid type: integer `5`, expected a string"},
      {&string_bytes, "[]", "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ((*c.read)(c.input), c.message) << c.input;
}

// Whitespace may follow the value, but nothing else: a stray word, a second record or a comma
// fails the read, as does a missing closing brace, instead of the first record being returned and
// the rest ignored.
TEST(Records, WholeTextMustBeOneValue) {
  const std::string good = "{" + NOTE_MIN + "}";
  EXPECT_TRUE(store::Note::deserialize(good + " \n\t"));
  for (const std::string& bad : {good + " x", good + good, good + ",", std::string("{") + NOTE_MIN}) {
    auto n = store::Note::deserialize(bad);
    ASSERT_FALSE(n) << bad;
    // Looks for a part of the message only, leaving the wording of the parser's details free.
    EXPECT_NE(n.error().message().find("parse error"), std::string::npos) << n.error().message();
  }
  EXPECT_FALSE(store::read_stroke_list("[] []"));
  EXPECT_FALSE(store::read_string("\"a\" \"b\""));
}

TEST(Records, ElementReaders) {
  EXPECT_EQ(store::read_string(R"( "a\u00e9\n" )"), "aé\n");
  EXPECT_EQ(store::read_string_bytes(R"("x")"), "x");
  EXPECT_FALSE(store::read_string_bytes("\"\xff\""));  // ill-formed UTF-8 inside a string

  auto nums = json::parse("[0, 4294967295, -9223372036854775808, 9223372036854775807, 0.1, -3]");
  ASSERT_TRUE(nums);
  // Refers into nums, which must stay alive while v is used.
  const auto& v = nums->items;
  EXPECT_EQ(store::read_u32(v[0]), 0u);
  EXPECT_EQ(store::read_u32(v[1]), 4294967295u);
  EXPECT_EQ(store::read_i64(v[2]), INT64_MIN);
  EXPECT_EQ(store::read_i64(v[3]), INT64_MAX);
  EXPECT_EQ(store::read_f32(v[4]), 0.1f);
  EXPECT_EQ(store::read_f32(v[5]), -3.0f);
  // INT64_MAX has more digits than a float holds, so both sides round to 2^63: a large integer
  // read as a float loses precision but isn't refused.
  EXPECT_EQ(store::read_f32(v[3]), 9223372036854775807.0f);

  auto bools = json::parse("[true,false]");
  ASSERT_TRUE(bools);
  EXPECT_EQ(store::read_bool(bools->items[0]), true);
  EXPECT_EQ(store::read_bool(bools->items[1]), false);
}

TEST(Records, NoteAndPictureLists) {
  auto notes = json::parse("[" + sample_note().serialize(true) + ",{" + NOTE_MIN + "}]");
  ASSERT_TRUE(notes);
  auto list = store::read_note_list(*notes);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], sample_note());
  EXPECT_EQ((*list)[1].id, "a");

  // One bad element fails the whole list with that element's own message; the good note before it
  // isn't returned.
  auto bad = json::parse("[{" + NOTE_MIN + "},{\"id\":\"b\"}]");
  ASSERT_TRUE(bad);
  EXPECT_EQ(store::read_note_list(*bad).error().message(), "missing field `created`");
  // A default json::Value is null, which is not taken for an empty list.
  EXPECT_EQ(store::read_note_list(json::Value{}).error().message(), "invalid type: null, expected a sequence");

  auto images = json::parse("[" + sample_image().serialize() + "]");
  ASSERT_TRUE(images);
  auto ims = store::read_image_list(*images);
  ASSERT_TRUE(ims);
  EXPECT_EQ(*ims, std::vector<store::ImageInfo>{sample_image()});
  auto obj = json::parse("{}");
  EXPECT_EQ(store::read_image_list(*obj).error().message(), "invalid type: map, expected a sequence");
}

// The readers refuse ill-formed UTF-8, so a record written with its raw bytes could not be read
// again. The writer puts U+FFFD in their place: the stray byte 0xff, the cut-off sequence 0xc3 and
// the lone continuation byte 0x80 become one each. Such a record comes back readable but not equal
// to what was written.
TEST(Records, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  store::Note n = sample_note();
  n.title = "a\xff";
  n.body = "\xc3";
  n.secrets.yes = {"\x80"};
  for (bool pretty : {false, true}) {
    auto back = store::Note::deserialize(n.serialize(pretty));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->title, "a\uFFFD");
    EXPECT_EQ(back->body, "\uFFFD");
    EXPECT_EQ(back->secrets.yes, std::vector<std::string>{"\uFFFD"});
  }
  store::ImageInfo im = sample_image();
  im.words = {"\xfe\xff"};
  EXPECT_TRUE(store::ImageInfo::deserialize(im.serialize()));
}

TEST(Records, ReadBufferedFollowsTheSameRules) {
  // Parsing keeps both "created" members, so the record reader can still see the repetition and
  // refuse it, rather than one silently winning.
  auto v = json::parse(R"({"id":"a","created":1,"modified":2,"created":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(store::Note::read_buffered(*v).error().message(), "duplicate field `created`");
  auto im = json::parse(sample_image().serialize());
  ASSERT_TRUE(im);
  EXPECT_EQ(store::ImageInfo::read_buffered(*im), sample_image());
  auto m = json::parse(R"({"yes":["a"]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(store::SecretMarks::read_buffered(*m), (store::SecretMarks{{"a"}, {}}));
}
