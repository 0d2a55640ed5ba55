// The Notes screen as a person uses it, on real widgets under the offscreen platform and a real
// store in a temporary folder: searching, rows, opening, pasting a picture, saving, the due
// badge, pin and trash, and a move to the trash that the store refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include "base/timeutil.hpp"
#include "platform/sqlite.hpp"
#include "store/i18n.hpp"
#include "store/redact.hpp"
#include "store/secrets.hpp"
#include "support/window.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/editor_pane.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/notes/list.hpp"
#include "ui/notes/row.hpp"
#include "ui/notes/screen.hpp"

namespace {

const std::string Z = "\u200B";

class NotesScreen : public WindowTest {
 protected:
  NotesScreen() : WindowTest(Theme::Plain) { i18n::set_language("fr"); }

  // The Notes screen alone in a widget of its own. Notes are written before it starts, so the
  // view's first reload lists them.
  void start(int width = 1000, int height = 700) {
    open_view();
    app->screen = ui::ground::View::Notes;
    i18n::set_language("fr");  // the texts drawn from here on are French
    screen_ = open_screen(
        [](ui::window::Moravel& s, QWidget* p) {
          return ui::notes::make_notes_screen({s, s.editing(), s.suggestions(), s.ai(), s.photos(), s.scribble()}, p);
        },
        width, height);
  }

  ui::notes::NoteList* list() { return find<ui::notes::NoteList>("liste"); }
  ui::notes::BodyEditor* body() { return dynamic_cast<ui::notes::BodyEditor*>(app->editing().body_input.data()); }

  std::vector<std::string> row_titles() {
    std::vector<std::string> out;
    for (auto* row : list()->rows()) out.push_back(row->texts().title);
    return out;
  }
  ui::notes::NoteRow* row_of(const std::string& id) {
    for (auto* row : list()->rows())
      if (row->texts().id == id) return row;
    return nullptr;
  }

  QWidget* screen_ = nullptr;
};

TEST_F(NotesScreen, SearchFiltersTheList) {
  add_note("Courses", "pain, lait");
  add_note("Voyage", "Lisbonne en mai #vacances");
  add_note("Réunion", "budget ÉTÉ");
  start();
  EXPECT_EQ(row_titles().size(), 3u);
  EXPECT_EQ(find<QLabel>("liste-titre")->text(), "Toutes les notes");

  app->search_input->setText("lisb");
  settle();
  EXPECT_EQ(row_titles(), std::vector<std::string>{"Voyage"});
  EXPECT_EQ(list()->rows()[0]->objectName(), "note-0");

  app->search_input->setText("  été ");
  settle();
  EXPECT_EQ(row_titles(), std::vector<std::string>{"Réunion"});

  app->search_input->setText("introuvable");
  settle();
  EXPECT_TRUE(row_titles().empty());
  auto* empty = find<QLabel>("liste-vide");
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text(), "Aucune note");

  app->search_input->clear();
  app->filter = ui::ground::ListFilter::hashtag("vacances");
  app->notify();
  settle();
  EXPECT_EQ(row_titles(), std::vector<std::string>{"Voyage"});
  EXPECT_EQ(find<QLabel>("liste-titre")->text(), "#vacances");
}

TEST_F(NotesScreen, RowShowsTitlePreviewTimeAndMasksConfirmedPasswords) {
  const std::string secret = "Zq8!vR2#pL6x";
  auto s = store::Store::open(sandbox.data());
  auto n = store::Note::create("Wifi", "Box du salon\nmot de passe : " + secret + "\n- [x] relier\n- [ ] tester",
                               "Maison/Réseau");
  n.secrets.yes.push_back(secrets::fingerprint(secret));
  n.pinned = true;
  ASSERT_TRUE(s->save_note(n).has_value());
  start();
  auto* row = row_of(n.id);
  ASSERT_NE(row, nullptr);
  const auto& t = row->texts();
  EXPECT_EQ(t.title, "Wifi");
  EXPECT_EQ(t.preview, "Box du salon mot de passe : " + std::string(store::MASK) + " - [x] relier - [ ] tester");
  EXPECT_EQ(t.preview.find(secret.substr(0, 3)), std::string::npos);
  // Changed just now: today's time of day.
  EXPECT_EQ(t.time, timeutil::format_local(n.modified, "%H:%M"));
  EXPECT_TRUE(t.pinned);
  EXPECT_TRUE(t.third_line());
  EXPECT_EQ(t.folder, "Maison/Réseau");
  EXPECT_EQ(t.tasks, (ui::notes::TaskCount{1, 2}));
  EXPECT_GT(row->height(), ui::notes::NoteRow::height_for(row->font(), false));
  EXPECT_FALSE(t.selected);
}

