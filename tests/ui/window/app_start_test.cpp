// Construction of the window's session and the start of the program: the welcome note, the stored
// language, the start-up variables, the first-start Claude link, the menu, and the two ways the
// interface refuses to start ("window", "database").
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <sys/stat.h>

#include "import/export.hpp"
#include "import/import.hpp"
#include "platform/keychain.hpp"
#include "store/store.hpp"
#include "sync/peers.hpp"
#include "ui/settings/state.hpp"
#include "testenv.hpp"
#include "support/qt_app.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"

namespace {

using ui::ground::View;
using ui::window::Moravel;

class Start : public ::testing::Test {
 protected:
  void SetUp() override { qt(); }
  std::unique_ptr<Moravel> start() {
    auto opened = store::Store::open_default();
    EXPECT_TRUE(opened);
    return std::make_unique<Moravel>(std::move(*opened), false);
  }
  store::Store other() { return std::move(*store::Store::open(sandbox.data())); }

  testenv::Sandbox sandbox;
};

TEST_F(Start, EmptyStoreGetsTheWelcomeNoteOpenOnTheNotesScreen) {
  {
    auto st = other();
    ASSERT_TRUE(st.set_meta("lang", "fr"));
  }
  auto app = start();
  ASSERT_EQ(app->mirror.notes().size(), 1u);
  EXPECT_EQ(app->mirror.notes()[0].title, "Moravel");
  EXPECT_EQ(app->mirror.notes()[0].body, ui::ground::welcome_body(false));
  EXPECT_EQ(app->current(), app->mirror.notes()[0].id);
  EXPECT_EQ(app->screen, View::Notes);
  EXPECT_FALSE(app->narrow_editor);
  EXPECT_EQ(app->editing().title_input->placeholderText(), "Titre");
  // The welcome note's words are the first count: no growth badge.
  EXPECT_EQ(app->counter.words_target, 61u);
  EXPECT_FALSE(app->counter.words_added_at);
  EXPECT_EQ(app->counter.tasks_total, 2u);
}

TEST_F(Start, StoreWithOnlyTrashedNotesGetsTheWelcomeNoteAtEveryStart) {
  {
    auto st = other();
    auto note = store::Note::create("old", "", "");
    ASSERT_TRUE(st.save_note(note));
    ASSERT_TRUE(st.delete_note(note.id));
  }
  for (int round = 0; round < 2; ++round) {
    auto app = start();
    ASSERT_EQ(app->mirror.notes().size(), 1u);
    EXPECT_EQ(app->mirror.notes()[0].title, "Moravel");
    EXPECT_EQ(app->mirror.notes()[0].id, ui::ground::kWelcomeNoteId);
    if (round == 1)
      EXPECT_EQ(app->mirror.notes()[0].body, "édité avant la corbeille");  // back from the trash as it was
    auto edited = app->mirror.notes()[0];
    edited.body = "édité avant la corbeille";
    ASSERT_TRUE(app->store.save_note(edited));
    ASSERT_TRUE(app->store.delete_note(edited.id));
  }
  EXPECT_EQ(other().trash().value().size(), 2u);
}

// Two fresh devices each start with the welcome note. One imports the other's export, and their
// copies meet as sync merges them: one welcome note, and an edit made on either side wins over
// the other's fresh copy.
TEST_F(Start, TheWelcomeNoteIsOneNoteOnEveryDevice) {
  testenv::TempDir second_dir, files;
  auto first = start();
  auto second = std::make_unique<Moravel>(std::move(*store::Store::open(second_dir.path())), false);
  ASSERT_EQ(second->mirror.notes().size(), 1u);

  const auto archive = files.path() / "premier.zip";
  ASSERT_TRUE(import::export_archive(first->store, archive));
  ASSERT_TRUE(import::import_path(second->store, archive));
  EXPECT_EQ(second->store.notes().value().size(), 1u);

  auto ticked = first->store.note(std::string(ui::ground::kWelcomeNoteId)).value().value();
  ticked.body = analysis::set_task(ticked.body, 8, analysis::TaskState::Done);
  ASSERT_TRUE(first->store.save_note(ticked));
  const auto fresh = second->store.note(std::string(ui::ground::kWelcomeNoteId)).value().value();
  ASSERT_TRUE(first->store.merge_note(fresh));
  ASSERT_TRUE(second->store.merge_note(ticked));
  for (auto* device : {first.get(), second.get()}) {
    auto notes = device->store.notes().value();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].body, ticked.body);
  }
}

