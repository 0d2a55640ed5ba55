// The readers of other applications' exports, each through a small fixture imported twice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "import/import.hpp"
#include "import/support.hpp"
#include "base/json.hpp"
#include "store/store.hpp"
#include "testenv.hpp"
#include "base/timeutil.hpp"

namespace fs = std::filesystem;
using import::ImportReport;

namespace {

using import_test::Counts;
using import_test::counts;

// Each test gets a fresh fixture: an empty store in a sandbox, export files written under "in",
// and the public entry point import_path run on them. Tests then look notes up by source key, the
// string an importer derives from where a note came from. Most import the same path twice or more,
// since that key is what makes a second import find the first one's notes instead of creating new
// ones.
class ImportFormats : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so tests may dereference the store
  // without checking it. It is an optional because a Store comes only from open(), which can fail.
  void SetUp() override {
    auto s = store::Store::open(sandbox.data());
    ASSERT_TRUE(s) << s.error().full();
    store.emplace(std::move(*s));
  }
  // Writing to the same relative path again replaces the export in place. The path stays the same,
  // and with it the source keys, so the next run meets the notes already stored.
  fs::path write(const std::string& rel, const std::string& bytes) {
    fs::path p = sandbox.root() / "in" / rel;
    testenv::write_file(p, bytes);
    return p;
  }
  // The error text is read only when the expectation fails, because gtest evaluates streamed
  // operands only then. On failure an empty report comes back, so the caller's own checks fail too
  // instead of reading a missing value.
  ImportReport run(const fs::path& p) {
    auto r = import::import_path(*store, p);
    EXPECT_TRUE(r) << p << ": " << r.error().full();
    return r ? *r : ImportReport{};
  }
  // The lookup has two layers: the call itself can fail, and a successful call can find no note.
  // Both are checked before the double dereference, and a default note is returned otherwise so
  // that the test goes on to report its other expectations.
  store::Note by_source(const std::string& source) {
    auto n = store->note_by_source(source);
    EXPECT_TRUE(n && *n) << "no note from " << source;
    return n && *n ? **n : store::Note{};
  }
  // The store's revision marker. Equal values before and after an import show that it wrote
  // nothing, which the counts alone would not prove.
  std::string rev() { return store->meta("rev").value_or(""); }

  // Declared before the store on purpose: members are destroyed in reverse order, so the store is
  // closed before the sandbox holding its files goes away.
  testenv::Sandbox sandbox;
  std::optional<store::Store> store;
};

// Leaves the en-export element open. Each user appends its notes and the closing tag, or leaves
// that out to get a truncated file.
const std::string ENEX_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
    "<en-export export-date=\"20240201T100000Z\" application=\"Evernote\" version=\"10.0\">\n";

// The first note is fixed and second_body goes into the second one only, so changing the argument
// must update exactly one note. It lands unescaped inside CDATA and then inside ENML, so it has to
// be valid markup there. The second note has no updated date and no attachment, and both notes
// share one created date.
std::string enex_two_notes(const std::string& second_body) {
  return ENEX_HEAD +
         "<note><title>Q&amp;A &copy;</title><created>20240131T081500Z</created>"
         "<updated> 20240131T091500Z </updated><tag>Work Projects</tag><tag><![CDATA[a]]>b</tag>\n"
         "<content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
         "<en-note><div>Courses</div><div><en-todo checked=\"true\"/>Pain</div><h2>Notes</h2>"
         "<ul><li>un</li><li>deux</li></ul></en-note>]]></content>\n"
         "<resource><data encoding=\"base64\">iVBORw0KGgo=</data><mime>image/png</mime></resource>\n"
         "<note-attributes><author>x</author></note-attributes></note>\n"
         "<note><title>Second</title><created>20240131T081500Z</created><content><![CDATA[<en-note><div><en-todo/>" +
         second_body + "</div></en-note>]]></content></note>\n</en-export>\n";
}

}  // namespace

