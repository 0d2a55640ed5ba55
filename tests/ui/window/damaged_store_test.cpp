// A store whose file is damaged (a leaf page of the notes or of their date index overwritten):
// the window says it cannot read it, with the cause and the data folder, instead of showing an
// empty store, and writes nothing into the file; the command-line readers fail with the cause.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <fstream>

#include <fmt/format.h>

#include "store/store.hpp"
#include "testenv.hpp"
#include "support/qt_app.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"

namespace {

namespace fs = std::filesystem;

struct Damage {
  const char* name;
  const char* object;  // the table or index one of whose leaf pages is overwritten
  const char* lang;
  bool rows_lost;  // the damaged page held rows (else only index entries)
};

class DamagedStore : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    qt();
    {
      store::Store st = testenv::open_store(data);
      ASSERT_TRUE(st.set_meta("lang", GetParam().lang));
      ASSERT_TRUE(st.batch_writes([&]() -> Status {
        for (int i = 0; i < 400; ++i) {
          auto n = store::Note::create(fmt::format("Note {}", i), fmt::format("mot {} du corps de la note", i), "");
          TRYV(st.put_note(n));
        }
        return {};
      }));
    }
    overwrite_first_leaf(GetParam().object);
    // The reading's own error, as the store gives it.
    cause = testenv::open_store(data).notes().error().message();
    ASSERT_FALSE(fs::exists(db_file.string() + "-wal"));
    bytes = testenv::read_file(db_file);
  }

  // Six bytes of 0xff over the start of the object's first leaf page; every row stays intact.
  void overwrite_first_leaf(const char* object) {
    int64_t page = 0, size = 0;
    {
      auto db = testenv::raw_db(data);
      page = testenv::query_int(
          db, fmt::format("SELECT min(pageno) FROM dbstat WHERE name = '{}' AND pagetype = 'leaf'", object));
      size = testenv::query_int(db, "PRAGMA page_size");
    }
    std::fstream f(db_file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * size);
    f.write("\xff\xff\xff\xff\xff\xff", 6);
    ASSERT_TRUE(f.good());
  }

  testenv::Sandbox sandbox;
  fs::path data = sandbox.data();
  fs::path db_file = data / "moravel.db";
  std::string cause;
  std::string bytes;
};

TEST_P(DamagedStore, WindowShowsTheFailureAndWritesNothing) {
  {
    auto opened = store::Store::open(data);
    ASSERT_TRUE(opened);
    ui::window::Moravel app(std::move(*opened), false);
    ui::window::MainWindow window(app);
    window.resize(1100, 700);
    window.show();
    settle();

    EXPECT_TRUE(app.mirror.notes().empty());
    EXPECT_FALSE(app.current());
    auto* message = window.findChild<QLabel*>("notes-illisibles");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    const std::string shown = message->text().toStdString();
    EXPECT_NE(shown.find(cause), std::string::npos) << shown;
    EXPECT_NE(shown.find(data.string()), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string(GetParam().lang) == "en" ? "cannot read" : "ne peut pas lire"), std::string::npos)
        << shown;
    // No screen, rail or status bar to type into or click.
    for (const char* id : {"ecran", "carte"}) {
      auto* w = window.findChild<QWidget*>(id);
      ASSERT_TRUE(w) << id;
      EXPECT_FALSE(w->isVisible()) << id;
    }
    app.refresh_tick();
    app.editing().save_current();
    window.close();
  }
  EXPECT_TRUE(testenv::read_file(db_file) == bytes) << "the window wrote into the store it could not read";
}

TEST_P(DamagedStore, CommandLineReadersFailWithTheCause) {
  const std::string calls =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"statistiques","arguments":{}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"chercher_notes","arguments":{"requete":"du corps"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"chercher_notes","arguments":{"requete":"mot 3 du"}}})"
      "\n";
  auto mcp = testenv::run({testenv::moravel_exe(), "mcp"}, calls);
  EXPECT_EQ(mcp.status, 0) << mcp.err;
  auto answer = [&](int id) {
    auto at = mcp.out.find(fmt::format("\"id\":{},", id));
    return at == std::string::npos ? std::string() : mcp.out.substr(at, mcp.out.find('\n', at) - at);
  };
  const std::string failed = "Erreur : " + cause;
  EXPECT_NE(answer(2).find(failed), std::string::npos) << answer(2);
  // A search reads only the rows of its page, newest first: the damaged leaf holds the oldest
  // rows, so the first page of a common word is read whole; a word found only in those rows
  // reaches them and fails with the cause.
  EXPECT_NE(answer(3).find("Note 399"), std::string::npos) << answer(3);
  if (GetParam().rows_lost) EXPECT_NE(answer(4).find(failed), std::string::npos) << answer(4);

  auto exported = testenv::run({testenv::moravel_exe(), "export", (sandbox.root() / "sortie.zip").string()});
  EXPECT_EQ(exported.status, 1);
  EXPECT_EQ(exported.err, "moravel exporter : " + cause + "\n");
  EXPECT_TRUE(testenv::read_file(db_file) == bytes) << "a reader wrote into the damaged store";
}

INSTANTIATE_TEST_SUITE_P(Pages, DamagedStore,
                         ::testing::Values(Damage{"NotesLeaf", "notes", "fr", true},
                                           Damage{"DateIndexLeaf", "notes_modified", "en", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
