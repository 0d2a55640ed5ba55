// The status bar in the real window as a person meets it: long toasts and the sync status in a
// narrow window, a cut toast held by the pointer and opened whole by a click, and toasts raised
// while the photo viewer or the scribble editor covers the window. Setting MORAVEL_SHOT_DIR saves
// screenshots of those windows there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <string>

#include "support/pointer.hpp"
#include "ui/photos/state.hpp"
#include "ui/settings/state.hpp"
#include "support/window.hpp"
#include "sync/support.hpp"
#include "sync/node.hpp"
#include "sync/peers.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace {

using ui::ground::ElidingLabel;

// What an import of a large export folder toasts: one summary line and a message a skipped file.
std::string long_import_toast() {
  std::string text = "Markdown : 214 créées, 3 mises à jour";
  for (int i = 0; i < 40; ++i) text += " · fichier illisible : Archives/2019/compte-rendu-" + std::to_string(i) + ".md";
  return text;
}

class StatusBar : public WindowTest {
 protected:
  void SetUp() override {
    (void)other->set_meta("lang", "fr");
    note = add_note("Chantier", "- [x] devis\n- [ ] carrelage #maison");
    picture = *other->add_image(note.id, png_bytes(400, 300));
    open_view();
    window = std::make_unique<ui::window::MainWindow>(*app);
    window->show();
  }
  // A vault and a running node on loopback, so that the bar shows its sync status.
  void start_sync() {
    ASSERT_TRUE(synchro::join(app->store, synchro::Vault::generate()));
    synchro::NodeOptions options;
    options.http.host = "127.0.0.1";
    options.http.first_port = options.http.last_port = sync_test::free_port();
    options.beacon_address = "";
    options.listen_beacons = false;
    app->sync_node = synchro::Node::start(app->store.dir(), options);
    app->settings().forget_credentials();
    redraw();
  }
  void raise_toast(const std::string& text) {
    app->show_toast(text);
    redraw();
  }
  // The colour the person sees at a point of a widget, with everything stacked over it.
  QColor seen(QWidget* w, QPoint at) {
    const QImage shot = window->grab().toImage();
    return shot.pixelColor(w->mapTo(window.get(), at));
  }

  store::Note note;
  store::ImageInfo picture;
};

TEST_F(StatusBar, LongToastsAndTheSyncStatusAreCutAndNeverResizeTheWindow) {
  const struct {
    int width;
    std::string toast;
  } cases[] = {
      {420, long_import_toast()},
      {420, "Note restaurée"},
      {690, long_import_toast()},
      {690, "Note restaurée"},
  };
  start_sync();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    app->toast.withdraw();
    resize(c.width, 760);
    auto* sync = find<ElidingLabel>("synchro-texte");
    ASSERT_TRUE(sync && sync->isVisible());
    EXPECT_TRUE(sync->text().startsWith("Synchro")) << sync->text().toStdString();
    const int minimum = window->minimumSizeHint().width();
    ASSERT_LE(minimum, c.width);
    ASSERT_TRUE(app->narrow);

    raise_toast(c.toast);
    EXPECT_EQ(window->width(), c.width);
    EXPECT_EQ(window->minimumSizeHint().width(), minimum);
    EXPECT_TRUE(app->narrow);
    auto* bar = find("barre");
    auto* chip = find<QFrame>("toast");
    auto* text = find<ElidingLabel>("toast-texte");
    ASSERT_TRUE(chip->isVisible());
    EXPECT_EQ(text->text().toStdString(), c.toast);
    // Both stay inside the bar, side by side.
    EXPECT_LE(chip->geometry().right(), bar->width());
    EXPECT_LE(chip->geometry().right(), sync->mapTo(bar, QPoint(0, 0)).x());
    EXPECT_LE(sync->mapTo(bar, QPoint(sync->width(), 0)).x(), bar->width());
    for (ElidingLabel* label : {text, sync}) {
      // A cut text ends with "…" and has the whole text as its tooltip.
      const bool cut = label->shown() != label->text();
      EXPECT_EQ(label->toolTip(), cut ? label->text() : QString());
      if (cut) {
        EXPECT_TRUE(label->shown().endsWith(QChar(0x2026))) << label->shown().toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shown()), label->width());
      }
    }
    if (c.width == 420 && c.toast.size() > 100) {
      EXPECT_NE(text->shown(), text->text());
      shot("status-narrow-long-toast");
    }
  }
}