TEST_F(NotesScreen, ClickingARowOpensTheNote) {
  auto a = add_note("Première", "corps un");
  auto b = add_note("Seconde", "corps deux\navec é et 😀");
  start();
  EXPECT_TRUE(find("editeur-vide")->isVisible());
  click(row_of(b.id));
  settle();
  ASSERT_EQ(app->current(), b.id);
  EXPECT_EQ(app->editing().title_input->text().toStdString(), "Seconde");
  EXPECT_EQ(body()->utf8_text(), b.body);
  EXPECT_FALSE(app->editing().dirty);
  EXPECT_TRUE(find("editeur-note")->isVisible());
  EXPECT_TRUE(row_of(b.id)->texts().selected);
  EXPECT_FALSE(row_of(a.id)->texts().selected);
  EXPECT_EQ(find<QLabel>("dossier")->toolTip(), "Aucun dossier");
}

TEST_F(NotesScreen, PastedPictureGetsItsReferenceAndSpacersAndIsStoredWithout) {
  auto n = add_note("Capture", "avant\naprès");
  start();
  app->editing().open_note(n.id);
  settle();
  body()->set_cursor_byte(std::string("avant").size());

  auto* data = new QMimeData;
  data->setData("image/png", QByteArray::fromStdString(png_bytes(300, 200)));
  QGuiApplication::clipboard()->setMimeData(data);
  body()->paste();
  // The picture is stored on a worker: the block and the offer come when it is there.
  ASSERT_TRUE(settle([&] { return app->editing().pasted_image.has_value(); }));
  settle();

  ASSERT_TRUE(app->editing().pasted_image.has_value());
  const std::string id = *app->editing().pasted_image;
  const std::size_t spacers = app->editing().spacer_count(id);
  EXPECT_GT(spacers, 0u);
  EXPECT_EQ(body()->utf8_text(),
            "avant\n![capture](moravel:" + id + ")\n" + ui::notes::inlines::spacer_lines(spacers) + "\naprès");
  // The reference is stored with the picture, without waiting for a pause in typing.
  EXPECT_FALSE(app->editing().dirty);
  auto s = store::Store::open(sandbox.data());
  auto stored = s->note(n.id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->body, "avant\n![capture](moravel:" + id + ")\n\naprès");
  EXPECT_EQ((*stored)->body.find(Z), std::string::npos);

  // A clipboard of text only pastes the text.
  QGuiApplication::clipboard()->setText("mot");
  body()->paste();
  settle();
  EXPECT_NE(body()->utf8_text().find("mot"), std::string::npos);
}

TEST_F(NotesScreen, WidthChangeRespacesPicturesWithoutMarkingAnEdit) {
  auto s = store::Store::open(sandbox.data());
  auto n = store::Note::create("Image", "x", "");
  ASSERT_TRUE(s->save_note(n).has_value());
  auto image = s->add_image(n.id, png_bytes(1000, 500));
  ASSERT_TRUE(image.has_value());
  n.body = "titre\n![capture](moravel:" + image->id + ")\nfin";
  ASSERT_TRUE(s->save_note(n).has_value());
  start(1200, 800);
  app->editing().open_note(n.id);
  settle();
  auto spacer_lines = [&] {
    std::string t = body()->utf8_text();
    std::size_t count = 0;
    for (std::size_t p = t.find(Z); p != std::string::npos; p = t.find(Z, p + 1)) ++count;
    return count;
  };
  const std::size_t wide = spacer_lines();
  EXPECT_EQ(wide, app->editing().spacer_count(image->id));
  EXPECT_GT(wide, 0u);

  host->resize(560, 800);
  screen_->resize(560, 800);
  settle();
  const std::size_t narrow = spacer_lines();
  EXPECT_LT(narrow, wide);
  EXPECT_EQ(narrow, app->editing().spacer_count(image->id));
  EXPECT_FALSE(app->editing().dirty);
  EXPECT_EQ(app->editing().body_text(), n.body);
}

TEST_F(NotesScreen, EditorOffsetsAreUtf8BytesOverUtf16Positions) {
  const std::string text = "é😀 a\u00a0b\n€z";
  auto n = add_note("Offsets", text);
  start();
  app->editing().open_note(n.id);
  settle();
  EXPECT_EQ(body()->utf8_text(), text);  // the non-breaking space is kept
  struct Case {
    std::size_t byte, position;
  };
  // é: 2 bytes / 1 unit; 😀: 4 bytes / 2 units; U+00A0: 2 / 1; line feed: a block break; €: 3 / 1.
  for (Case c : {Case{0, 0}, Case{2, 1}, Case{6, 3}, Case{8, 5}, Case{10, 6}, Case{12, 8}, Case{15, 9}, Case{16, 10}}) {
    body()->set_cursor_byte(c.byte);
    EXPECT_EQ(body()->textCursor().position(), static_cast<int>(c.position)) << c.byte;
    EXPECT_EQ(body()->cursor_byte(), c.byte);
  }
}

