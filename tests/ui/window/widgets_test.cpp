// The window as drawn: the navigation rail and its filters, the status bar, the wide and
// narrow layouts, the keys, the theme's icons and pill buttons. Setting MORAVEL_SHOT_DIR saves
// screenshots of the wide and narrow window there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

#include "base/timeutil.hpp"
#include "support/window.hpp"
#include "ui/ai/badge.hpp"
#include "ui/notes/list.hpp"
#include "ui/notes/row.hpp"
#include "ui/window/nav_rail.hpp"
#include "ui/window/root_layout.hpp"
#include "ui/window/screens.hpp"
#include "ui/window/status_bar.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace {

using ui::ground::ListFilter;
using ui::ground::View;
using ui::window::RailItem;

// Seeds four notes through the fixture before the window opens, so the counts, folders and
// hashtags expected in these tests all come from that one table. Changing a note there changes the
// expected numbers in several tests.
class Shell : public WindowTest {
 protected:
  // The language is stored before the window opens because the tests compare English labels such
  // as "All notes" and "tasks".
  void SetUp() override {
    (void)other->set_meta("lang", "en");
    // Groceries has three tasks, one ticked, which gives 2 open in the rail and "1/3" in the
    // status bar. #work is the only hashtag used by two notes, so it ranks first as tag-0.
    for (auto [title, body, folder] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"Groceries", "- [x] bread\n- [ ] milk\n- [ ] eggs #home", ""},
             {"Client call", "Notes from the call with Acme #work #call", "Work/Clients"},
             {"Roadmap", "Q3 goals and a plan #work", "Work"},
             {"Trip ideas", "Lisbon, Porto #travel", "Personal"}})
      add_note(title, body, folder);
    open_window(1320, 840);
    redraw();
  }
  // Most widgets looked at here are the rail's rows.
  template <class T = RailItem>
  T* find(const char* id) {
    // The base name must be spelled out: this template hides the base's find, and an unqualified
    // call would call itself without end.
    return WindowTest::find<T>(id);
  }
};

TEST_F(Shell, RailShowsEntriesCountsFoldersAndHashtags) {
  EXPECT_EQ(find("nav-notes")->label(), "All notes");
  EXPECT_EQ(find("nav-notes")->count(), 4u);
  EXPECT_EQ(find("nav-taches")->count(), 2u);  // open tasks
  // A count of 0 is still a count, unlike the entries below whose count() is empty.
  EXPECT_EQ(find("nav-photos")->count(), 0u);
  EXPECT_FALSE(find("nav-corbeille")->count());  // an empty trash shows no count
  EXPECT_FALSE(find("nav-temps")->count());
  EXPECT_TRUE(find("nav-temps")->selected());
  // Folders: Personal, Work, Work/Clients, indented by depth; hashtags by count.
  EXPECT_EQ(find("dossier-0")->label(), "Personal");
  EXPECT_EQ(find("dossier-2")->label(), "Clients");
  // A folder's count takes in its subfolders: Roadmap lies in Work itself and Client call in
  // Work/Clients, which makes 2.
  EXPECT_EQ(find("dossier-1")->count(), 2u);
  EXPECT_EQ(find("tag-0")->label(), "work");
  EXPECT_EQ(find("tag-0")->count(), 2u);

  // The deletion goes straight to the store, so the app has to reload and the window redraw before
  // the rail can show it.
  ASSERT_TRUE(app->store.delete_note(app->mirror.notes().back().id));
  app->reload();
  redraw();
  EXPECT_EQ(find("nav-corbeille")->count(), 1u);
}

