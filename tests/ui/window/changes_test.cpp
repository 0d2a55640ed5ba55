// What the session says changed, as the screens hear it in the real window: an idle tick says only
// that time passed, the word counter's easing only the counter, a toast only the toast, another
// program's note everything; the status bar still follows them.
#include <gtest/gtest.h>

#include <QLabel>

#include <string>
#include <vector>

#include "support/window.hpp"
#include "ui/ground/changes.hpp"

namespace {

using ui::ground::Change;
using ui::ground::Changes;

class SaidChanges : public WindowTest {
 protected:
  void SetUp() override {
    (void)other->set_meta("lang", "fr");
    add_note("Courses", "lait pain");
    open_view();
    open_window(1320, 840);
    ASSERT_TRUE(settle([&] { return !app->counter.running; }));
    QObject::connect(app.get(), &ui::ground::Session::changed, app.get(),
                     [this](Changes what) { heard.push_back(what); });
  }
  // What the session says once the pending changes are out.
  std::vector<Changes> said() {
    app->flush();
    return std::exchange(heard, {});
  }
  std::string words_shown() const {
    QLabel* words = window->findChild<QLabel*>("mots");
    return words ? words->text().toStdString() : "";
  }
  std::vector<Changes> heard;
};

TEST_F(SaidChanges, EachKindIsSaidForItselfAndTheStatusBarFollows) {
  // Nothing happened between two ticks: only the time moved.
  app->toast.withdraw();
  (void)said();
  app->refresh_tick();
  EXPECT_EQ(said(), std::vector<Changes>{Change::Clock});

  // A toast, and its whole text opened over the screen.
  app->copy_with_toast("x", "Texte");
  EXPECT_EQ(said(), std::vector<Changes>{Change::Toast});
  EXPECT_EQ(toast(), "Texte copié");
  app->show_toast_whole(true);
  EXPECT_EQ(said(), std::vector<Changes>{Change::Toast});
  app->show_toast_whole(false);
  (void)said();

  // Another program writes a long note: the tick says everything, then the counter eases alone.
  std::string body;
  for (int i = 0; i < 400; ++i) body += "mot ";
  const uint64_t before = app->counter.words_target;
  add_note("Long", body);
  app->refresh_tick();
  const std::vector<Changes> tick = said();
  ASSERT_EQ(tick.size(), 1u);
  EXPECT_EQ(tick[0], Changes::all());
  ASSERT_TRUE(app->counter.running);
  ASSERT_TRUE(settle([&] { return !app->counter.running; }));
  // The refresh loop's own ticks may come meanwhile, saying that time passed; nothing a screen
  // draws from its own state, the notes or the open note is said.
  int frames = 0;
  for (Changes c : said()) {
    EXPECT_FALSE(c.any(Change::Screen | Change::Notes | Change::OpenNote));
    frames += c.any(Change::Counter);
  }
  EXPECT_GT(frames, 1);
  redraw();
  EXPECT_EQ(app->counter.words_target, before + 401);
  EXPECT_EQ(words_shown(), std::to_string(app->counter.words_target));
}

}  // namespace