TEST_F(StatusBar, ACutToastStaysUnderThePointerAndAClickShowsItWhole) {
  resize(420, 760);
  const std::string text = "Evernote : 12 créées, 0 mises à jour · carnet.enex : une note sans titre a été ignorée";
  raise_toast(text);
  auto* chip = find<QFrame>("toast");
  auto* label = find<ElidingLabel>("toast-texte");
  ASSERT_TRUE(chip->isVisible());
  ASSERT_NE(label->shown(), label->text());  // cut at 420 px
  // Five seconds later, by the session's clock.
  auto aged = [&] {
    const auto later = app->clock() + std::chrono::seconds(5);
    app->clock = [later] { return later; };
  };

  // Older than 4 s, it stays while the pointer is over it, and goes once the pointer left.
  pointer::move(chip, chip->rect().center());
  redraw();
  ASSERT_TRUE(app->toast.hovered());
  aged();
  app->refresh_tick();
  redraw();
  ASSERT_TRUE(app->toast.shown());
  EXPECT_TRUE(chip->isVisible());
  pointer::move(window.get(), QPoint(window->width() / 2, 40));
  redraw();
  EXPECT_FALSE(app->toast.hovered());
  app->refresh_tick();
  redraw();
  EXPECT_FALSE(app->toast.shown());
  EXPECT_FALSE(chip->isVisible());

  // A click shows the whole text above the bar, inside the window; it stays until closed.
  raise_toast(text);
  click(chip, chip->rect().center());
  redraw();
  auto* whole = find<QScrollArea>("toast-entier");
  auto* whole_text = find<QLabel>("toast-entier-texte");
  ASSERT_TRUE(whole && whole->isVisible());
  EXPECT_EQ(whole_text->text().toStdString(), text);
  QString drawn = drawn_texts(*whole).join("");
  drawn.remove(' ');
  EXPECT_EQ(drawn, QString::fromStdString(text).remove(' '));
  const QRect box(whole->mapTo(window.get(), QPoint(0, 0)), whole->size());
  EXPECT_TRUE(window->rect().contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
  EXPECT_LE(box.bottom(), find("barre")->mapTo(window.get(), QPoint(0, 0)).y());
  shot("status-toast-whole");
  pointer::move(window.get(), QPoint(window->width() / 2, 40));
  aged();
  app->refresh_tick();
  redraw();
  EXPECT_TRUE(app->toast.shown());
  EXPECT_TRUE(whole->isVisible());
  // A click on it closes it; the aged toast then goes at the next tick.
  click(whole_text, QPoint(4, 4));
  redraw();
  EXPECT_FALSE(whole->isVisible());
  app->refresh_tick();
  redraw();
  EXPECT_FALSE(app->toast.shown());

  // A toast that is not cut opens nothing.
  resize(1100, 760);
  raise_toast("Note restaurée");
  click(chip, chip->rect().center());
  redraw();
  EXPECT_FALSE(app->toast.whole());
  EXPECT_FALSE(whole->isVisible());

  // Over the photo viewer the chip still takes the pointer, and the whole text lies on top.
  app->photos().open_photo(picture.id);
  redraw();
  ASSERT_TRUE(find("visionneuse")->isVisible());
  raise_toast(long_import_toast());
  ASSERT_NE(label->shown(), label->text());
  click(chip, chip->rect().center());
  redraw();
  ASSERT_TRUE(whole->isVisible());
  EXPECT_EQ(seen(whole, QPoint(whole->width() - 4, 4)).rgb(), ui::ground::theme::color(6).rgb());
  shot("status-toast-whole-over-viewer");
}

TEST_F(StatusBar, AToastShowsAboveThePhotoViewerAndTheScribbleEditor) {
  resize(1100, 760);
  app->photos().open_photo(picture.id);
  redraw();
  ASSERT_TRUE(find("visionneuse")->isVisible());
  auto* bar = find("barre");
  auto* chip = find<QFrame>("toast");
  const QPoint in_bar(8, bar->height() / 2);

  for (const char* overlay : {"visionneuse", "gribouillage"}) {
    SCOPED_TRACE(overlay);
    const bool scribble = std::string(overlay) == "gribouillage";
    if (scribble) {
      auto* start = find("photo-gribouiller");
      click(start, start->rect().center());
      redraw();
      ASSERT_TRUE(app->scribble().editor() && app->scribble().editor()->isVisible());
    }
    const QColor cover = seen(bar, in_bar);  // the overlay lies over the bar
    const QPoint at_right(bar->width() - 30, bar->height() / 2);
    const QColor cover_right = seen(bar, at_right);
    ASSERT_NE(cover.rgb(), ui::ground::theme::color(1).rgb());
    if (scribble) {
      raise_toast("Impossible d'enregistrer le dessin");
    } else {
      // "Mots par Claude" without a key answers with a toast.
      auto* words = find("photo-ia");
      click(words, words->rect().center());
      redraw();
      ASSERT_TRUE(app->toast.shown());
    }
    ASSERT_TRUE(chip->isVisible());
    // The chip is drawn over the overlay; the rest of the bar stays under it, and so does the
    // pointer there.
    EXPECT_EQ(seen(chip, QPoint(4, chip->height() / 2)).rgb(), ui::ground::theme::color(6).rgb());
    EXPECT_EQ(seen(bar, in_bar).rgb(), cover.rgb());
    QWidget* pointed = window->childAt(bar->mapTo(window.get(), in_bar));
    EXPECT_TRUE(pointed && pointed != bar && !bar->isAncestorOf(pointed))
        << (pointed ? pointed->objectName().toStdString() : "");
    pointed = window->childAt(chip->mapTo(window.get(), chip->rect().center()));
    EXPECT_TRUE(pointed == chip || chip->isAncestorOf(pointed));
    shot(scribble ? "status-toast-over-scribble" : "status-toast-over-viewer");

    // Once the toast is gone the overlay covers the whole bar again.
    app->toast.withdraw();
    redraw();
    EXPECT_FALSE(chip->isVisible());
    EXPECT_EQ(seen(bar, at_right).rgb(), cover_right.rgb());
  }
}

}  // namespace