TEST_F(Shell, RailFiltersByFolderAndHashtagWithoutSaving) {
  app->editing().open_note(app->mirror.notes()[0].id);
  // Typing without saving leaves the note dirty, which the filter clicks below must not change.
  QTest::keyClicks(app->editing().title_input, " edited");
  ASSERT_TRUE(app->editing().dirty);

  click(find("dossier-1"));  // Work
  EXPECT_EQ(app->screen, View::Notes);
  EXPECT_EQ(app->filter, ListFilter::folder("Work"));
  EXPECT_TRUE(find("dossier-1")->selected());
  // Selection is exact: Work/Clients stays unselected although its notes are counted under Work.
  EXPECT_FALSE(find("dossier-2")->selected());
  EXPECT_FALSE(find("nav-notes")->selected());
  EXPECT_TRUE(app->editing().dirty);  // staying on the Notes screen saves nothing

  click(find("tag-0"));
  EXPECT_EQ(app->filter, ListFilter::hashtag("work"));
  EXPECT_TRUE(find("tag-0")->selected());
  EXPECT_FALSE(find("dossier-1")->selected());

  // A new note under the hashtag filter carries the tag.
  click(find<QPushButton>("nouvelle"));
  ASSERT_TRUE(app->current());
  // The tag comes after two line breaks, so the first line is left empty for typing.
  EXPECT_EQ(app->editing().body_text(), "\n\n#work");
  // The tag put in by the filter is part of the new note's starting text and does not count as an
  // edit.
  EXPECT_FALSE(app->editing().dirty);

  click(find("nav-notes"));
  EXPECT_EQ(app->filter, ListFilter::none());
  EXPECT_TRUE(find("nav-notes")->selected());
}

TEST_F(Shell, LeavingTheNotesScreenSavesPendingEdits) {
  const std::string id = app->mirror.notes()[0].id;
  app->editing().open_note(id);
  QTest::keyClicks(app->editing().title_input, "!");
  click(find("nav-temps"));
  EXPECT_EQ(app->screen, View::Timeline);
  EXPECT_FALSE(app->editing().dirty);
  // The title is read back from the store, which shows that the edit was really written and not
  // merely marked as saved. It is compared with the input's text, so the test need not know which
  // note comes first.
  EXPECT_EQ(app->store.note(id).value()->title, app->editing().title_input->text().toStdString());
  for (const char* id_ : {"nav-taches", "nav-photos", "nav-corbeille", "nav-reglages"}) {
    click(find(id_));
    auto* screen = window->root()->screen(app->screen);
    EXPECT_TRUE(screen->isVisible()) << id_;
    EXPECT_EQ(screen->objectName().toStdString(), ui::window::view_id(app->screen));
  }
}

// Driven by the screens table, so a screen added there is checked here too: it needs a rail entry
// named "nav-" plus its id, and a widget whose object name is the id.
TEST_F(Shell, EveryScreenOfTheTableHasItsRailEntryAndItsWidget) {
  // The rail: the entries placed at the top above the folder and hashtag lists, the others below.
  const QWidget* lists = WindowTest::find("rail-listes");
  ASSERT_TRUE(lists);
  for (const auto& screen : ui::window::screens()) {
    const std::string id(screen.id);
    RailItem* entry = find(("nav-" + id).c_str());
    ASSERT_TRUE(entry) << id;
    EXPECT_EQ(entry->label().toStdString(), screen.title(true)) << id;
    // Both positions are mapped to the window first, since a widget's own y is relative to its
    // parent and the two may have different parents.
    const bool above = entry->mapTo(window.get(), QPoint(0, 0)).y() < lists->mapTo(window.get(), QPoint(0, 0)).y();
    EXPECT_EQ(above, screen.rail == ui::window::Screen::Rail::Top) << id;
    click(entry);
    EXPECT_EQ(app->screen, screen.view) << id;
    EXPECT_TRUE(entry->selected()) << id;
    QWidget* shown = window->root()->screen(screen.view);
    ASSERT_TRUE(shown) << id;
    EXPECT_TRUE(shown->isVisible()) << id;
    EXPECT_EQ(shown->objectName().toStdString(), id);
  }
}

