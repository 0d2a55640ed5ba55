// The AI analysis of the open note and the deadline finder, on a real store with the provider
// on loopback and the 4 s wait on a clock the test advances.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>
#include <vector>

#include "remember/provider.hpp"
#include "remember/remember.hpp"
#include "support/fake_clock.hpp"
#include "store/i18n.hpp"
#include "support/window.hpp"
#include "ui/ai/analysis.hpp"

namespace {

using namespace std::chrono_literals;

class Analysis : public WindowTest {
 protected:
  Analysis() : WindowTest(Theme::Plain) {}
  void SetUp() override {
    url = std::make_unique<testenv::ScopedEnv>("MORAVEL_AI_URL", provider.base());
    provider.reply(R"({"points":[{"texte":"Call Ana","echeance":"2026-03-06","genre":"a_faire"}]})");
    ASSERT_TRUE(other->set_meta("lang", "fr"));
    ASSERT_TRUE(remember::save_ai_key(*other, "sk-test"));
    a = add_note("Alpha", "first note with enough words");
    b = add_note("Beta", "second note with enough words");
    open_view();
    app->ai().delay = clock.delay();
  }
  void TearDown() override {
    // Let any running job report back before the store folder goes.
    (void)settle([&] { return app->ai().jobs.empty(); }, 5s);
    WindowTest::TearDown();
  }
  // The note titles sent to the provider, in order.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : provider.received()) {
      const std::string user = r.json()["messages"][0]["content"];
      out.push_back(user.substr(user.find("title=\"") + 7, user.find("\">") - user.find("title=\"") - 7));
    }
    return out;
  }
  void finish() {
    ASSERT_TRUE(settle([&] { return app->ai().jobs.empty(); }, 5s));
  }

  testprovider::FakeProvider provider;
  std::unique_ptr<testenv::ScopedEnv> url;
  FakeClock clock;
  store::Note a, b;
};

TEST_F(Analysis, TwoRequestsWithinFourSecondsSendOnlyTheSecond) {
  app->editing().open_note(a.id);
  clock.advance(2s);
  app->editing().open_note(b.id);
  clock.advance(2s);  // a's wait is over: dropped
  EXPECT_TRUE(app->ai().jobs.empty());
  clock.advance(2s);  // b's wait is over
  EXPECT_TRUE(app->ai().jobs.contains(b.id));
  finish();
  EXPECT_EQ(sent(), (std::vector<std::string>{"Beta"}));
  ASSERT_EQ(app->mirror.points_cache().at(b.id).size(), 1u);
  EXPECT_EQ(app->mirror.points_cache().at(b.id)[0].texte, "Call Ana");
  EXPECT_FALSE(app->ai().error);
  // Unchanged text: nothing is sent again, and the error stays clear.
  app->editing().open_note(b.id);
  clock.advance(4s);
  finish();
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Analysis, ANoteWithUnsavedTypingAtFourSecondsIsNotSent) {
  app->editing().open_note(a.id);
  clock.advance(3s);
  app->editing().body_input->appendPlainText("typing");  // dirty until the 500 ms autosave
  clock.advance(1s);
  finish();
  EXPECT_TRUE(sent().empty());
}

TEST_F(Analysis, ATrashedNoteIsNeverSent) {
  app->editing().open_note(a.id);
  ASSERT_TRUE(other->delete_note(a.id));  // trashed from another connection during the wait
  clock.advance(4s);
  finish();
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(app->ai().error);  // nothing failed that the user should hear of
}

TEST_F(Analysis, FindDeadlinesSkipsTrashedNotesAndToastsTheCount) {
  auto c = add_note("Gamma", "third note with enough words");
  ASSERT_TRUE(other->delete_note(c.id));
  app->reload();  // c leaves the list; its id is gone from what the finder visits
  std::vector<std::string> ids{c.id, a.id, b.id};
  auto count = ui::ai::refresh_many(ids, "sk-test");
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(sent().size(), 2u);

  app->ai().find_deadlines();
  EXPECT_TRUE(app->ai().jobs.contains("*"));
  app->ai().find_deadlines();  // a second click while it runs does nothing
  finish();
  ASSERT_TRUE(app->toast.shown());
  EXPECT_EQ(app->toast.shown()->text, "0 note(s) analysée(s)");
  EXPECT_EQ(sent().size(), 2u);
}

// A failed analysis is said in the window's language, on the settings page and beside the note:
// the remembering button shows on it and its panel says why; a later success clears it.
TEST_F(Analysis, AProviderFailureIsSaidBesideTheNoteInTheWindowsLanguage) {
  open_window(1320, 840);
  i18n::set_language("fr");
  provider.answer(500, R"({"error":"boom"})");
  app->editing().open_note(a.id);
  clock.advance(4s);
  finish();
  EXPECT_EQ(app->ai().error, std::optional<std::string>("Le fournisseur de l'IA est indisponible (erreur 500)"));
  redraw();
  ASSERT_TRUE(shown("contexte-bouton"));
  click("contexte-bouton");
  ASSERT_TRUE(shown("contexte-erreur"));
  EXPECT_EQ(find<QLabel>("contexte-erreur")->text().toStdString(), *app->ai().error);
  // Another note does not carry it.
  app->editing().open_note(b.id);
  redraw();
  EXPECT_FALSE(shown("contexte-erreur"));

  provider.reply(R"({"points":[{"texte":"Call Ana","echeance":"2026-03-06","genre":"a_faire"}]})");
  app->editing().open_note(a.id);
  clock.advance(4s);
  finish();
  EXPECT_FALSE(app->ai().error);
}

TEST_F(Analysis, WithoutAKeyNothingIsScheduled) {
  ASSERT_TRUE(remember::save_ai_key(*other, ""));
  app->editing().open_note(a.id);
  EXPECT_EQ(app->ai().generation, 0u);
  app->ai().find_deadlines();
  EXPECT_FALSE(app->ai().jobs.contains("*"));
}

}  // namespace