// Three imports of one path: the first creates both notes, the second finds nothing to do, the
// third sees new text in the second note only.
TEST_F(ImportFormats, EvernoteNotesCreatedSkippedThenUpdated) {
  fs::path file = write("Travail.enex", enex_two_notes("lait"));
  ImportReport first = run(file);
  EXPECT_EQ(first.sources, std::vector<std::string>{"Evernote"});
  EXPECT_EQ(counts(first), (Counts{2, 0, 0}));
  // The note's picture is not imported, and the report says so.
  EXPECT_EQ(first.messages, std::vector<std::string>{"Travail.enex: 1 attached file left out (pictures and documents "
                                                     "are not imported), in 1 note: \"Q&amp;A &copy;\" (1)"});
  EXPECT_TRUE(first.stopped.empty());

  // The key is the file name, the note's position counted from 0 and its created date as written.
  // The position is what tells these two notes apart, as their dates are equal.
  store::Note a = by_source("enex:Travail.enex:0:20240131T081500Z");
  EXPECT_EQ(a.title, "Q&amp;A &copy;");  // a run holding an undeclared entity stays as written
  EXPECT_EQ(a.body, "Courses\n- [x] Pain\n## Notes\n- un\n- deux\n\n#work-projects #a #b");
  EXPECT_EQ(a.folder, "Travail");
  EXPECT_EQ(a.created, 1706688900000);
  // The updated element has spaces around its date in the file, so this value also shows that they
  // are trimmed: 09:15 is 3,600,000 ms after the created time of 08:15.
  EXPECT_EQ(a.modified, 1706692500000);
  store::Note b = by_source("enex:Travail.enex:1:20240131T081500Z");
  EXPECT_EQ(b.body, "- [ ] lait");
  // With no updated date in the file, the created date stands for both.
  EXPECT_EQ(b.modified, b.created);

  std::string r = rev();
  EXPECT_EQ(counts(run(file)), (Counts{0, 0, 2}));
  EXPECT_EQ(rev(), r);

  write("Travail.enex", enex_two_notes("lait entier"));
  EXPECT_EQ(counts(run(file)), (Counts{0, 1, 1}));
  store::Note edited = by_source("enex:Travail.enex:1:20240131T081500Z");
  EXPECT_EQ(edited.id, b.id);
  EXPECT_EQ(edited.body, "- [ ] lait entier");
  // The file still gives only the created date, so the imported time would equal the stored one.
  // An update must move modified forward all the same, hence one millisecond more.
  EXPECT_EQ(edited.modified, b.modified + 1);
}

// Without a created date the key simply ends after the position. Both dates then come from the
// time of the import and differ on the next run, yet the second run must skip the note: such dates
// do not count as a change.
TEST_F(ImportFormats, EvernoteWithoutDatesIsFoundAgain) {
  std::string doc = ENEX_HEAD + "<note><title>Sans date</title><content>texte</content></note></en-export>";
  fs::path file = write("Carnet.enex.enex", doc);
  EXPECT_EQ(counts(run(file)), (Counts{1, 0, 0}));
  store::Note n = by_source("enex:Carnet.enex.enex:0:");
  // Both .enex suffixes are dropped for the folder name, while the source key keeps the full file
  // name.
  EXPECT_EQ(n.folder, "Carnet");
  EXPECT_EQ(n.created, n.modified);
  EXPECT_EQ(counts(run(file)), (Counts{0, 0, 1}));
}

