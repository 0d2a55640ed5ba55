// The remembering panel and its button in the editor, and the due view in the list pane, in
// the real window on a real store.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "remember/remember.hpp"
#include "ui/settings/state.hpp"
#include "support/window.hpp"
#include "ui/ai/logic.hpp"

namespace {

using namespace std::chrono_literals;

class Panel : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(other->set_meta("lang", "fr"));
    note = store::Note::create("Plan", "- [ ] call the bank demain\n- [x] paid", "");
    ASSERT_TRUE(other->save_note(note));
    ASSERT_TRUE(
        other->set_points(note.id, "fp", {{"Call Ana", "2026-03-06", "a_faire"}, {"Keep receipts", "", "a_retenir"}}));
    open_window(1320, 840);
    app->editing().open_note(note.id);
    settle();
  }

  store::Note note;
};

// The glowing button is drawn over a kept picture of what lies beneath it: the window looks the
// same as when the editor under it is drawn, also after the text beneath has changed.
TEST_F(Panel, TheGlowLooksTheSameOverItsKeptBackdrop) {
  QWidget* layer = find("place-memoire");
  ASSERT_TRUE(layer);
  auto same_as_drawn_through = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(settle([&] { return layer->testAttribute(Qt::WA_OpaquePaintEvent); }, 3s));
    // No event runs between the two pictures, so the glow stays at one level.
    const QImage kept = window->grab().toImage();
    layer->setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QImage through = window->grab().toImage();
    layer->setAttribute(Qt::WA_OpaquePaintEvent, true);  // its kept picture stays in use
    EXPECT_TRUE(kept == through);
  };
  same_as_drawn_through("at start");
  // A long title now runs under the button.
  app->editing().title_input->setText(QString(60, QChar('W')));
  settle();
  same_as_drawn_through("after the title changed beneath");
}

TEST_F(Panel, NewPointsGlowUntilTheButtonIsClickedThenStayStill) {
  ASSERT_TRUE(shown("contexte-bouton"));
  EXPECT_TRUE(shown("pop-" + QString::fromStdString(note.id)));
  EXPECT_TRUE(shown("contexte-halo"));
  EXPECT_TRUE(find("contexte-brille"));
  EXPECT_FALSE(shown("contexte-boite"));
  click("contexte-bouton");
  settle();
  EXPECT_TRUE(app->ai().panel_open);
  EXPECT_TRUE(app->ai().points_seen.contains(ui::ai::panel_signature(note.id, app->ai().visible_points(note.id))));
  EXPECT_FALSE(shown("contexte-halo"));
  ASSERT_TRUE(shown("contexte-boite"));
  auto* text = window->findChild<QLabel*>("contexte-texte-0");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), QString::fromUtf8("✅ À faire : Call Ana"));
  // Busy: the pulse replaces the still icon.
  app->ai().jobs.insert(note.id);
  app->notify();
  settle();
  EXPECT_TRUE(find("contexte-occupe"));
  app->ai().jobs.clear();
  // Opening a note closes the panel.
  app->editing().open_note(note.id);
  EXPECT_FALSE(app->ai().panel_open);
}

TEST_F(Panel, LaterHidesAPointForThreeHoursAndDoneForGood) {
  app->ai().toggle_panel("k");
  settle();
  const int64_t before = store::now_ms();
  click("contexte-tard-0");
  settle();
  auto marks = other->point_marks().value();
  const std::string mark = marks.at(store::point_key(note.id, "Call Ana"));
  ASSERT_TRUE(mark.starts_with("plus_tard:"));
  const int64_t until = std::stoll(mark.substr(10));
  EXPECT_GE(until, before + 10'800'000);
  EXPECT_LE(until, store::now_ms() + 10'800'000);
  auto visible = app->ai().visible_points(note.id);
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0].texte, "Keep receipts");
  EXPECT_TRUE(ui::ai::point_visible(marks, until, note.id, {"Call Ana", "", ""}));
  click("contexte-fait-0");
  settle();
  // Nothing visible and nothing running: the button and panel go, the flag stays.
  EXPECT_FALSE(shown("contexte-bouton"));
  EXPECT_FALSE(shown("contexte-boite"));
  EXPECT_TRUE(app->ai().panel_open);
}

