// Imports large enough to span several write transactions: the same notes and report as one
// commit per note, what came before an error kept, and another connection able to write between
// the transactions.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "import/import.hpp"
#include "import/support.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace fs = std::filesystem;

namespace {

using import_test::Counts;
using import_test::counts;

const std::size_t kNotes = import::WriteGroup::NOTES * 2 + 37;

std::string enex(std::size_t notes, bool broken_after_last) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export application=\"Evernote\" version=\"10.0\">\n";
  for (std::size_t i = 0; i < notes; ++i)
    out += fmt::format(
        "<note><title>Note {0}</title><created>20240102T03{1:02}{2:02}Z</created><tag>lot {3}</tag>"
        "<content><![CDATA[<en-note><div>texte {0}</div></en-note>]]></content></note>\n",
        i, i / 60 % 60, i % 60, i % 7);
  // The last note is empty: it is skipped, not written.
  out += "<note><title> </title><content><![CDATA[<en-note> </en-note>]]></content></note>\n";
  out += broken_after_last ? "<note><title>x</wrong>" : "</en-export>\n";
  return out;
}

class ImportWriteGroups : public ::testing::Test {
 protected:
  testenv::Sandbox sandbox;
  store::Store store = std::move(*store::Store::open(sandbox.data()));
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = sandbox.root() / "in" / name;
    testenv::write_file(p, bytes);
    return p;
  }
};

TEST_F(ImportWriteGroups, ManyNotesGiveTheSameReportAndNotes) {
  fs::path file = write("Gros carnet.enex", enex(kNotes, false));
  auto first = import::import_path(store, file);
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(counts(*first), (Counts{kNotes, 0, 1}));
  EXPECT_TRUE(first->messages.empty());
  auto notes = store.notes();
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), kNotes);
  // Every write took its own revision.
  auto revs = store.notes_rev_since(0, -1);
  ASSERT_EQ(revs->size(), kNotes);
  for (std::size_t i = 1; i < revs->size(); ++i) EXPECT_EQ((*revs)[i].first, (*revs)[i - 1].first + 1);
  EXPECT_EQ((**store.note_by_source("enex:Gros carnet.enex:600:20240102T031000Z")).body, "texte 600\n\n#lot-5");
  // Nothing left open: the next import finds every note and writes nothing.
  auto again = import::import_path(store, file);
  ASSERT_TRUE(again);
  EXPECT_EQ(counts(*again), (Counts{0, 0, kNotes + 1}));
}

TEST_F(ImportWriteGroups, BrokenFileKeepsEveryNoteBeforeTheError) {
  auto r = import::import_path(store, write("Coupé.enex", enex(kNotes, true)));
  ASSERT_TRUE(r);
  EXPECT_EQ(counts(*r), (Counts{kNotes, 0, 1}));
  ASSERT_EQ(r->messages.size(), 1u);
  EXPECT_TRUE(r->messages[0].starts_with("Coupé.enex: mismatched tag")) << r->messages[0];
  EXPECT_EQ(store.notes()->size(), kNotes);
}

TEST_F(ImportWriteGroups, AnotherConnectionWritesDuringTheImport) {
  fs::path file = write("Carnet.enex", enex(kNotes * 3, false));
  std::atomic<bool> done = false;
  std::size_t written = 0;
  std::thread other([&] {
    auto s = store::Store::open(sandbox.data());
    ASSERT_TRUE(s);
    while (!done) {
      auto n = store::Note::create("pendant", "écrit pendant l'import", "");
      ASSERT_TRUE(s->put_note(n)) << "a write waited past the busy timeout";
      ++written;
    }
  });
  auto r = import::import_path(store, file);
  done = true;
  other.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(counts(*r), (Counts{kNotes * 3, 0, 1}));
  EXPECT_EQ(store.notes()->size(), kNotes * 3 + written);
}

// A folder of Markdown files spread over several groups, with an .enex (whose last note is empty
// and skipped) and a JSON note after them: the notes, the report and the order of the writes are those of one commit
// per file, and the folder's notes cost the store no more statements each than the .enex's.
TEST_F(ImportWriteGroups, MarkdownFolderIsWrittenInGroupsInFileOrder) {
  fs::path folder = sandbox.root() / "dossier";
  for (std::size_t i = 0; i < kNotes; ++i)
    testenv::write_file(folder / fmt::format("{}/note {:04}.md", i % 2 ? "b" : "a", i), fmt::format("texte {}\n", i));
  testenv::write_file(folder / "a/zz.txt", "pas du JSON");  // a text file is a Markdown note
  testenv::write_file(folder / "m.enex", enex(3, true));    // three notes, then its error
  testenv::write_file(folder / "n/garder.json", R"({"title":"De Keep","textContent":"garder"})");
  const std::size_t md_notes = kNotes + 1;  // the folder's Markdown and text notes

  const uint64_t before = store.statements();
  auto r = import::import_path(store, folder);
  const uint64_t folder_statements = store.statements() - before;
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(counts(*r), (Counts{md_notes + 3 + 1, 0, 1}));
  EXPECT_EQ(r->sources, (std::vector<std::string>{"Markdown", "Evernote", "Google Keep"}));
  ASSERT_EQ(r->messages.size(), 1u);
  EXPECT_TRUE(r->messages[0].starts_with("m.enex: mismatched tag")) << r->messages[0];

  // The writes follow the entries: folder "a" in name order, then "b", then the .enex, then "n".
  auto revs = store.notes_rev_since(0, -1);
  ASSERT_EQ(revs->size(), md_notes + 4);
  std::vector<std::string> sources;
  for (const auto& [rev, n] : *revs) sources.push_back(n.source);
  EXPECT_EQ(sources.front(), "md:a/note 0000.md");
  EXPECT_EQ(sources[kNotes / 2 + 1], "md:a/zz.txt");
  EXPECT_EQ(sources[kNotes / 2 + 2], "md:b/note 0001.md");
  EXPECT_EQ(sources[md_notes - 1], fmt::format("md:b/note {:04}.md", kNotes - 2));
  EXPECT_TRUE(sources[md_notes].starts_with("enex:m.enex:"));
  EXPECT_TRUE(sources.back().starts_with("keep:"));
  auto n = **store.note_by_source("md:b/note 0601.md");
  EXPECT_EQ(n.title, "note 0601");
  EXPECT_EQ(n.folder, "b");
  EXPECT_EQ(n.body, "texte 601");

  // The same notes again: found, nothing written.
  auto again = import::import_path(store, folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(counts(*again), (Counts{0, 0, md_notes + 3 + 1 + 1}));

  // The same number of notes from one .enex, in a fresh store.
  store::Store other = std::move(*store::Store::open(sandbox.root() / "other"));
  fs::path file = write("Carnet.enex", enex(md_notes, false));
  const uint64_t enex_before = other.statements();
  ASSERT_TRUE(import::import_path(other, file));
  const uint64_t enex_statements = other.statements() - enex_before;
  EXPECT_LE(folder_statements, enex_statements + 100) << "statements per Markdown file beyond the .enex's";
}

}  // namespace