// The reader hands over notes as it completes them, so damage further on does not undo what came
// before. A file that ends between two notes gives no error even though en-export is never closed;
// one cut inside a note does. Entity declarations stop the file before any note is read, so
// neither the nested expansion nor the local file reference takes place.
TEST_F(ImportFormats, BrokenEvernoteFilesKeepWhatCameBefore) {
  std::string full = enex_two_notes("lait");
  struct Case {
    const char* name;
    std::string doc;
    Counts expected;
    const char* message;  // part of the entry's message; empty: no message
  } cases[] = {
      {"cut-inside-cdata.enex", full.substr(0, full.find("lait")), {1, 0, 0}, "unclosed CDATA section"},
      {"cut-between-notes.enex", full.substr(0, full.find("<note><title>Second")), {1, 0, 0}, ""},
      {"mismatched.enex", ENEX_HEAD + "<note><title>a</note></en-export>", {0, 0, 0}, "mismatched tag"},
      {"laughs.enex",
       "<?xml version=\"1.0\"?><!DOCTYPE en-export [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><en-export><note><title>&c;</title></note></en-export>",
       {0, 0, 0},
       "entity declarations are not allowed"},
      {"external.enex",
       "<?xml version=\"1.0\"?><!DOCTYPE en-export [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<en-export><note><title>&x;</title></note></en-export>",
       {0, 0, 0},
       "entity declarations are not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportReport r = run(write(std::string("broken/") + c.name, c.doc));
    EXPECT_EQ(counts(r), c.expected);
    // Beside the stopped file's own message, one names the notes read whose attachments were left out.
    std::vector<std::string> errors;
    // The report's stopped list holds indexes into messages, not texts. at() throws if an index is
    // out of range.
    for (std::size_t i : r.stopped) errors.push_back(r.messages.at(i));
    // Works because the only note that survives in these files is the first one, which has an
    // attachment. For the cut inside CDATA that is 2 messages less 1 error, equal to 1 note
    // created; for the mismatched tag it is 1 less 1, equal to 0.
    EXPECT_EQ(r.messages.size() - errors.size(), c.expected.created);
    if (*c.message) {
      // The file is marked as stopped, and its message says where and after how many notes.
      ASSERT_EQ(errors.size(), 1u);
      // rfind from position 0 can match only at the start, so this checks that the message begins
      // with the file name.
      EXPECT_EQ(errors[0].rfind(std::string(c.name) + ": ", 0), 0u) << errors[0];
      EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
      // The text stops at "note" so that it matches both the singular and the plural form.
      EXPECT_NE(errors[0].find(fmt::format("; stopped after {} note", c.expected.created)), std::string::npos)
          << errors[0];
    } else {
      EXPECT_TRUE(r.stopped.empty());
    }
  }
  // A DTD named by the file is never fetched: its entity reference stays text.
  std::string named =
      "<?xml version=\"1.0\"?><!DOCTYPE en-export SYSTEM \"file:///etc/passwd\">"
      "<en-export><note><title>&x;</title></note></en-export>";
  EXPECT_EQ(counts(run(write("named.enex", named))), (Counts{1, 0, 0}));
  EXPECT_EQ(by_source("enex:named.enex:0:").title, "&x;");
}

// Each bad title sits in the second of three notes, so the first and third show that reading goes
// on undisturbed. A lead byte with no continuation gives one replacement character and the space
// after it survives. The three bytes of an encoded surrogate give three, and the overlong form of
// "<" gives two and must not turn into markup.
TEST_F(ImportFormats, EvernoteBytesThatAreNotUtf8ReadAsReplacementCharacters) {
  const std::string R = "\uFFFD";
  struct Case {
    const char* name;
    std::string title_xml;  // the second note's title as the file holds it
    std::string title;      // as stored
  } cases[] = {
      {"one byte ff", "Caf\xff", "Caf" + R},
      {"a letter cut short", "caf\xc3 cr\xc3\xa8me", "caf" + R + " cr\u00e8me"},
      {"an encoded surrogate",
       "a\xed\xa0\x80"
       "b",
       "a" + R + R + R + "b"},
      {"an overlong less-than", "x\xc0\xbcy", "x" + R + R + "y"},
      {"in a reference's neighbour", "&amp;\xfe&lt;", "&" + R + "<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string doc = ENEX_HEAD;
    for (int i = 0; i < 3; ++i) {
      std::string title = i == 1 ? c.title_xml : fmt::format("n{}", i);
      // The body and the tag carry a stray byte as well, so all three text paths are covered in
      // each note, not only the title.
      doc += "<note><title>" + title + "</title><content><![CDATA[<en-note>corps\xff " + std::to_string(i) +
             "</en-note>]]></content><tag>t\xe9</tag></note>\n";
    }
    // The case's index in the array makes the file name, and so the source keys, unique. This
    // needs c to be a reference; a copy would make the pointer difference meaningless.
    std::string name = fmt::format("utf8-{}.enex", &c - cases);
    ImportReport r = run(write(name, doc + "</en-export>\n"));
    EXPECT_EQ(counts(r), (Counts{3, 0, 0}));
    EXPECT_TRUE(r.messages.empty()) << r.messages[0];
    store::Note second = by_source("enex:" + name + ":1:");
    EXPECT_EQ(second.title, c.title);
    EXPECT_EQ(second.body, "corps" + R + " 1\n\n#t");  // the slug drops what is no letter
    EXPECT_EQ(by_source("enex:" + name + ":2:").title, "n2");
  }
  // A bad byte in the very first title costs nothing either.
  ImportReport first = run(write("premier.enex", ENEX_HEAD + "<note><title>\xff</title></note>"
                                                             "<note><title>b</title></note></en-export>"));
  EXPECT_EQ(counts(first), (Counts{2, 0, 0}));
  EXPECT_EQ(by_source("enex:premier.enex:0:").title, R);
}

// References are decoded in ordinary text but not in CDATA, where "&amp;" stays five characters.
// One undeclared reference leaves its whole run as written, so in "Q&amp;A &copy;" even the
// "&amp;" is not decoded, although "Q&amp;A" alone is.
TEST_F(ImportFormats, EvernoteTextRunsAndCdataPieces) {
  struct Case {
    const char* title_xml;  // what the file holds inside <title>
    const char* title;      // the stored title
  } cases[] = {
      {"Q&amp;A", "Q&A"},
      {"Caf&#233; &lt;x&gt; &#x41;&quot;&apos;", "Caf\u00e9 <x> A\"'"},
      {"Q&amp;A &copy;", "Q&amp;A &copy;"},
      {"&copy;", "&copy;"},
      {"a<!-- c -->b", "ab"},
      {"<![CDATA[a &amp; <b>]]>", "a &amp; <b>"},
      {"x<![CDATA[\r\n]]>y", "x\ny"},  // a CDATA section keeps "\r\n", the note holds "\n"
      {"un\r\ndeux", "un\ndeux"},
  };
  std::string doc = ENEX_HEAD;
  for (const auto& c : cases)
    doc += std::string("<note><title>") + c.title_xml + "</title><content>x</content></note>\n";
  // This extra note comes last, so its position equals the number of cases, which is how it is
  // looked up below.
  doc += "<note><title>t</title><tag>a<!-- -->b</tag><tag> </tag><content>x</content></note>\n</en-export>\n";
  ImportReport r = run(write("runs.enex", doc));
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  // The notes were appended in table order, so the index in the table is also the position in the
  // source key.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(by_source(fmt::format("enex:runs.enex:{}:", i)).title, cases[i].title) << cases[i].title_xml;
  // A comment splits a run into two pieces: two tags; a blank tag appends nothing.
  EXPECT_EQ(by_source(fmt::format("enex:runs.enex:{}:", std::size(cases))).body, "x\n\n#a #b");
}

// Each block starts a new line, runs of blank lines shrink to one and trailing space goes.
// References are decoded once, so "&amp;lt;" gives "&lt;" and not "<". In tables a tab separates
// cells and a line break separates rows, while blocks inside one cell are joined by a space: B and
// 1 give "B 1". An empty last cell leaves no trailing tab.
TEST(HtmlToText, BlocksTodosAndReferences) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<en-note><div>Courses</div><div><en-todo checked=\"true\"/>Pain</div><h2>Notes</h2>"
       "<ul><li>un</li><li>deux</li></ul></en-note>",
       "Courses\n- [x] Pain\n## Notes\n- un\n- deux"},
      {"<ul><li><en-todo/>x</li></ul>", "-\n- [ ] x"},
      {"<EN-TODO CHECKED=\"TRUE\">a</en-todo>b", "- [x] a\n- [ ] b"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\nc"},
      {"<h1>T</h1><p>x</p><h6 class=\"k\">y</h6><h7>z</h7>", "# T\nx\n###### y\nz"},
      {"<b>gras</b> <span style=\"x\">et</span><br/>ligne", "gras et\nligne"},
      {"a\n\n\n\nb   \n", "a\n\nb"},
      {"&amp;lt; &copy; &#233;&#xE9;&#XE9; a&nbsp;b &#xD800; &#1114112; &unknownlong; x & y &Amp;",
       "&lt; &copy; éé&#XE9; a b &#xD800; &#1114112; &unknownlong; x & y &Amp;"},
      {"Q&amp;A", "Q&A"},
      // References to characters XML forbids (NUL, other controls, U+FFFE) stay as written.
      {"a&#0;b&#x0;c&#1;d&#9;e&#xFFFE;f&#xD;g", "a&#0;b&#x0;c&#1;d\te&#xFFFE;f\rg"},
      {"a<", "a"},
      {"a<b>c<brx", "ac"},    // unclosed: its text loses its last character, naming no block
      {"a<p>b<brx", "a\nb"},  // "br" once shortened: a line break, then nothing
      {"<div>x   </div><div>  y</div>", "x\n  y"},
      // As Evernote 10 writes them: checklists as list styles, every item's text in a block,
      // table cells holding blocks.
      {"<ul style=\"--en-todo:true;\"><li style=\"--en-checked:true;\"><div>Lait</div></li>"
       "<li style=\"--en-checked: false;\"><div>Pain</div></li></ul><ul><li><div>x</div></li></ul>",
       "- [x] Lait\n- [ ] Pain\n- x"},
      {"<ul><li>\n    <div>un</div></li><li><p>deux</p><div>suite</div></li></ul>", "- un\n- deux\nsuite"},
      {"<ol style=\"--en-todo:true\"><li><div>a</div><ul><li><div>b</div></li></ul></li><li><div>c</div></li></ol>",
       "- [ ] a\n- b\n- [ ] c"},
      {"<table><tbody><tr><td><div>A1</div></td><td><div>B</div><div>1</div></td></tr>"
       "<tr><th><p>A2</p></th><td><div><br/></div></td></tr></tbody></table><div>après</div>",
       "A1\tB 1\nA2\napr\u00e8s"},
  };
  for (const auto& c : cases) EXPECT_EQ(import::html_to_text(c.html), c.text) << c.html;
}