TEST_F(NotesScreen, DueBadgeAndDueTab) {
  add_note("Factures", "- [ ] payer le loyer 2020-01-05\n- [x] assurance 2020-01-02\n- [ ] plus tard 2999-01-01");
  auto open = add_note("Brouillon", "texte");
  start();
  EXPECT_EQ(list()->due_count(), 1u);
  app->editing().open_note(open.id);
  app->editing().title_input->setText("Brouillon modifié");
  EXPECT_TRUE(app->editing().dirty);
  settle();
  click(find("onglet-echeances"));
  settle();
  EXPECT_FALSE(app->editing().dirty);  // the Due tab saves pending edits first
  EXPECT_EQ(app->list_tab, ui::ground::ListTab::Due);
  EXPECT_TRUE(find("echeances")->isVisible());
  EXPECT_FALSE(find("liste-titre")->isVisible());
  EXPECT_FALSE(find("recherche-chip")->isVisible());
  click(find("onglet-notes"));
  settle();
  EXPECT_TRUE(find("liste-notes")->isVisible());
}

TEST_F(NotesScreen, PinAndTrashFromTheHeader) {
  auto n = add_note("Épingle", "corps");
  start();
  app->editing().open_note(n.id);
  settle();
  click(find("epingler"));
  settle();
  auto s = store::Store::open(sandbox.data());
  EXPECT_TRUE((*s->note(n.id))->pinned);
  EXPECT_TRUE(row_of(n.id)->texts().pinned);

  click(find("supprimer"));
  settle();
  EXPECT_TRUE(find("question")->isVisible());
  EXPECT_FALSE(find("dossier")->isVisible());
  click(find("supprimer-non"));
  settle();
  EXPECT_TRUE(find("dossier")->isVisible());

  body()->moveCursor(QTextCursor::End);
  body()->insertPlainText(" ajouté");  // an edit not yet saved goes to the trash with the note
  click(find("supprimer"));
  settle();
  click(find("supprimer-oui"));
  settle();
  EXPECT_FALSE(app->current().has_value());
  EXPECT_TRUE(find("vide-nouvelle")->isVisible());
  ASSERT_TRUE(app->toast.shown().has_value());
  EXPECT_EQ(app->toast.shown()->text, "Note mise à la corbeille");
  auto trashed = s->note(n.id);
  EXPECT_TRUE((*trashed)->deleted);
  EXPECT_EQ((*trashed)->body, "corps ajouté");
  EXPECT_TRUE(app->editing().title_input->text().isEmpty());
}

TEST_F(NotesScreen, AMoveToTrashTheStoreRefusesKeepsTheNoteOpenAndGivesTheCause) {
  // The store refuses the move itself, or the save of the edits typed just before it.
  struct Case {
    const char* when;
    const char* typed;
    const char* toast;
  };
  const Case cases[] = {
      {"NEW.deleted = 1", "", "Note non mise à la corbeille : disque plein"},
      {"NEW.body <> OLD.body", " ajouté", "Note non enregistrée : disque plein"},
  };
  std::vector<store::Note> notes;
  for (std::size_t i = 0; i < std::size(cases); ++i) notes.push_back(add_note("Gardée", "corps"));
  start();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.when);
    const store::Note& n = notes[i];
    {
      auto db = sqlite::Db::open(sandbox.data() / "moravel.db");
      ASSERT_TRUE(db.has_value());
      ASSERT_TRUE(db->exec(std::string("DROP TRIGGER IF EXISTS refuse; CREATE TRIGGER refuse BEFORE UPDATE ON notes "
                                       "WHEN ") +
                           c.when + " BEGIN SELECT RAISE(ABORT, 'disque plein'); END;")
                      .has_value());
    }
    app->editing().open_note(n.id);
    settle();
    body()->moveCursor(QTextCursor::End);
    body()->insertPlainText(QString::fromUtf8(c.typed));
    click(find("supprimer"));
    settle();
    click(find("supprimer-oui"));
    settle();
    ASSERT_TRUE(app->toast.shown().has_value());
    EXPECT_EQ(app->toast.shown()->text, c.toast);
    EXPECT_EQ(app->current(), std::optional<std::string>(n.id));
    EXPECT_FALSE(find("vide-nouvelle")->isVisible());
    EXPECT_EQ(app->editing().title_input->text().toStdString(), "Gardée");
    EXPECT_EQ(body()->toPlainText().toStdString(), std::string("corps") + c.typed);
    EXPECT_TRUE(find("dossier")->isVisible());  // the question closed; the header is back
    EXPECT_FALSE((*store::Store::open(sandbox.data())->note(n.id))->deleted);
  }
}

}  // namespace