TEST_F(Shell, StatusBarShowsCountsToastAndNoSyncLineWithoutNode) {
  EXPECT_EQ(find<QLabel>("taches-faites")->text(), "1/3");
  EXPECT_EQ(find<QLabel>("taches-libelle")->text(), "tasks");
  // The expected text is built from the counter's target, so the label must have reached that
  // value by the end of SetUp's redraw.
  EXPECT_EQ(find<QLabel>("mots")->text().toStdString(), ui::ground::format_count(app->counter.words_target, true));
  EXPECT_FALSE(find<QWidget>("toast")->isVisible());
  EXPECT_FALSE(find<QWidget>("synchro")->isVisible());
  app->show_toast("Sync started");
  redraw();
  EXPECT_TRUE(find<QWidget>("toast")->isVisible());
  EXPECT_EQ(find<QLabel>("toast-texte")->text(), "Sync started");
  // With plain text, a message holding markup is shown as written; a QLabel left on its default
  // format would try to detect rich text.
  EXPECT_EQ(find<QLabel>("toast-texte")->textFormat(), Qt::PlainText);
}

TEST_F(Shell, WidthSwitchesBetweenWideAndNarrowAtTheWideLayoutsLeast) {
  auto* rail = find<QWidget>("rail");
  // The expected threshold is taken from the layout's own constant, so the test follows it when it
  // changes. The width equal to it is already wide; one pixel less is narrow.
  const int least = static_cast<int>(ui::window::kWideLeast);
  for (auto [width, narrow] : {std::pair{least - 1, true}, std::pair{least, false}, std::pair{520, true}}) {
    // The drawer is opened before each resize, otherwise finding it closed afterwards would prove
    // nothing. Starting from 1320 px, the three widths go narrow, wide, narrow, so each step
    // crosses the threshold.
    if (!app->drawer_open()) app->toggle_drawer();
    window->resize(width, 700);
    redraw();
    EXPECT_EQ(app->narrow, narrow) << width;
    EXPECT_FALSE(app->drawer_open()) << width;  // crossing the threshold closes the drawer
    EXPECT_EQ(rail->isVisible(), !narrow) << width;
  }
}

TEST_F(Shell, FocusSearchKeyShowsNotesWithTheSearchFocused) {
  window->activateWindow();
  // hasFocus() is true only inside the active window, so the window must be active before the key
  // is sent.
  QApplication::setActiveWindow(window.get());
  app->filter = ListFilter::folder("Work");
  // Focus starts on a rail row, so the search field has it later only if the shortcut moved it
  // there.
  find("nav-temps")->setFocus();
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  redraw();
  EXPECT_EQ(app->screen, View::Notes);
  EXPECT_EQ(app->filter, ListFilter::folder("Work"));
  EXPECT_TRUE(app->search_input->hasFocus());

  const std::size_t before = app->mirror.notes().size();
  QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(app->mirror.notes().size(), before + 1);
  // Ctrl+N works while the search field has the focus, and the new note is stored in the folder
  // being filtered on.
  EXPECT_EQ(app->store.note(*app->current()).value()->folder, "Work");
}

TEST_F(Shell, FocusSearchKeyOnTheDueTabShowsTheFieldItTypesInto) {
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  app->show_all_notes();
  redraw();
  click(find<QWidget>("onglet-echeances"));
  // These two checks establish the starting point: were the search field already visible, the
  // shortcut would have nothing to reveal.
  ASSERT_EQ(app->list_tab, ui::ground::ListTab::Due);
  ASSERT_FALSE(app->search_input->isVisible());
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  redraw();
  EXPECT_EQ(app->list_tab, ui::ground::ListTab::Notes);
  EXPECT_TRUE(app->search_input->isVisible());
  ASSERT_TRUE(app->search_input->hasFocus());
  // The keys go to whichever widget holds the focus and not directly to the search field, so the
  // text arrives there only if the focus really moved.
  QTest::keyClicks(QApplication::focusWidget(), "lisbon");
  redraw();
  EXPECT_EQ(app->search_input->text(), "lisbon");
  auto* list = window->findChild<ui::notes::NoteList*>("liste");
  ASSERT_NE(list, nullptr);
  // The search ignores case and looks into bodies: "lisbon" matches "Lisbon, Porto" in Trip ideas,
  // whose title does not contain the word.
  ASSERT_EQ(list->rows().size(), 1u);
  EXPECT_EQ(list->rows()[0]->texts().title, "Trip ideas");
}