// One backup covers the note forms: n1 is plain text under a nested tag, n2 holds a Lexical
// document, n5 claims to but holds plain text, n3 is trashed and n4 deleted. The two arguments
// change only n1's date and n5's text, so a later import can tell a date change from a text
// change.
TEST_F(ImportFormats, StandardNotesTagsLexicalAndDates) {
  auto backup = [](const std::string& n1_updated, const std::string& n5_text) {
    std::string lexical =
        R"({"root":{"children":[{"type":"heading","tag":"h2","children":[{"type":"text","text":"Titre"}]},)"
        R"({"type":"paragraph","children":[{"type":"text","text":"Du "},{"type":"link","children":[{"type":"text","text":"texte"}]}]},)"
        R"({"type":"list","listType":"check","children":[{"type":"listitem","checked":true,"children":[{"type":"text","text":"fait"}]}]}]}})";
    // In a backup the Lexical document is a string inside the JSON, so it has to be quoted and
    // escaped once more. n5_text is pasted between quotes as it is and must need no escaping.
    json::Writer w;
    w.string(lexical);
    std::string lex = w.take();
    return std::string(R"({"version":"004","items":[)") +
           R"({"uuid":"t1","content_type":"Tag","content":{"title":"Work","references":[]}},)"
           R"({"uuid":"t2","content_type":"Tag","content":{"title":"Projects","references":[)"
           R"({"uuid":"n1","content_type":"Note"},{"uuid":"t1","content_type":"Tag","reference_type":"TagToParentTag"}]}},)"
           R"({"uuid":"n1","content_type":"Note","created_at":"2024-01-01T10:00:00.000Z","updated_at":")" +
           n1_updated +
           R"(","content":{"title":"Plan","text":"Étape 1","appData":{"org.standardnotes.sn":{"pinned":true}}}},)"
           R"({"uuid":"n2","content_type":"Note","created_at":"2024-01-01T10:00:00Z","content":{"title":"Riche","noteType":"super","text":)" +
           lex +
           R"(}},)"
           R"({"uuid":"n3","content_type":"Note","content":{"title":"Corbeille","text":"x","trashed":true}},)"
           R"({"uuid":"n4","content_type":"Note","deleted":true},)"
           R"({"uuid":"n5","content_type":"Note","created_at":"2024-01-01T10:00:00Z","content":{"title":"Brut","noteType":"super","text":")" +
           n5_text +
           R"("}},)"
           R"({"uuid":"c1","content_type":"SN|Component","content":{"name":"x"}}]})";
  };
  fs::path file = write("Standard Notes Backup.txt", backup("2024-01-02T10:00:00.000Z", "pas du json {"));
  ImportReport first = run(file);
  EXPECT_EQ(first.sources, std::vector<std::string>{"Standard Notes"});
  // Created are n1, n2 and n5. Of the trashed n3 and the deleted n4 only one is counted as
  // skipped, and the tags and the component are not counted.
  EXPECT_EQ(counts(first), (Counts{3, 0, 1}));

  store::Note plan = by_source("sn:n1");
  EXPECT_EQ(plan.title, "Plan");
  EXPECT_EQ(plan.body, "Étape 1\n\n#work/projects");
  // t2 names t1 as its parent, so the note's tag path is Work/Projects. The folder keeps the
  // capitals, while the hashtag in the body is the lower-case slug of the same path.
  EXPECT_EQ(plan.folder, "Work/Projects");
  EXPECT_TRUE(plan.pinned);
  EXPECT_EQ(plan.created, 1704103200000);
  EXPECT_EQ(plan.modified, 1704189600000);
  EXPECT_EQ(by_source("sn:n2").body, "## Titre\n\nDu texte\n\n- [x] fait");
  // A text that does not parse as Lexical is kept as it stands, so the note is not lost or left
  // empty.
  EXPECT_EQ(by_source("sn:n5").body, "pas du json {");

  EXPECT_EQ(counts(run(file)), (Counts{0, 0, 4}));

  // Dates that moved update the dates only; an edited text updates the note under its id.
  write("Standard Notes Backup.txt", backup("2024-01-05T10:00:00.000Z", "corrigé"));
  // The updates are n1, whose date moved, and n5, whose text changed. n2 and the skipped note make
  // up the other 2.
  EXPECT_EQ(counts(run(file)), (Counts{0, 2, 2}));
  store::Note moved = by_source("sn:n1");
  EXPECT_EQ(moved.id, plan.id);
  EXPECT_EQ(moved.body, plan.body);
  EXPECT_EQ(moved.modified, 1704448800000);
  EXPECT_EQ(by_source("sn:n5").body, "corrigé");
}

