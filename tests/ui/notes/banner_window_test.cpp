// The suggestion banners in the whole window as a person meets them: every button takes a click
// through the window, wide and narrow, in both languages; the keys reach the buttons; the banners'
// strip is as high as its banners as soon as they change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "ui/notes/suggestions.hpp"
#include "ui/settings/state.hpp"
#include "store/secrets.hpp"
#include "support/pointer.hpp"
#include "support/window.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/scribble/scribble.hpp"

namespace {

// Both the note's text and the expected fingerprints come from this one constant, so the two
// cannot drift apart.
const std::string kPassword = "Tr0ub4dour&3";

// Each round adds one word and a trailing space, so words(40) is 40 countable words on a single
// line.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "mot ";
  return out;
}

// A note that calls for all four banners once a picture is pasted and three minutes passed.
const std::string kMixed = "# Réunion #travail\n" + words(40) + "\nmot de passe : " + kPassword +
                           "\n- pain\n- lait\n- œufs\n# Courses\n" + words(40);

// The members are public because the case table's lambdas reach them through a BannerWindow
// reference, from outside the class.
class BannerWindow : public WindowTest {
 public:
  // The read can fail, or succeed and find no note. Both come back as nullopt, so a caller that
  // must tell them apart cannot use this.
  std::optional<store::Note> stored(const std::string& id) {
    auto n = other->note(id);
    return n && *n ? std::optional<store::Note>(**n) : std::nullopt;
  }
  // A failed read counts as 0 notes.
  std::size_t live_notes() {
    auto all = other->notes();
    return all ? all->size() : 0;
  }
  // Gives null when the body input is gone or is not a BodyEditor.
  ui::notes::BodyEditor* body() { return dynamic_cast<ui::notes::BodyEditor*>(app->editing().body_input.data()); }

  // The window of that width in that language.
  void open_at(int width, const char* lang) {
    // The view is opened first because the settings hang off it, and the language is set before
    // the window opens so that its first texts are already in that language.
    open_view();
    app->settings().set_language(lang);
    open_window(width, 840);
    resize(width, 840);
  }
  // A new note open with all four banners up.
  store::Note open_mixed() {
    const auto n = add_note("Mélange", kMixed);
    auto picture = other->add_image(n.id, png_bytes(40, 30));
    EXPECT_TRUE(picture.has_value());
    app->reload();
    app->editing().open_note(n.id);
    // The pasted picture is set by hand, with no clipboard involved. The id belongs to an image
    // really added to the note, because accepting this banner opens the scribble editor.
    app->editing().pasted_image = picture ? picture->id : "";
    const auto t = app->editing().opened_at;
    // The clock is frozen 200 s after the note was opened, past the 180 s the split banner waits
    // for. The lambda copies t, so a later change of opened_at does not move it.
    app->clock = [t] { return t + std::chrono::seconds(200); };
    app->refresh_tick();
    // EXPECT and not ASSERT: gtest's ASSERT macros need a function returning void, and this one
    // returns the note.
    EXPECT_TRUE(settle([&] { return shown("b-image") && shown("b-mdp") && shown("b-puces") && shown("b-sujets"); }));
    return n;
  }

  // Every banner box lies whole inside the strip, every button whole inside its box, each as
  // high as its content asks at its width.
  void expect_banners_whole() {
    QWidget* strip = find("place-bandeaux");
    // A failed ASSERT leaves only this helper. The calling test goes on to its next line.
    ASSERT_TRUE(strip && strip->isVisible());
    // Direct children only, so a frame nested inside a banner is not measured as a banner itself.
    for (auto* box : strip->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!box->isVisible()) continue;
      SCOPED_TRACE(box->objectName().toStdString());
      // geometry() is in the parent's coordinates and rect() in the widget's own, so the two
      // compare without mapping. The button check below relies on the same parent and child
      // relation.
      EXPECT_TRUE(strip->rect().contains(box->geometry()))
          << box->height() << " px high in a strip of " << strip->height();
      // A message that wraps at a narrow width asks for more height. A box without
      // height-for-width answers -1 and passes.
      EXPECT_GE(box->height(), box->heightForWidth(box->width()));
      for (auto* button : box->findChildren<QPushButton*>()) {
        EXPECT_TRUE(box->rect().contains(button->geometry())) << button->objectName().toStdString();
        // Lying inside the box is not enough: another widget may cover the button. The widget
        // found at its centre must be the button or a part of it.
        EXPECT_TRUE(pointer::within(pointer::topmost(button, button->rect().center()), button))
            << button->objectName().toStdString() << " lies under "
            << pointer::describe(pointer::topmost(button, button->rect().center())).toStdString();
      }
    }
  }
};

// The check gets the fixture, the note and the note count as arguments, so the lambdas capture
// nothing and one table serves every width and language.
struct ButtonCase {
  const char* button;
  std::function<void(BannerWindow&, const store::Note&, std::size_t notes_before)> expect;
};