TEST_F(Panel, DueViewGroupsTicksAndOpens) {
  ASSERT_TRUE(other->set_points(note.id, "fp", {{"Keep receipts", "", "a_retenir"}}));
  app->reload();
  app->select_due_tab();
  settle();
  ASSERT_TRUE(shown("echeances"));
  EXPECT_FALSE(shown("analyser-tout"));  // no AI key
  // Rows: the task due tomorrow, the point without date, the done task.
  ASSERT_TRUE(shown("echeance-2"));
  EXPECT_TRUE(shown("echeance-groupe-2"));
  EXPECT_TRUE(shown("echeance-groupe-5"));
  EXPECT_TRUE(shown("echeance-groupe-6"));
  app->editing().close_open_note();
  click("echeance-case-0");  // ticks, never opens
  EXPECT_FALSE(app->current());
  settle();
  EXPECT_EQ(other->note(note.id).value()->body, "- [x] call the bank demain\n- [x] paid");
  // The ticked task went to the done group; ticking the point (now the first row) marks it done.
  click("echeance-case-0");
  EXPECT_EQ(other->point_marks().value().at(store::point_key(note.id, "Keep receipts")), "fait");
  settle();
  EXPECT_FALSE(shown("echeance-groupe-5"));
  click(find("echeance-1"), QPoint(200, 10));
  EXPECT_EQ(app->current(), std::optional<std::string>(note.id));
  EXPECT_EQ(app->list_tab, ui::ground::ListTab::Due);
}

TEST_F(Panel, DueViewShowsThirtyOfFortyDoneRowsAndTheFinderWithAKey) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "- [x] done " + std::to_string(i) + "\n";
  auto many = store::Note::create("Many", body, "");
  ASSERT_TRUE(other->save_note(many));
  ASSERT_TRUE(other->set_points(note.id, "fp", {}));
  ASSERT_TRUE(remember::save_ai_key(*other, "sk-test"));
  app->settings().forget_ai_key();
  app->reload();
  window->resize(1320, 2600);  // every row in view
  app->select_due_tab();
  settle();
  EXPECT_TRUE(shown("analyser-tout"));
  EXPECT_EQ(find("echeance-groupe-6")->accessibleName(), QString("FAIT 41"));
  // The done group: 40 counted (plus the ticked line of the first note), 30 rows drawn.
  std::size_t done_rows = 0;
  for (int i = 0; i < 60; ++i)
    if (auto* w = find(QString("echeance-%1").arg(i)); w && w->isVisible()) ++done_rows;
  EXPECT_EQ(done_rows, 1u + 30u);  // the open task (no date group) and 30 done ones
}

TEST_F(Panel, DueViewEmptyTextSitsInsideTheListAndTheFinderLabelIsCutWithAnEllipsis) {
  note.body = "rien à faire";
  ASSERT_TRUE(other->save_note(note));
  ASSERT_TRUE(other->set_points(note.id, "fp", {}));
  ASSERT_TRUE(remember::save_ai_key(*other, "sk-test"));
  app->settings().forget_ai_key();
  app->reload();
  app->select_due_tab();
  settle();
  shot("due-view-empty");
  QWidget* pane = find("vue-echeances");
  auto* empty = window->findChild<QLabel*>("echeances-vide");
  ASSERT_TRUE(pane && empty && empty->isVisible());
  // The list's 14 px side spacing, then the text's own 16 px.
  const QRect text = QRect(empty->mapTo(pane, empty->contentsRect().topLeft()), empty->contentsRect().size());
  EXPECT_EQ(text.left(), 14 + 16);
  EXPECT_EQ(pane->width() - 1 - text.right(), 14 + 16);
  EXPECT_EQ(text.top(), 16 + find("echeances")->mapTo(pane, QPoint(0, 0)).y());

  // The French label is longer than the button: what it draws ends with "…" and fits beside the
  // icon, within the button's 10 px padding.
  auto* finder = window->findChild<QPushButton*>("analyser-tout");
  ASSERT_TRUE(finder && finder->isVisible());
  const QString full = QString::fromUtf8("Chercher les échéances dans mes notes récentes");
  ASSERT_GT(finder->fontMetrics().horizontalAdvance(full), finder->width() - 2 * 10 - 13 - 6);
  const QString drawn = drawn_texts(*finder).join("");
  EXPECT_TRUE(drawn.startsWith("Chercher")) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(QString::fromUtf8("…"))) << drawn.toStdString();
  EXPECT_LE(finder->fontMetrics().horizontalAdvance(drawn), finder->width() - 2 * 10 - 13 - 6);
}

TEST_F(Panel, Screenshots) {
  shot("panel-closed");
  app->ai().toggle_panel("k");
  settle();
  shot("panel-open");
  app->select_due_tab();
  settle();
  shot("due-view");
}

}  // namespace