// A single note whose content is a string instead of an object makes the whole file refused. The
// readable note before it is not imported either, so a backup is never taken in part.
TEST_F(ImportFormats, StandardNotesEncryptedBackupIsRefused) {
  std::string doc = R"({"items":[{"uuid":"n1","content_type":"Note","content":{"title":"ok","text":"x"}},)"
                    R"({"uuid":"n2","content_type":"Note","content":"004:abcdef"}]})";
  ImportReport r = run(write("backup.json", doc));
  EXPECT_EQ(counts(r), (Counts{0, 0, 0}));
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0],
            "backup.json: sauvegarde chiffrée : exporte une sauvegarde « décryptée » depuis Standard Notes / "
            "encrypted backup: export a decrypted backup");
}

// When many notes share one update day, that day is taken as a mass save and their modified date
// falls back to created. Both number and share count: 49 of 200 is 24.5 % but too few, 50 of 300
// is enough notes but only 16.7 %, and 50 of 250, at 20 %, qualifies.
TEST_F(ImportFormats, StandardNotesBulkResaveDayIsIgnored) {
  struct Case {
    int notes, on_day;
    bool bulk;
  } cases[] = {{200, 120, true}, {200, 49, false}, {300, 50, false}, {250, 50, true}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.on_day << " of " << c.notes);
    std::string items;
    for (int i = 0; i < c.notes; ++i) {
      // The notes past on_day each get a different day, so no second day gathers enough notes to
      // count as a mass save.
      std::string day = i < c.on_day ? "2024-03-03" : timeutil::format_date(timeutil::date_from_days(17000 + i));
      items += fmt::format(R"({}{{"uuid":"r{}-{}","content_type":"Note","created_at":"2010-01-01T00:00:00Z",)"
                           R"("updated_at":"{}T12:00:00Z","content":{{"title":"n{}","text":""}}}})",
                           i ? "," : "", round, i, day, i);
    }
    // Raised before the file is named but after the ids are built, which is why the lookups below
    // use round - 1.
    ++round;
    ImportReport r = run(write(fmt::format("bulk{}.json", round), "{\"items\":[" + items + "]}"));
    EXPECT_EQ(r.created, static_cast<uint64_t>(c.notes));
    // Note 0 is on the shared day in each case and the last note is off it, as on_day lies between
    // 1 and notes - 1. The created date is years earlier for both, so equal dates can only mean
    // that the update date was set aside.
    store::Note on_day = by_source(fmt::format("sn:r{}-0", round - 1));
    store::Note other = by_source(fmt::format("sn:r{}-{}", round - 1, c.notes - 1));
    EXPECT_EQ(on_day.modified == on_day.created, c.bulk);
    EXPECT_NE(other.modified, other.created);
  }
}

