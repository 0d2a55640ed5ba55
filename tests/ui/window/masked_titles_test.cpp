// A note's title as the window draws it, wherever it draws it: a password the user confirmed is
// masked there as in the previews, whether it stands in the stored title or in the first line of
// the body that gives the title. Every place is reached as a person reaches it and read from what
// its widgets paint.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QTest>

#include "store/secrets.hpp"
#include "support/pointer.hpp"
#include "support/window.hpp"

namespace {

constexpr const char* kSecret = "Kq7Zr2Wm9x";
// Masked titles: the first line of a body without title, and a stored title.
const QString kFromBody = QString::fromUtf8("jeton: \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
const QString kStored = QString::fromUtf8("Banque \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

class MaskedTitles : public WindowTest {
 public:
  void SetUp() override {
    ASSERT_TRUE(other->set_meta("lang", "fr"));
    auto from_body = add("", std::string("jeton: ") + kSecret + "\n- [ ] payer la facture demain");
    add(std::string("Banque ") + kSecret, "- [ ] appeler la banque");
    auto trashed = add("", std::string("jeton: ") + kSecret + "\nune ancienne note");
    ASSERT_TRUE(other->add_image(from_body.id, png_bytes(400, 300)));
    ASSERT_TRUE(other->delete_note(trashed.id));
    open_window(1320, 840);
  }
  // A note whose value kSecret the user confirmed as a password.
  store::Note add(std::string title, std::string body) {
    auto note = store::Note::create(std::move(title), std::move(body), "");
    note.secrets.yes.push_back(secrets::fingerprint(kSecret));
    EXPECT_TRUE(other->save_note(note));
    return note;
  }
  // The widget of that id when it is shown; null otherwise.
  QWidget* visible(const char* id) { return shown(id) ? find(id) : nullptr; }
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
       "vue-echeances",
       {kFromBody, kStored}},
      {"Tasks groups", [](MaskedTitles& t) { t.click("nav-taches"); }, "taches", {kFromBody, kStored}},
      {"Trash rows", [](MaskedTitles& t) { t.click("nav-corbeille"); }, "corbeille", {kFromBody}},
      {"narrow header over an open note",
       [](MaskedTitles& t) {
         t.click("nav-notes");
         t.click("onglet-notes");
         t.resize(600, 840);
         t.click("note-0");
       },
       "entete",
       {"Notes"}},
      {"photo caption",
       [](MaskedTitles& t) {
         t.resize(1320, 840);
         t.click("nav-photos");
         QWidget* tile = t.visible("vignette-0");
         ASSERT_TRUE(tile);
         pointer::move(tile, tile->rect().center());
         settle();
       },
       "vignette-0",
       {kFromBody}},
      {"photo viewer's note row", [](MaskedTitles& t) { t.click("vignette-0"); }, "photo-note", {kFromBody}},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    place.reach(*this);
    QWidget* w = visible(place.widget);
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