TEST_F(Shell, Screenshots) {
  app->editing().open_note(app->mirror.notes()[1].id);
  redraw();
  shot("wide");
  // The wide layout's minimum width is above 600 px: the first resize lands on the narrow
  // layout, whose smaller minimum lets a later one reach 600 px.
  resize(600, 840);
  EXPECT_EQ(window->width(), 600);
  shot("narrow-editor");
  // The narrow layout shows either the editor or the list. The flag is set directly here, so a
  // redraw has to follow before the shot.
  app->narrow_editor = false;  // the narrow layout's list
  redraw();
  shot("narrow");
}

TEST(Theme, IconsAreRecolouredAndUnknownNamesGiveNothing) {
  qt(/*themed=*/true);
  // Pins the length of the icon's SVG source; editing that icon means updating this number.
  EXPECT_EQ(ui::ground::theme::icon_svg("moravel-etincelles").size(), 419);
  const QImage red = ui::ground::theme::icon("moravel-etincelles", 24, QColor(255, 0, 0)).toImage();
  ASSERT_FALSE(red.isNull());
  EXPECT_EQ(red.width(), 24);
  // The big sparkle's centre is drawn in the asked colour.
  EXPECT_EQ(red.pixelColor(11, 10).rgb(), QColor(255, 0, 0).rgb());
  const QImage pencil = ui::ground::theme::icon("pencil", 14, QColor(0x2f, 0x6b, 0xff), 2.0).toImage();
  // The last argument is a scale: 14 px at 2.0 gives an image 28 px wide, while the sparkle above,
  // asked for without a scale, stays at 24.
  EXPECT_EQ(pencil.width(), 28);
  // The whole image is searched because the strokes are thin and their smoothed edges blend. One
  // fully opaque pixel of the exact colour is enough.
  bool accent = false;
  for (int y = 0; y < pencil.height(); ++y)
    for (int x = 0; x < pencil.width(); ++x)
      if (pencil.pixelColor(x, y).alpha() == 255 && pencil.pixelColor(x, y).rgb() == QColor(0x2f, 0x6b, 0xff).rgb())
        accent = true;
  EXPECT_TRUE(accent);
  EXPECT_TRUE(ui::ground::theme::icon("no-such-icon", 16, Qt::white).isNull());
  // A name containing path parts gives a null icon too, so names cannot lead to images outside the
  // icon set.
  EXPECT_TRUE(ui::ground::theme::icon("../app/dark-16", 16, Qt::white).isNull());
}

TEST(Theme, AppIconsAreCachedAndOtherSizesTakeThe512Image) {
  qt(/*themed=*/true);
  auto a = ui::ground::app_icon(true, 64);
  auto b = ui::ground::app_icon(true, 64);
  // Compares pointers, not pixels: the second request must return the very same cached image.
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->width(), 64);
  auto odd = ui::ground::app_icon(false, 100);
  // The image comes back at 512 px, not scaled to the 100 asked for, so a caller must not take the
  // requested size for the real one.
  EXPECT_EQ(odd->width(), 512);
  EXPECT_EQ(odd.get(), ui::ground::app_icon(false, 100).get());
  // A request for 100 is cached apart from one for 512, even though it yields an image of that
  // width.
  EXPECT_NE(odd.get(), ui::ground::app_icon(false, 512).get());
  // Dark and white sets differ at the same spot of the background.
  EXPECT_NE(ui::ground::app_icon(false, 128)->pixelColor(20, 64), ui::ground::app_icon(true, 128)->pixelColor(20, 64));
}