// A list item that holds only a nested list prints no line of its own but still uses up its
// number, hence 1 and then 3. The checked flag matters only in a list of type "check". A heading
// with a missing or unknown tag falls back to level 1, and a text that is not a string is dropped,
// leaving "####". The root wrapper is optional.
TEST(Lexical, BlocksListsAndInlineText) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {R"({"root":{"children":[{"type":"list","listType":"number","children":[
          {"type":"listitem","children":[{"type":"text","text":"un"}]},
          {"type":"listitem","children":[{"type":"list","listType":"bullet","children":[
             {"type":"listitem","children":[{"type":"text","text":"sous"}]}]}]},
          {"type":"listitem","children":[{"type":"text","text":"trois"}]}]},
          {"type":"paragraph","children":[{"type":"text","text":"fin"}]}]}})",
       "1. un\n  - sous\n3. trois\n\nfin"},
      {R"({"children":[{"type":"quote","children":[{"type":"text","text":"cité"}]},
          {"type":"code","children":[{"type":"code-highlight","text":"int x;"},{"type":"linebreak"},{"type":"tab"},{"type":"code-highlight","text":"y"}]},
          {"type":"horizontalrule"},{"type":"heading","children":[{"type":"hashtag","text":"#sans"}]},
          {"type":"heading","tag":"x3","children":[{"type":"text","text":"a"}]},
          {"type":"heading","tag":"h4","children":[{"type":"text","text":5}]}]})",
       "> cité\n\n```\nint x;\n\ty\n```\n\n---\n\n# #sans\n\n# a\n\n####"},
      {R"({"root":{"children":[{"type":"list","children":[{"type":"listitem","checked":true,"children":[{"type":"text","text":"puce"}]}]},
          {"type":"list","listType":"check","children":[{"type":"listitem","checked":false,"children":[{"type":"text","text":"non"}]}]}]}})",
       "- puce\n\n- [ ] non"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(import::lexical_to_text(*v), c.text) << c.json;
  }
}

// The first line of the content becomes the title and the rest the body, without its leading blank
// lines and indent. A tag that is not a string, such as the 3, is ignored. Notes in the trash are
// counted as skipped even when they hold nothing but an id.
TEST_F(ImportFormats, SimplenoteExport) {
  auto doc = [](const std::string& second) {
    return R"({"activeNotes":[{"id":"s1","content":"Courses\n\n  lait","tags":["maison","Urgent!",3],)"
           R"("creationDate":"2024-02-01T08:00:00.000Z","lastModified":"2024-02-02T08:00:00Z","pinned":true},)"
           R"({"id":"s2","content":")" +
           second + R"("}],"trashedNotes":[{"id":"t1"},{"id":"t2"},{"id":"t3"}]})";
  };
  // The doubled backslash puts a JSON escape into the file, so the content starts with a line
  // break. Its first line is therefore empty, and so is the title.
  fs::path file = write("notes.json", doc("\\nPas de titre ici"));
  ImportReport first = run(file);
  EXPECT_EQ(first.sources, std::vector<std::string>{"Simplenote"});
  EXPECT_EQ(counts(first), (Counts{2, 0, 3}));
  store::Note s1 = by_source("simplenote:s1");
  EXPECT_EQ(s1.title, "Courses");
  EXPECT_EQ(s1.body, "lait\n\n#maison #urgent");
  EXPECT_TRUE(s1.pinned);
  EXPECT_EQ(s1.created, 1706774400000);
  EXPECT_EQ(s1.modified, 1706860800000);
  store::Note s2 = by_source("simplenote:s2");
  EXPECT_EQ(s2.title, "");
  EXPECT_EQ(s2.body, "Pas de titre ici");

  EXPECT_EQ(counts(run(file)), (Counts{0, 0, 5}));
  write("notes.json", doc("Titre\\nautre"));
  EXPECT_EQ(counts(run(file)), (Counts{0, 1, 4}));
  EXPECT_EQ(by_source("simplenote:s2").id, s2.id);
  EXPECT_EQ(by_source("simplenote:s2").title, "Titre");
}