TEST_F(BannerWindow, EveryButtonTakesAClickThroughTheWindowWideAndNarrowInBothLanguages) {
  const std::vector<ButtonCase> cases = {
      {"b-puces-oui",
       [](BannerWindow& t, const store::Note& n, std::size_t) {
         EXPECT_NE(t.stored(n.id)->body.find("- [ ] pain\n- [ ] lait\n- [ ] œufs"), std::string::npos);
       }},
      {"b-puces-non",
       [](BannerWindow& t, const store::Note& n, std::size_t) {
         EXPECT_FALSE(t.shown("b-puces"));
         EXPECT_EQ(t.stored(n.id)->body, kMixed);
       }},
      {"b-mdp-oui",
       [](BannerWindow& t, const store::Note& n, std::size_t) {
         // The whole list is compared: one entry, and it is the fingerprint, not the password in
         // clear.
         EXPECT_EQ(t.stored(n.id)->secrets.yes, std::vector<std::string>{secrets::fingerprint(kPassword)});
       }},
      {"b-mdp-non",
       [](BannerWindow& t, const store::Note& n, std::size_t) {
         EXPECT_EQ(t.stored(n.id)->secrets.no, std::vector<std::string>{secrets::fingerprint(kPassword)});
       }},
      {"b-image-oui", [](BannerWindow& t, const store::Note&, std::size_t) { EXPECT_TRUE(t.app->scribble().editor()); }},
      {"b-image-non",
       [](BannerWindow& t, const store::Note&, std::size_t) {
         EXPECT_FALSE(t.app->editing().pasted_image);
         EXPECT_FALSE(t.shown("b-image"));
       }},
      {"b-sujets-oui",
       [](BannerWindow& t, const store::Note&, std::size_t before) { EXPECT_EQ(t.live_notes(), before + 1); }},
      {"b-sujets-non", [](BannerWindow& t, const store::Note& n,
                          std::size_t) { EXPECT_TRUE(t.app->suggestions().split_later().contains(n.id)); }},
  };
  // Two languages, two widths and eight buttons make 32 clicks.
  for (const char* lang : {"fr", "en"})
    for (int width : {1320, 420}) {
      open_at(width, lang);
      for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {} px in {}", c.button, width, lang));
        // Every button gets a fresh note, since an answer changes the note or takes its banner
        // away.
        const auto n = open_mixed();
        expect_banners_whole();
        // Counted once the mixed note exists. Its first section stays in it and only the second
        // becomes a note, hence before + 1 in the split case.
        const std::size_t before = live_notes();
        click(c.button);
        c.expect(*this, n, before);
        // Accepting the picture leaves the scribble editor open, which has to go before the next
        // case clicks.
        if (app->scribble().editor()) app->close_topmost();
        settle();
      }
      // Called by hand so the next width starts without a window. gtest calls it again after the
      // test, so it must bear running twice.
      TearDown();
    }
}

TEST_F(BannerWindow, TheKeysGoFromTheTitleThroughTheButtonsToTheBodyAndBack) {
  const auto n = add_note("Courses", "- pain\n- lait\n- œufs");
  open_view();
  app->settings().set_language("fr");
  open_window(1320, 840);
  window->activateWindow();
  // Keyboard focus needs an active window; without this wait focusWidget() could be null.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  app->editing().open_note(n.id);
  ASSERT_TRUE(settle([&] { return shown("b-puces"); }));
  app->editing().title_input->setFocus(Qt::MouseFocusReason);
  // Keys go to whichever widget has the focus, not to a named one, so each step starts where the
  // last one really ended.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find("b-puces-oui"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find("b-puces-non"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), body());
  // From the body, Shift+Tab goes back to the last button; Space answers it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), find("b-puces-non"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  // ASSERT here, because Space sent to another widget would make the checks below meaningless.
  ASSERT_EQ(QApplication::focusWidget(), find("b-puces-oui"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  EXPECT_EQ(stored(n.id)->body, "- [ ] pain\n- [ ] lait\n- [ ] œufs");
  // The answered button held the focus and its banner is gone, so the focus has to land in the
  // body.
  EXPECT_EQ(QApplication::focusWidget(), body());
}

TEST_F(BannerWindow, TheStripIsAsHighAsItsBannersAsSoonAsTheyChange) {
  for (int width : {1320, 420}) {
    SCOPED_TRACE(width);
    // A password typed into a new note brings its banner, whole, with no resize.
    open_view();
    app->settings().set_language("fr");
    open_window(width, 840);
    resize(width, 840);
    window->activateWindow();
    app->editing().new_note();
    settle();
    body()->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(body(), "mot de passe : Ij90!xyzQ");
    ASSERT_TRUE(settle([&] { return shown("b-mdp"); }));
    expect_banners_whole();
    click("b-mdp-oui");
    // The id is dereferenced on the next line, so a note must be open by now.
    ASSERT_TRUE(app->current());
    EXPECT_EQ(stored(*app->current())->secrets.yes, std::vector<std::string>{secrets::fingerprint("Ij90!xyzQ")});
    TearDown();

    // A picture pasted under the bullets banner adds its own above it; both stay whole.
    const auto n = add_note("Courses", "- pain\n- lait\n- œufs");
    open_view();
    open_window(width, 840);
    resize(width, 840);
    app->editing().open_note(n.id);
    ASSERT_TRUE(settle([&] { return shown("b-puces"); }));
    expect_banners_whole();
    // No picture is added under this id: the test only needs the banner to appear and never
    // accepts it.
    app->editing().pasted_image = "ab12";
    app->notify();
    ASSERT_TRUE(settle([&] { return shown("b-image"); }));
    expect_banners_whole();
    // This takes the lower banner away while the picture's stays, so the strip is also measured
    // after losing one.
    click("b-puces-oui");
    EXPECT_NE(stored(n.id)->body.find("- [ ] pain"), std::string::npos);
    expect_banners_whole();
    TearDown();
  }
}

}  // namespace
