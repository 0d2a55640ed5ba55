// A note's title as the window draws it, wherever it draws it: a password the user confirmed is
// masked there as in the previews, whether it stands in the stored title or in the first line of
// the body that gives the title. Every place is reached as a person reaches it and read from what
// its widgets paint.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QTest>

#include "store/secrets.hpp"
#include "store/store.hpp"
#include "support/qt_app.hpp"
#include "testenv.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/run.hpp"

namespace {

using ui::app::Moravel;

constexpr const char* kSecret = "Kq7Zr2Wm9x";
// Masked titles: the first line of a body without title, and a stored title.
const QString kFromBody = QString::fromUtf8("jeton: \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
const QString kStored = QString::fromUtf8("Banque \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

class MaskedTitles : public ::testing::Test {
 public:
  void SetUp() override {
    qt(true);
    auto st = std::move(*store::Store::open(sandbox.data()));
    ASSERT_TRUE(st.set_meta("lang", "fr"));
    auto from_body = add(st, "", std::string("jeton: ") + kSecret + "\n- [ ] payer la facture demain");
    add(st, std::string("Banque ") + kSecret, "- [ ] appeler la banque");
    auto trashed = add(st, "", std::string("jeton: ") + kSecret + "\nune ancienne note");
    ASSERT_TRUE(st.add_image(from_body.id, png_bytes(400, 300)));
    ASSERT_TRUE(st.delete_note(trashed.id));
    view = std::make_unique<Moravel>(std::move(st), false);
    window = std::make_unique<ui::MainWindow>(*view);
    window->resize(1320, 840);
    window->show();
    settle();
  }
  void TearDown() override {
    window.reset();
    view.reset();
  }
  // A note whose value kSecret the user confirmed as a password.
  static store::Note add(store::Store& st, std::string title, std::string body) {
    auto note = store::Note::create(std::move(title), std::move(body), "");
    note.secrets.yes.push_back(secrets::fingerprint(kSecret));
    EXPECT_TRUE(st.save_note(note));
    return note;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      view->flush();
    }
  }
  QWidget* find(const char* id) {
    auto* w = window->findChild<QWidget*>(id);
    return w && w->isVisible() ? w : nullptr;
  }
  void click(const char* id) {
    QWidget* w = find(id);
    ASSERT_TRUE(w) << id;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }
  // The wide layout's minimum width may hold the first resize above the asked width.
  void resize(int width) {
    for (int i = 0; i < 5 && window->width() != width; ++i) {
      window->resize(width, 840);
      settle();
    }
    ASSERT_EQ(window->width(), width);
  }

  testenv::Sandbox sandbox;
  std::unique_ptr<Moravel> view;
  std::unique_ptr<ui::MainWindow> window;
};

struct Place {
  const char* name;
  std::function<void(MaskedTitles&)> reach;  // shows the place as a person does
  const char* widget;                        // the widget that draws the titles
  std::vector<QString> titles;               // what it must show
};

TEST_F(MaskedTitles, EveryPlaceThatDrawsATitleMasksConfirmedPasswords) {
  const std::vector<Place> places = {
      {"Timeline cards", [](MaskedTitles& t) { t.click("nav-temps"); }, "temps", {kFromBody, kStored}},
      {"note list rows", [](MaskedTitles& t) { t.click("nav-notes"); }, "liste", {kFromBody, kStored}},
      {"due view rows",
       [](MaskedTitles& t) {
         t.click("nav-notes");
         t.click("onglet-echeances");
       },
       "vue-echeances", {kFromBody, kStored}},
      {"Tasks groups", [](MaskedTitles& t) { t.click("nav-taches"); }, "taches", {kFromBody, kStored}},
      {"Trash rows", [](MaskedTitles& t) { t.click("nav-corbeille"); }, "corbeille", {kFromBody}},
      {"narrow header over an open note",
       [](MaskedTitles& t) {
         t.click("nav-notes");
         t.click("onglet-notes");
         t.resize(600);
         t.click("note-0");
       },
       "entete", {"Notes"}},
      {"photo caption",
       [](MaskedTitles& t) {
         t.resize(1320);
         t.click("nav-photos");
         QWidget* tile = t.find("vignette-0");
         ASSERT_TRUE(tile);
         QTest::mouseMove(tile, tile->rect().center());
         t.settle();
       },
       "vignette-0", {kFromBody}},
      {"photo viewer's note row", [](MaskedTitles& t) { t.click("vignette-0"); }, "photo-note", {kFromBody}},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    place.reach(*this);
    QWidget* w = find(place.widget);
    ASSERT_TRUE(w) << place.widget;
    // Each title is drawn as a text of its own (a preview beginning with the same words is not
    // taken for it); no text at all shows the start of the value.
    const QStringList texts = drawn_texts(*w);
    const QString all = texts.join(" | ");
    for (const QString& title : place.titles) EXPECT_TRUE(texts.contains(title)) << all.toStdString();
    EXPECT_FALSE(texts.join("").contains(QString(kSecret).left(4))) << all.toStdString();
  }
}

}  // namespace