// Notes are keyed by their path below the imported folder, so a new title in the same file updates
// the note. Labels become hashtags, and an entry without a name is passed over.
TEST_F(ImportFormats, GoogleKeepNotes) {
  auto list = [](const std::string& title) {
    return R"({"title":")" + title +
           R"(","listContent":[{"text":"pain","isChecked":false},{"text":"lait","isChecked":true}],)"
           R"("labels":[{"name":"Maison"},{"name":"Courses"},{"x":1}],"isArchived":true,"isPinned":true,)"
           R"("createdTimestampUsec":1700000000123456,"userEditedTimestampUsec":1700000001999999})";
  };
  write("Takeout/Keep/Liste.json", list("Liste"));
  write("Takeout/Keep/Texte.json",
        R"({"title":"Texte","textContent":"  corps  ","labels":[{"name":"Perso"}],"createdTimestampUsec":1.5e15})");
  write("Takeout/Keep/Jetée.json", R"({"title":"x","textContent":"y","isTrashed":true})");
  write("Takeout/Keep/Labels.json", R"([{"name":"Maison"}])");  // another shape: read without effect
  fs::path folder = sandbox.root() / "in" / "Takeout";
  ImportReport first = run(folder);
  EXPECT_EQ(first.sources, std::vector<std::string>{"Google Keep"});
  EXPECT_EQ(counts(first), (Counts{2, 0, 1}));

  store::Note l = by_source("keep:Keep/Liste.json");
  EXPECT_EQ(l.body, "- [ ] pain\n- [x] lait\n\n#maison #courses");
  // Being archived wins over the labels here; the note that is not archived takes its label as
  // folder instead.
  EXPECT_EQ(l.folder, "Archives");
  EXPECT_TRUE(l.pinned);
  EXPECT_EQ(l.created, 1700000000123);
  // Microseconds are cut down to milliseconds, not rounded: 1700000001999999 gives 1700000001999.
  EXPECT_EQ(l.modified, 1700000001999);
  store::Note t = by_source("keep:Keep/Texte.json");
  EXPECT_EQ(t.body, "corps\n\n#perso");
  EXPECT_EQ(t.folder, "Perso");
  EXPECT_EQ(t.modified, t.created);  // a fraction is no timestamp: now, for both

  // The 3 are the two stored notes and the trashed one. Texte.json is among them although it has
  // no usable timestamp and takes the current time at each import.
  EXPECT_EQ(counts(run(folder)), (Counts{0, 0, 3}));
  write("Takeout/Keep/Liste.json", list("Liste du marché"));
  EXPECT_EQ(counts(run(folder)), (Counts{0, 1, 2}));
  EXPECT_EQ(by_source("keep:Keep/Liste.json").id, l.id);
}

TEST_F(ImportFormats, MarkdownFrontMatterNamesAndFolders) {
  // A space followed by 32 hex digits at the end of a file or folder name is left out of the title
  // and folder, but stays in the source key.
  const std::string hex = "0123456789abcdefABCDEF0123456789";
  write("md/Notes/Projets " + hex + "/Plan " + hex + ".md", "étapes\n");
  write("md/réunion.md", "---\ntitle: \"Réunion\"\ntags: [travail, \"2024\"]\nautre: x\n---\n\nCorps\n#travail\n");
  // The bare dash ends the list of tags, so c is not one of them. Three dashes close the front
  // matter even with text right after them, and that text, "suite", starts the body.
  write("md/liste.markdown", "---\ntag:\n  - a\n  - 'b'\n-\n  - c\ntitle:\n---suite\ncorps");
  // Front matter that is never closed is not front matter: the whole text stays in the body and
  // the title comes from the file name.
  write("md/ouvert.md", "---\ntitle: jamais\nsans fin");
  write("md/windows.txt", "ligne 1\r\nligne 2\r\n");
  write("md/vide.md", "  \n\n ");
  fs::path folder = sandbox.root() / "in" / "md";
  // utimensat takes the access time first and the modification time second. The quarter of a
  // second checks that milliseconds survive: 1700000000.25 s is 1700000000250 ms. It has to run
  // after the write, which sets the file's time itself.
  struct timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
  utimensat(AT_FDCWD, (folder / "windows.txt").c_str(), times, 0);

  ImportReport first = run(folder);
  EXPECT_EQ(first.sources, std::vector<std::string>{"Markdown"});
  EXPECT_EQ(counts(first), (Counts{6, 0, 0}));  // "vide" has a title from its name

  store::Note plan = by_source("md:Notes/Projets " + hex + "/Plan " + hex + ".md");
  EXPECT_EQ(plan.title, "Plan");
  EXPECT_EQ(plan.folder, "Notes/Projets");
  EXPECT_EQ(plan.body, "étapes");
  store::Note r = by_source("md:réunion.md");
  EXPECT_EQ(r.title, "Réunion");
  EXPECT_EQ(r.body, "Corps\n#travail\n\n#2024");  // #travail is already in the text
  store::Note l = by_source("md:liste.markdown");
  EXPECT_EQ(l.title, "");  // a title line was seen, with an empty value
  EXPECT_EQ(l.body, "suite\ncorps\n\n#a #b");
  store::Note o = by_source("md:ouvert.md");
  EXPECT_EQ(o.title, "ouvert");
  EXPECT_EQ(o.body, "---\ntitle: jamais\nsans fin");
  store::Note w = by_source("md:windows.txt");
  EXPECT_EQ(w.body, "ligne 1\nligne 2");
  EXPECT_EQ(w.created, 1700000000250);
  EXPECT_EQ(w.modified, 1700000000250);

  EXPECT_EQ(counts(run(folder)), (Counts{0, 0, 6}));
  // An edit whose file time went backwards still moves modified forward, under the same id.
  write("md/windows.txt", "ligne 1\nligne 2 modifiée");
  struct timespec older[2] = {{1600000000, 0}, {1600000000, 0}};
  utimensat(AT_FDCWD, (folder / "windows.txt").c_str(), older, 0);
  EXPECT_EQ(counts(run(folder)), (Counts{0, 1, 5}));
  store::Note w2 = by_source("md:windows.txt");
  EXPECT_EQ(w2.id, w.id);
  EXPECT_EQ(w2.modified, w.modified + 1);
  // Unlike modified, the created date follows the file's time backwards.
  EXPECT_EQ(w2.created, 1600000000000);
}