TEST(Theme, PrimaryAndPlainPillsDifferOnlyInBackground) {
  qt(/*themed=*/true);
  QWidget host;
  auto* primary = ui::ground::pill_button("p", "Sync now", true, &host);
  auto* plain = ui::ground::pill_button("q", "Unpair", false, &host);
  host.resize(300, 80);
  primary->move(0, 0);
  plain->move(0, 40);
  // The pills are in no layout, so each must be given its natural size by hand before the host is
  // shown.
  primary->adjustSize();
  plain->adjustSize();
  host.show();
  settle();
  // Samples 3 px from the left edge at mid-height, where a pill's rounded end is already filled
  // and the label has not begun.
  auto background = [](QPushButton* b) { return b->grab().toImage().pixelColor(3, b->height() / 2).rgb(); };
  EXPECT_EQ(background(primary), QColor(0x2f, 0x6b, 0xff).rgb());
  EXPECT_EQ(background(plain), QColor(0x3a, 0x3a, 0x3c).rgb());
  EXPECT_EQ(primary->height(), plain->height());
}

// The emoji of the kind labels, the due badges and the key paragraph come from a colour font in
// the window's font, never the empty box of a font that lacks them.
TEST(Theme, EmojiAreDrawnFromAColourFont) {
  qt(/*themed=*/true);
  for (const char* emoji : {"📅", "✅", "💡", "📌", "⏳", "✨"}) {
    QTextLayout layout(QString::fromUtf8(emoji) + " Rendez-vous", QApplication::font());
    // A QTextLayout has no glyphs until a line has been created between beginLayout and endLayout.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Asks for the glyph at position 0 alone, which keeps the font of the Latin text out of the
    // result. In UTF-16 📅 takes two units and ✅ one, and both must give a single run.
    const QList<QGlyphRun> runs = layout.glyphRuns(0, 1);
    ASSERT_EQ(runs.size(), 1) << emoji;
    // This is the font that really drew the emoji after any fallback, which may differ from the
    // application font that was asked for.
    const QRawFont font = runs[0].rawFont();
    ASSERT_FALSE(runs[0].glyphIndexes().isEmpty()) << emoji;
    // Glyph 0 is a font's "missing character" glyph, usually drawn as an empty box.
    EXPECT_NE(runs[0].glyphIndexes()[0], 0u) << emoji << " in " << font.familyName().toStdString();
    // Colour glyphs are stored as bitmaps in CBDT or sbix, or as coloured layers in COLR; having
    // one of these tables is enough.
    const bool colour =
        !font.fontTable("CBDT").isEmpty() || !font.fontTable("COLR").isEmpty() || !font.fontTable("sbix").isEmpty();
    EXPECT_TRUE(colour) << emoji << " in " << font.familyName().toStdString();
  }
  // Nothing is asserted here; the image is made only when the variable is set.
  if (const char* dir = std::getenv("MORAVEL_SHOT_DIR")) {
    // A due badge and a kind label, to be looked at.
    QWidget strip;
    strip.setStyleSheet("background: #1c1c1e;");
    auto* row = new QHBoxLayout(&strip);
    // The clock is read once, so the date and the time given to the badge belong to the same
    // moment.
    const auto now = timeutil::local_time(timeutil::now_ms());
    row->addWidget(ui::ai::due_badge("2026-01-02T17:00", now.date, now));
    row->addWidget(ui::ground::text_label("✅ À faire : 💡 📌 ⏳ ✨", 15, 0xc7c7cc));
    // The strip is never shown, so it takes its size from the layout's hint before being grabbed.
    strip.resize(strip.sizeHint());
    strip.grab().save(QString("%1/emoji-badge.png").arg(dir));
  }
}

TEST(Theme, PaletteEntries) {
  const auto& p = ui::ground::theme::palette();
  // Colours are looked up by position, so inserting an entry in the middle would shift the ones
  // after it; the size and the two fixed positions below catch that.
  EXPECT_EQ(p.size(), 20u);
  EXPECT_EQ(ui::ground::theme::color(15).rgb(), QColor(0x2f, 0x6b, 0xff).rgb());
  EXPECT_EQ(ui::ground::theme::color(17).rgb(), QColor(0xff, 0x45, 0x3a).rgb());
  // Index 0 is accepted and gives the same colour as index 1.
  EXPECT_EQ(ui::ground::theme::color(0), ui::ground::theme::color(1));
}

}  // namespace
