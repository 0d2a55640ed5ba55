// The AI analysis of the open note and the deadline finder, on a real store with the provider
// on loopback and the 4 s wait on a clock the test advances.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <vector>

#include "remember/provider.hpp"
#include "remember/remember.hpp"
#include "store/store.hpp"
#include "support/qt_app.hpp"
#include "testenv.hpp"
#include "ui/ai/analysis.hpp"
#include "ui/shell/app.hpp"

namespace {

using ui::app::Moravel;

// Callbacks due at a time; advance() runs those that come due, in order.
class FakeClock {
 public:
  ui::app::Delay delay() {
    return [this](std::chrono::milliseconds ms, std::function<void()> fn) {
      pending_.push_back({now_ + ms, std::move(fn)});
    };
  }
  void advance(std::chrono::milliseconds ms) {
    now_ += ms;
    for (bool ran = true; ran;) {
      ran = false;
      for (std::size_t i = 0; i < pending_.size(); ++i)
        if (pending_[i].at <= now_) {
          auto fn = std::move(pending_[i].fn);
          pending_.erase(pending_.begin() + static_cast<long>(i));
          fn();
          ran = true;
          break;
        }
    }
  }

 private:
  struct Pending {
    std::chrono::milliseconds at;
    std::function<void()> fn;
  };
  std::chrono::milliseconds now_{0};
  std::vector<Pending> pending_;
};

class Analysis : public ::testing::Test {
 protected:
  void SetUp() override {
    qt();
    url = std::make_unique<testenv::ScopedEnv>("MORAVEL_AI_URL", provider.base());
    provider.reply(R"({"points":[{"texte":"Call Ana","echeance":"2026-03-06","genre":"a_faire"}]})");
    other = std::make_unique<store::Store>(std::move(*store::Store::open(sandbox.data())));
    ASSERT_TRUE(other->set_meta("lang", "fr"));
    ASSERT_TRUE(remember::save_ai_key(*other, "sk-test"));
    a = add("Alpha", "first note with enough words");
    b = add("Beta", "second note with enough words");
    view = std::make_unique<Moravel>(std::move(*store::Store::open_default()), false);
    view->delay = clock.delay();
  }
  void TearDown() override {
    // Let any running job report back before the store folder goes.
    (void)QTest::qWaitFor([&] { return view->ai_jobs.empty(); }, 5000);
    view.reset();
  }
  store::Note add(std::string title, std::string body) {
    auto n = store::Note::create(std::move(title), std::move(body), "");
    EXPECT_TRUE(other->save_note(n));
    return n;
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
  void finish() { ASSERT_TRUE(QTest::qWaitFor([&] { return view->ai_jobs.empty(); }, 5000)); }

  testenv::Sandbox sandbox;
  testprovider::FakeProvider provider;
  std::unique_ptr<testenv::ScopedEnv> url;
  std::unique_ptr<store::Store> other;
  std::unique_ptr<Moravel> view;
  FakeClock clock;
  store::Note a, b;
};

TEST_F(Analysis, TwoRequestsWithinFourSecondsSendOnlyTheSecond) {
  view->open_note(a.id);
  clock.advance(std::chrono::milliseconds(2000));
  view->open_note(b.id);
  clock.advance(std::chrono::milliseconds(2000));  // a's wait is over: dropped
  EXPECT_TRUE(view->ai_jobs.empty());
  clock.advance(std::chrono::milliseconds(2000));  // b's wait is over
  EXPECT_TRUE(view->ai_jobs.contains(b.id));
  finish();
  EXPECT_EQ(sent(), (std::vector<std::string>{"Beta"}));
  ASSERT_EQ(view->mirror.points_cache().at(b.id).size(), 1u);
  EXPECT_EQ(view->mirror.points_cache().at(b.id)[0].texte, "Call Ana");
  EXPECT_FALSE(view->ai_error);
  // Unchanged text: nothing is sent again, and the error stays clear.
  view->open_note(b.id);
  clock.advance(std::chrono::milliseconds(4000));
  finish();
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Analysis, ANoteWithUnsavedTypingAtFourSecondsIsNotSent) {
  view->open_note(a.id);
  clock.advance(std::chrono::milliseconds(3000));
  view->body_input->appendPlainText("typing");  // dirty until the 500 ms autosave
  clock.advance(std::chrono::milliseconds(1000));
  finish();
  EXPECT_TRUE(sent().empty());
}

TEST_F(Analysis, ATrashedNoteIsNeverSent) {
  view->open_note(a.id);
  ASSERT_TRUE(other->delete_note(a.id));  // trashed from another connection during the wait
  clock.advance(std::chrono::milliseconds(4000));
  finish();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(view->ai_error, std::optional<std::string>("note"));
}

TEST_F(Analysis, FindDeadlinesSkipsTrashedNotesAndToastsTheCount) {
  auto c = add("Gamma", "third note with enough words");
  ASSERT_TRUE(other->delete_note(c.id));
  view->reload();  // c leaves the list; its id is gone from what the finder visits
  std::vector<std::string> ids{c.id, a.id, b.id};
  auto count = ui::ai::refresh_many(ids, "sk-test");
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(sent().size(), 2u);

  view->find_deadlines();
  EXPECT_TRUE(view->ai_jobs.contains("*"));
  view->find_deadlines();  // a second click while it runs does nothing
  finish();
  ASSERT_TRUE(view->toast);
  EXPECT_EQ(view->toast->text, "0 note(s) analysée(s)");
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(Analysis, AProviderErrorIsKeptForTheSettingsPage) {
  provider.answer(500, R"({"error":"boom"})");
  view->open_note(a.id);
  clock.advance(std::chrono::milliseconds(4000));
  finish();
  ASSERT_TRUE(view->ai_error);
  EXPECT_NE(view->ai_error->find("500"), std::string::npos);
}

TEST_F(Analysis, WithoutAKeyNothingIsScheduled) {
  ASSERT_TRUE(remember::save_ai_key(*other, ""));
  view->open_note(a.id);
  EXPECT_EQ(view->analysis_generation, 0u);
  view->find_deadlines();
  EXPECT_FALSE(view->ai_jobs.contains("*"));
}

}  // namespace