// A file named directly is imported whatever its extension, and its markup is kept as plain text
// instead of being converted. It has no parent folder within the import, so the note's folder is
// empty.
TEST_F(ImportFormats, SingleFileOfAnyKindIsText) {
  int64_t before = timeutil::now_ms();
  ImportReport r = run(write("page.html", "<p>Bonjour</p>"));
  int64_t after = timeutil::now_ms();
  EXPECT_EQ(counts(r), (Counts{1, 0, 0}));
  store::Note n = by_source("md:page.html");
  EXPECT_EQ(n.title, "page");
  EXPECT_EQ(n.body, "<p>Bonjour</p>");
  EXPECT_EQ(n.folder, "");
  EXPECT_GE(n.created, before);
  EXPECT_LE(n.created, after);
}

// Calls the upsert directly, with one report shared by all three calls: the first creates, the
// second updates and the third skips, which gives the final counts of 1, 1 and 1.
TEST_F(ImportFormats, UpsertKeepsIdAndSecretMarksAndRevivesTrashedNotes) {
  store::Note n = store::Note::create("Titre", "corps", "");
  n.source = "md:x.md";
  n.modified = 5000;
  ImportReport report;
  ASSERT_TRUE(import::upsert_imported_note(*store, n, report));
  store::Note stored = by_source("md:x.md");
  stored.secrets.yes = {"00112233aabbccdd"};
  ASSERT_TRUE(store->put_note(stored));
  ASSERT_TRUE(store->delete_note(stored.id));
  // Read after the delete, so that the comparison below starts from the time the trashed note
  // really has in the store.
  const int64_t trashed_modified = (*store->note(stored.id))->modified;

  // A separately created note that shares only the source with the stored one. The match must go
  // by source, keep the stored id and secret marks, and take the new text.
  store::Note again = store::Note::create("Titre", "corps changé", "");
  again.source = "md:x.md";
  again.modified = 10;
  ASSERT_TRUE(import::upsert_imported_note(*store, again, report));
  store::Note back = by_source("md:x.md");
  EXPECT_EQ(back.id, stored.id);
  EXPECT_EQ(back.secrets.yes, stored.secrets.yes);
  EXPECT_FALSE(back.deleted);
  // The imported time went backwards; the stored one still grows.
  EXPECT_EQ(back.modified, trashed_modified + 1);

  // A title and body of nothing but white space count as empty. The call still succeeds, but no
  // note is stored and the report counts it as skipped.
  store::Note blank = store::Note::create("  ", " \n\t\n", "");
  blank.source = "md:blank.md";
  ASSERT_TRUE(import::upsert_imported_note(*store, blank, report));
  EXPECT_FALSE(*store->note_by_source("md:blank.md"));
  EXPECT_EQ(counts(report), (Counts{1, 1, 1}));
}

// Letters are lowered, beyond ASCII too, and each run of other characters becomes one dash, with
// none left at either end. "/" and "_" are kept, so nested tags keep their path. A label without
// any letter or digit gives an empty slug.
TEST(TagSlug, Labels) {
  struct Case {
    const char* label;
    const char* slug;
  } cases[] = {{"  Work Projects ", "work-projects"},
               {"Q&A: Notes", "q-a-notes"},
               {"Été/Voyages", "été/voyages"},
               {"---", ""},
               {"-a--b-", "a-b"},
               {"snake_Case 2024", "snake_case-2024"},
               {"İstanbul", "istanbul"},
               {"日本 語", "日本-語"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(import::tag_slug(c.label), c.slug) << c.label;
}

// Labels are compared as slugs with the hashtags in the body, ignoring case, but not with each
// other, so "Work" and "work" are both appended. Trailing white space is trimmed only when a tag
// is added: with no labels, "corps \n" comes back unchanged.
TEST(AppendTags, OnlyMissingHashtagsAfterABlankLine) {
  struct Case {
    const char* body;
    std::vector<std::string> labels;
    const char* result;
  } cases[] = {
      {"", {"a"}, "\n\n#a"},
      {"texte  \n\n", {"Work", "work"}, "texte\n\n#work #work"},
      {"déjà #Travail ici", {"travail", "Autre"}, "déjà #Travail ici\n\n#autre"},
      {"rien", {"", "---"}, "rien"},
      {"corps \n", {}, "corps \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(import::append_tags(c.body, c.labels), c.result) << c.body;
}