TEST_F(Start, EnglishSettingGivesEnglishPlaceholdersWelcomeAndMenu) {
  {
    auto st = other();
    ASSERT_TRUE(st.set_meta("lang", "en"));
  }
  auto app = start();
  EXPECT_EQ(app->settings().language(), "en");
  EXPECT_EQ(app->mirror.notes().at(0).body, ui::ground::welcome_body(true));
  EXPECT_EQ(app->editing().title_input->placeholderText(), "Title");
  EXPECT_EQ(app->search_input->placeholderText(), "Search");
  EXPECT_EQ(app->editing().body_input->placeholderText(), "Write… #hashtag to file, - for a list");
  EXPECT_EQ(app->settings().key_input->echoMode(), QLineEdit::Password);
  ui::window::MainWindow window(*app);
  auto menus = window.menuBar()->findChildren<QMenu*>("menu-moravel");
  ASSERT_EQ(menus.size(), 1);
  QStringList items;
  for (QAction* a : menus[0]->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Hide Moravel", "Hide Others", "Quit Moravel"}));
  EXPECT_EQ(menus[0]->actions().size(), 4);  // with the separator before Quit
}

TEST_F(Start, StartUpVariables) {
  {
    auto st = other();
    auto a = store::Note::create("Alpha note", "", "");
    auto b = store::Note::create("Beta note", "", "");
    ASSERT_TRUE(st.save_note(a));
    ASSERT_TRUE(st.save_note(b));
  }
  using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;
  struct Case {
    const char* name;
    Env env;
    std::function<void(Moravel&)> check;
  };
  const Case cases[] = {
      {"timeline word is ignored",
       {{"MORAVEL_VIEW", "timeline"}},
       [](Moravel& v) { EXPECT_EQ(v.screen, View::Timeline); }},
      {"capitalised word is ignored",
       {{"MORAVEL_VIEW", "Notes"}},
       [](Moravel& v) { EXPECT_EQ(v.screen, View::Timeline); }},
      {"tasks screen",
       {{"MORAVEL_VIEW", "tasks"}},
       [](Moravel& v) {
         EXPECT_EQ(v.screen, View::Tasks);
         // The first count of a store with notes is drawn at once, without animation.
         EXPECT_EQ(v.counter.words_target, 4u);
         EXPECT_EQ(v.counter.words_shown, 4.0);
       }},
      {"due tab wins over the view",
       {{"MORAVEL_VIEW", "tasks"}, {"MORAVEL_TAB", "due"}},
       [](Moravel& v) {
         EXPECT_EQ(v.screen, View::Notes);
         EXPECT_EQ(v.list_tab, ui::ground::ListTab::Due);
       }},
      {"scrub clamped", {{"MORAVEL_SCRUB", "2"}}, [](Moravel& v) { EXPECT_EQ(v.timeline().scrub(), 1.0f); }},
      {"scrub of letters", {{"MORAVEL_SCRUB", "abc"}}, [](Moravel& v) { EXPECT_FALSE(v.timeline().scrub()); }},
      {"empty phone tasks still counts",
       {{"MORAVEL_PHONE_TASKS", ""}},
       [](Moravel& v) { EXPECT_TRUE(v.editing().show_tasks); }},
      {"ai panel", {{"MORAVEL_AI_OPEN", "1"}}, [](Moravel& v) { EXPECT_TRUE(v.ai().panel_open); }},
      {"open by title prefix",
       {{"MORAVEL_OPEN", "Beta"}},
       [](Moravel& v) {
         ASSERT_TRUE(v.current());
         EXPECT_EQ(v.editing().title_input->text(), "Beta note");
         EXPECT_EQ(v.screen, View::Notes);
       }},
      {"open is case-sensitive", {{"MORAVEL_OPEN", "beta"}}, [](Moravel& v) { EXPECT_FALSE(v.current()); }},
      {"split now with open",
       {{"MORAVEL_OPEN", "Alpha"}, {"MORAVEL_SPLIT_NOW", ""}},
       [](Moravel& v) {
         EXPECT_EQ(v.editing().title_input->text(), "Alpha note");
         EXPECT_GE(ui::ground::Clock::now() - v.editing().opened_at, std::chrono::seconds(180));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<testenv::ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<testenv::ScopedEnv>(name, value));
    auto app = start();
    c.check(*app);
  }
}

// A `claude` tool on a private PATH that records each run in a file.
void fake_claude(const std::filesystem::path& dir, const std::filesystem::path& marker) {
  const auto path = dir / "claude";
  testenv::write_file(path, "#!/bin/sh\necho run >> '" + marker.string() + "'\nexit 1\n");
  ::chmod(path.c_str(), 0755);
}

TEST_F(Start, FirstStartLinksOnceAndRemembersItEvenWhenTheLinkFails) {
  testenv::TempDir bin;
  const auto marker = bin / "runs";
  fake_claude(bin.path(), marker);
  testenv::ScopedEnv path("PATH", bin.path().string());
  testenv::ScopedEnv no_link("MORAVEL_NO_LINK", std::nullopt);
  start();
  EXPECT_EQ(other().meta("claude_linked"), "1");
  const std::string runs = testenv::read_file(marker);
  EXPECT_NE(runs, "");  // the tool was asked
  start();
  EXPECT_EQ(testenv::read_file(marker), runs);  // not attempted again
}

TEST_F(Start, CredentialsKeptInTheSettingsByAnEarlierVersionMoveToTheKeychain) {
  const auto code = synchro::Vault::generate().code();
  {
    auto st = other();
    ASSERT_TRUE(st.set_meta("claude_api_key", " sk-ant-ancienne "));
    ASSERT_TRUE(st.set_meta("sync_code", code));
  }
  auto app = start();
  auto st = other();
  EXPECT_EQ(st.meta("claude_api_key").value_or("?"), "");
  EXPECT_EQ(st.meta("sync_code").value_or("?"), "");
  EXPECT_EQ(keychain::get(sandbox.data(), keychain::AI_KEY), "sk-ant-ancienne");
  EXPECT_EQ(keychain::get(sandbox.data(), keychain::VAULT_CODE), code);
  EXPECT_EQ(app->settings().ai_key(), "sk-ant-ancienne");
  EXPECT_EQ(synchro::current(st).value().code(), code);
}

TEST_F(Start, NoLinkVariableSkipsTheFirstStartLink) {
  start();
  EXPECT_FALSE(other().meta("claude_linked"));
}

TEST(StartProcess, WithoutDisplayTheInterfaceStopsWithWindow) {
  testenv::Sandbox sandbox;
  // The child's environment: no display of any kind and no platform forced.
  std::vector<std::unique_ptr<testenv::ScopedEnv>> env;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.push_back(std::make_unique<testenv::ScopedEnv>(name, std::nullopt));
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"Sync"}, {"help"}}) {
    args.insert(args.begin(), testenv::moravel_exe());
    auto r = testenv::run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "window\n");
    EXPECT_EQ(r.out, "");
  }
  // A command word never needs a display.
  auto version = testenv::run({testenv::moravel_exe(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "moravel 0.1.0\n");
}

TEST(StartProcess, UnopenableStoreStopsWithDatabase) {
  testenv::Sandbox sandbox;
  testenv::write_file(sandbox.root() / "not-a-dir", "x");
  auto r = testenv::run({testenv::moravel_exe()}, "",
                        {{"QT_QPA_PLATFORM", "offscreen"}, {"MORAVEL_DATA", (sandbox.root() / "not-a-dir").string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("database\n"), std::string::npos) << r.err;
}

}  // namespace
