// The editing road and the refresh loop of the window's session, on a real store in a temporary folder:
// autosave, saves at window close, failed saves, notes written by other connections, paste and
// the task input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextCharFormat>
#include <QTextCursor>

#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "store/tasks_note.hpp"
#include "support/mcp_child.hpp"
#include "support/fake_clock.hpp"
#include "support/window.hpp"
#include "ui/notes/body_editor.hpp"

namespace {

using namespace std::chrono_literals;

using ui::window::Moravel;

// Runs SQL on its own connection to the sandbox's database.
void exec_sql(const std::filesystem::path& db_path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

class EditRoad : public WindowTest {
 protected:
  EditRoad() : WindowTest(Theme::Plain) {}
  void SetUp() override { open_window(1320, 840); }

  // A note written by this test's own connection, then shown by the view.
  store::Note add_note(std::string title, std::string body, std::string folder = "") {
    auto note = WindowTest::add_note(std::move(title), std::move(body), std::move(folder));
    app->reload();
    return note;
  }
  store::Note stored(const std::string& id) { return other->note(id).value().value(); }
  int64_t revision() { return std::stoll(other->meta("rev").value_or("0")); }
  // Opens the note and goes to its end, as a person does in a note that is still coming in.
  void open_at_end(const std::string& id) {
    app->editing().open_note(id);
    QTest::keyClick(app->editing().body_input, Qt::Key_End, Qt::ControlModifier);
  }
  // A note long enough to be autosaved on the worker: 12,000 lines of a journal, then "fin".
  store::Note add_long_note() {
    std::string body;
    for (int i = 0; i < 12000; ++i) body += "ligne " + std::to_string(i) + " du journal, texte ordinaire\n";
    body += "fin";
    return add_note("Long", body);
  }
  FakeClock clock;  // for the tests that set it as the autosave's delay
};

TEST_F(EditRoad, BurstOfTypingInTitleAndBodyIsSavedOnceAfterTheLastKey) {
  app->editing().autosave_delay = clock.delay();
  auto note = add_note("Plan", "line");
  app->editing().open_note(note.id);
  const int64_t before = revision();
  QTest::keyClicks(app->editing().title_input, " A");
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClicks(app->editing().body_input, "xyz");
  EXPECT_TRUE(app->editing().dirty);
  clock.advance(ui::notes::kAutosaveDelay - 1ms);
  EXPECT_TRUE(app->editing().dirty);
  EXPECT_EQ(revision(), before);
  // Every keystroke's wait ends: the earlier ones find a newer edit and do nothing. What stays is
  // the longest wait of the burst, which then finds nothing left to save.
  clock.advance(1ms);
  EXPECT_EQ(clock.pending(), 1u);
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
  clock.advance(ui::notes::kAutosaveLongest);
  EXPECT_EQ(clock.pending(), 0u);
  EXPECT_EQ(revision(), before + 1);
  EXPECT_EQ(stored(note.id).title, "Plan A");
  EXPECT_EQ(stored(note.id).body, "linexyz");
  // The view recorded its own write: the next tick does not reload for it.
  EXPECT_EQ(app->mirror.seen_data_version(), app->store.data_version());
}

// Keys that never pause still reach the store: every key is stored within the longest wait, in
// the title as in the body.
TEST_F(EditRoad, SteadyTypingIsSavedAtLeastOnceASecond) {
  app->editing().autosave_delay = clock.delay();
  auto note = add_note("", "");
  app->editing().open_note(note.id);
  for (QWidget* input : std::initializer_list<QWidget*>{app->editing().title_input, app->editing().body_input}) {
    std::vector<std::pair<std::chrono::milliseconds, std::string>> typed;  // when, and the text then
    std::chrono::milliseconds now{0};
    for (int i = 0; i < 40; ++i) {
      QTest::keyClick(input, static_cast<char>('a' + i % 8));
      const store::Note n = stored(note.id);
      typed.push_back({now, input == app->editing().title_input ? app->editing().title_input->text().toStdString()
                                                                : app->editing().body_text()});
      const std::string& held = input == app->editing().title_input ? n.title : n.body;
      // The text as it stood a longest wait ago is stored by now.
      for (const auto& [at, text] : typed)
        if (now - at >= ui::notes::kAutosaveLongest) EXPECT_TRUE(held.starts_with(text)) << i;
      clock.advance(111ms);
      now += 111ms;
    }
  }
}

TEST_F(EditRoad, TypingThenErasingStillSaves) {
  auto note = add_note("T", "b");
  app->editing().open_note(note.id);
  const int64_t modified = stored(note.id).modified;
  QTest::keyClick(app->editing().title_input, Qt::Key_X);
  QTest::keyClick(app->editing().title_input, Qt::Key_Backspace);
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
  EXPECT_GT(stored(note.id).modified, modified);
  EXPECT_EQ(stored(note.id).title, "T");
}

TEST_F(EditRoad, OpeningAnotherNoteSavesThePreviousOneFirst) {
  auto a = add_note("A", "");
  auto b = add_note("B", "");
  app->editing().open_note(a.id);
  QTest::keyClicks(app->editing().title_input, "1");
  app->editing().open_note(b.id);
  EXPECT_EQ(stored(a.id).title, "A1");
  EXPECT_EQ(app->editing().title_input->text(), "B");
  EXPECT_FALSE(app->editing().dirty);
}

TEST_F(EditRoad, ClosingTheWindowSavesPendingEdits) {
  auto note = add_note("Draft", "");
  app->editing().open_note(note.id);
  QTest::keyClicks(app->editing().title_input, " two");
  ASSERT_TRUE(app->editing().dirty);
  window->close();
  EXPECT_EQ(stored(note.id).title, "Draft two");
  EXPECT_FALSE(app->editing().dirty);
}

TEST_F(EditRoad, FailedSaveStaysUnsavedWithAToastAndSucceedsLater) {
  auto note = add_note("Keep", "");
  app->editing().open_note(note.id);
  const auto db = sandbox.data() / "moravel.db";
  exec_sql(db,
           "CREATE TRIGGER refuse_update BEFORE UPDATE ON notes BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
           "CREATE TRIGGER refuse_insert BEFORE INSERT ON notes BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  QTest::keyClicks(app->editing().title_input, " me");
  app->editing().save_current();
  EXPECT_TRUE(app->editing().dirty);
  ASSERT_TRUE(app->toast.shown());
  const bool english = app->toast.shown()->text.starts_with("Note not saved: ");
  EXPECT_TRUE(english || app->toast.shown()->text.starts_with("Note non enregistrée : ")) << app->toast.shown()->text;
  EXPECT_EQ(stored(note.id).title, "Keep");
  // While the edit is unsaved, a reload from elsewhere does not take the text away.
  auto unrelated = store::Note::create("elsewhere", "", "");
  exec_sql(db, "DROP TRIGGER refuse_insert;");
  ASSERT_TRUE(other->save_note(unrelated));
  app->refresh_tick();
  EXPECT_EQ(app->editing().title_input->text(), "Keep me");

  exec_sql(db, "DROP TRIGGER refuse_update;");
  window->close();
  EXPECT_FALSE(app->editing().dirty);
  EXPECT_EQ(stored(note.id).title, "Keep me");
}

TEST_F(EditRoad, NoteCreatedByAnotherConnectionAppearsWithinAboutASecond) {
  auto note = store::Note::create("From MCP", "hello #outside", "");
  ASSERT_TRUE(other->save_note(note));
  auto listed = [&] {
    return std::any_of(app->mirror.notes().begin(), app->mirror.notes().end(),
                       [&](const store::Note& n) { return n.id == note.id; });
  };
  ASSERT_TRUE(settle([&] { return listed(); }, 3s));
  EXPECT_TRUE(std::any_of(app->mirror.known_tags()->begin(), app->mirror.known_tags()->end(),
                          [](const auto& t) { return t.first == "outside"; }));
}

TEST_F(EditRoad, OpenNoteEditedElsewhereIsRefreshedOrMergedIntoTheUnsavedEdits) {
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "with unsaved edits" : "clean");
    auto note = add_note("Shared", "first");
    app->editing().open_note(note.id);
    if (editing) QTest::keyClicks(app->editing().title_input, "!");
    auto changed = stored(note.id);
    changed.body = "changed by another process";
    ASSERT_TRUE(other->save_note(changed));
    app->refresh_tick();
    if (editing) {
      // The typed text stays under the fingers until the save, which keeps both changes.
      EXPECT_EQ(app->editing().title_input->text(), "Shared!");
      EXPECT_EQ(app->editing().body_input->toPlainText(), "first");
      app->editing().save_current();
      EXPECT_EQ(stored(note.id).title, "Shared!");
      EXPECT_EQ(stored(note.id).body, "changed by another process");
      EXPECT_EQ(app->editing().body_input->toPlainText(), "changed by another process");
    } else {
      EXPECT_EQ(app->editing().body_input->toPlainText(), "changed by another process");
    }
    EXPECT_FALSE(app->editing().dirty);  // putting the stored text back is no edit
  }
}

using testenv::mcp_tool;

// A task that "moravel mcp" adds (and a new title it gives) while the note is being typed in:
// the tool answers ok, and the next autosave keeps its lines along with the typed text.
TEST_F(EditRoad, TaskAddedByMcpWhileTypingIsStoredWithTheTypedText) {
  auto note = add_note("Courses", "lait\npain");
  app->editing().open_note(note.id);
  app->editing().body_input->setFocus();
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClicks(app->editing().body_input, " complet");
  ASSERT_TRUE(app->editing().dirty);
  EXPECT_EQ(mcp_tool("ajouter_tache", {{"texte", "beurre"}, {"note_id", note.id}})["ok"], true);
  EXPECT_EQ(mcp_tool("modifier_note", {{"id", note.id}, {"titre", "Courses du samedi"}})["ok"], true);
  QTest::keyClicks(app->editing().body_input, " ici");
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));

  EXPECT_EQ(stored(note.id).body, "lait\npain complet ici\n- [ ] beurre");
  EXPECT_EQ(stored(note.id).title, "Courses du samedi");
  EXPECT_EQ(app->editing().body_text(), "lait\npain complet ici\n- [ ] beurre");
  EXPECT_EQ(app->editing().title_input->text(), "Courses du samedi");
  // The caret stayed on the line being typed.
  QTest::keyClicks(app->editing().body_input, "!");
  EXPECT_EQ(app->editing().body_text(), "lait\npain complet ici!\n- [ ] beurre");
}

// The open note moved to the trash by another program while it is typed in: it stays open and a
// banner says so; the rest of the sentence goes on into that note, in the trash, and no other
// note is made; Restore brings it back with all of it, Close leaves it in the trash as typed.
TEST_F(EditRoad, OpenNoteTrashedElsewhereStaysOpenAndKeepsWhatIsTyped) {
  auto note = add_note("Pain", "Pain complet et frais");
  app->editing().open_note(note.id);
  app->editing().body_input->setFocus();
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClicks(app->editing().body_input, " d");
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
  const std::size_t live = other->notes().value().size();

  EXPECT_EQ(mcp_tool("supprimer_note", {{"id", note.id}})["ok"], true);
  ASSERT_TRUE(settle([&] { return shown("b-corbeille"); }, 5s));
  EXPECT_EQ(app->current(), note.id);
  EXPECT_TRUE(shown("corps"));
  QTest::keyClicks(app->editing().body_input, "u boulanger");
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
  app->refresh_tick();
  EXPECT_EQ(app->current(), note.id);
  EXPECT_EQ(stored(note.id).body, "Pain complet et frais du boulanger");
  EXPECT_TRUE(stored(note.id).deleted);
  EXPECT_EQ(other->notes().value().size(), live - 1);  // no new note took the typing

  click("b-corbeille-restaurer");
  EXPECT_FALSE(stored(note.id).deleted);
  EXPECT_EQ(stored(note.id).body, "Pain complet et frais du boulanger");
  EXPECT_FALSE(shown("b-corbeille"));
  EXPECT_EQ(app->current(), note.id);
  QTest::keyClicks(app->editing().body_input, ".");
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
  EXPECT_EQ(stored(note.id).body, "Pain complet et frais du boulanger.");

  ASSERT_TRUE(other->delete_note(note.id));
  ASSERT_TRUE(settle([&] { return shown("b-corbeille"); }, 5s));
  QTest::keyClicks(app->editing().body_input, "!");
  click("b-corbeille-fermer");
  EXPECT_FALSE(app->current());
  EXPECT_TRUE(stored(note.id).deleted);
  EXPECT_EQ(stored(note.id).body, "Pain complet et frais du boulanger.!");
}

// A note that another connection wrote just before the open note's save still reaches the list
// at the next tick: the save does not take the other writer's commit for its own.
TEST_F(EditRoad, ANoteWrittenElsewhereJustBeforeASaveStillAppears) {
  auto note = add_note("Open", "text");
  app->editing().open_note(note.id);
  QTest::keyClicks(app->editing().title_input, "!");
  auto outside = store::Note::create("From elsewhere", "", "");
  ASSERT_TRUE(other->save_note(outside));
  app->editing().save_current();
  app->refresh_tick();
  EXPECT_NE(app->mirror.find_note(outside.id), nullptr);
}

TEST_F(EditRoad, NonBreakingSpacesSurviveOpenEditAndSave) {
  const std::string title = "Facture\u00a0n°\u202F3";
  const std::string body = "Prix\u00a0: 10\u00a0€\n« oui\u00a0»";
  auto note = add_note(title, body);
  app->editing().open_note(note.id);
  EXPECT_EQ(app->editing().body_text(), body);
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClicks(app->editing().body_input, "!");
  app->editing().save_current();
  EXPECT_EQ(stored(note.id).body, body + "!");
  EXPECT_EQ(stored(note.id).title, title);
  // A reload caused elsewhere finds the editor equal to the stored note and leaves it alone.
  const int cursor = app->editing().body_input->textCursor().position();
  auto unrelated = store::Note::create("elsewhere", "", "");
  ASSERT_TRUE(other->save_note(unrelated));
  app->refresh_tick();
  EXPECT_EQ(app->editing().body_input->textCursor().position(), cursor);
  EXPECT_FALSE(app->editing().dirty);
}

TEST_F(EditRoad, LongTitleIsKeptWholeThroughOpenEditAndSave) {
  const std::string title(40000, 't');
  auto note = add_note(title, "body");
  open_at_end(note.id);
  QTest::keyClicks(app->editing().body_input, "!");
  app->editing().save_current();
  EXPECT_EQ(stored(note.id).title.size(), title.size());
  EXPECT_EQ(stored(note.id).body, "body!");
}

TEST_F(EditRoad, FormatChangeAfterAProgrammaticTextChangeIsNoEdit) {
  auto note = add_note("Styles", "first text");
  app->editing().open_note(note.id);
  auto* editor = dynamic_cast<ui::notes::BodyEditor*>(app->editing().body_input.data());
  ASSERT_NE(editor, nullptr);
  editor->set_text_quietly("rebuilt text");  // as the spacer rebuild after a width change does
  EXPECT_FALSE(app->editing().dirty);
  QTextCursor all(app->editing().body_input->document());
  all.select(QTextCursor::Document);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  all.mergeCharFormat(bold);  // formats only, as highlighting does
  EXPECT_FALSE(app->editing().dirty);
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClicks(app->editing().body_input, "x");
  EXPECT_TRUE(app->editing().dirty);
}

TEST_F(EditRoad, OpenNotePurgedElsewhereIsForgotten) {
  auto note = add_note("Gone soon", "");
  app->editing().open_note(note.id);
  QSignalSpy forgotten(app.get(), &Moravel::current_changed);
  ASSERT_TRUE(other->purge_note(note.id));
  app->refresh_tick();
  EXPECT_FALSE(app->current());
  EXPECT_EQ(forgotten.count(), 1);
}

TEST_F(EditRoad, ToastIsClearedByTheFirstTickAfterFourSeconds) {
  for (auto [age_ms, kept] : {std::pair{3500, true}, std::pair{4100, false}}) {
    app->toast.show("hello", ui::ground::Clock::now() - std::chrono::milliseconds(age_ms));
    app->refresh_tick();
    EXPECT_EQ(app->toast.shown().has_value(), kept) << age_ms;
  }
}

TEST_F(EditRoad, NewNoteTakesTheFolderOrHashtagOfTheFilter) {
  struct Case {
    ui::ground::ListFilter filter;
    std::string folder, body;
  };
  const Case cases[] = {{ui::ground::ListFilter::folder("Work/Clients"), "Work/Clients", ""},
                        {ui::ground::ListFilter::hashtag("idee"), "", "\n\n#idee"},
                        {ui::ground::ListFilter::none(), "", ""}};
  for (const auto& c : cases) {
    app->filter = c.filter;
    app->editing().new_note();
    ASSERT_TRUE(app->current());
    const auto made = stored(*app->current());
    EXPECT_EQ(made.folder, c.folder);
    EXPECT_EQ(made.body, c.body);
    EXPECT_EQ(made.title, "");
    EXPECT_EQ(app->editing().body_text(), c.body);
    EXPECT_EQ(app->screen, ui::ground::View::Notes);
  }
}

QByteArray png_bytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

void put_clipboard(const char* format, const QByteArray& bytes) {
  auto* data = new QMimeData;
  data->setData(format, bytes);
  QGuiApplication::clipboard()->setMimeData(data);
}

TEST_F(EditRoad, PastedPictureIsStoredAndReferencedInTheBody) {
  auto note = add_note("Screens", "before");
  open_at_end(note.id);
  put_clipboard("image/png", png_bytes(40, 30));
  ASSERT_TRUE(app->editing().paste_image());
  ASSERT_TRUE(settle([&] { return app->editing().pasted_image.has_value(); }));
  auto images = other->images_of(note.id).value();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(app->editing().pasted_image, images[0].id);
  EXPECT_NE(app->editing().body_text().find("before\n![capture](moravel:" + images[0].id + ")\n"), std::string::npos);
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));  // the insertion is an edit: the autosave stores it
  EXPECT_NE(stored(note.id).body.find("moravel:" + images[0].id), std::string::npos);
}

TEST_F(EditRoad, PasteWithoutNoteMakesOneAndTextOrBadPicturesAreNotTaken) {
  app->editing().close_open_note();
  put_clipboard("text/plain", "just text");
  EXPECT_FALSE(app->editing().paste_image());
  EXPECT_FALSE(app->current());

  put_clipboard("image/png", png_bytes(8, 8));
  ASSERT_TRUE(app->editing().paste_image());
  ASSERT_TRUE(app->current());
  ASSERT_TRUE(settle([&] { return app->editing().pasted_image.has_value(); }));
  EXPECT_EQ(other->images_of(*app->current()).value().size(), 1u);

  put_clipboard("image/png", "not a picture");
  EXPECT_FALSE(app->editing().paste_image());
  ASSERT_TRUE(app->toast.shown());
  EXPECT_TRUE(app->toast.shown()->text.starts_with("Image illisible : ") ||
              app->toast.shown()->text.starts_with("Unreadable image: "))
      << app->toast.shown()->text;
}

// The picture is decoded and stored on a worker: nothing is applied before the event loop turns,
// and each block lands where the cursor stood when it was pasted, in the order of the pastes,
// after text typed before it meanwhile.
TEST_F(EditRoad, PastedPicturesLandWhereTheCursorStoodOnceStored) {
  auto note = add_note("Screens", "before after");
  app->editing().open_note(note.id);
  QTextCursor cursor = app->editing().body_input->textCursor();
  cursor.setPosition(6);
  app->editing().body_input->setTextCursor(cursor);
  put_clipboard("image/png", png_bytes(40, 30));
  ASSERT_TRUE(app->editing().paste_image());
  ASSERT_TRUE(app->editing().paste_image());
  EXPECT_FALSE(app->editing().pasted_image);
  EXPECT_EQ(app->editing().body_text(), "before after");
  QTextCursor(app->editing().body_input->document()).insertText("X ");

  ASSERT_TRUE(settle([&] { return app->editing().pastes_waiting == 0; }));
  auto images = other->images_of(note.id).value();
  ASSERT_EQ(images.size(), 2u);
  ASSERT_TRUE(app->editing().pasted_image);
  const std::string second = *app->editing().pasted_image;
  const std::string first = images[0].id == second ? images[1].id : images[0].id;
  EXPECT_EQ(app->editing().body_text(),
            "X before\n![capture](moravel:" + first + ")\n\n![capture](moravel:" + second + ")\n after");
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
  EXPECT_EQ(stored(note.id).body, app->editing().body_text());
}

// A note left before its picture was stored gets the reference at the end of its stored body;
// the note open now is not touched and no offer shows.
TEST_F(EditRoad, APictureWhoseNoteWasLeftMeanwhileEndsThatNote) {
  auto left = add_note("Left", "first");
  auto now = add_note("Now", "second");
  app->editing().open_note(left.id);
  app->editing().body_input->moveCursor(QTextCursor::End);
  put_clipboard("image/png", png_bytes(40, 30));
  ASSERT_TRUE(app->editing().paste_image());
  app->editing().open_note(now.id);

  ASSERT_TRUE(settle([&] { return app->editing().pastes_waiting == 0; }));
  auto images = other->images_of(left.id).value();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(stored(left.id).body, "first\n![capture](moravel:" + images[0].id + ")\n");
  EXPECT_EQ(app->current(), now.id);
  EXPECT_EQ(app->editing().body_text(), "second");
  EXPECT_FALSE(app->editing().pasted_image);
}

// Bytes whose header reads but whose pixels do not: the paste is taken, the worker's failure is
// shown, and nothing is stored or inserted.
TEST_F(EditRoad, APictureThatFailsToDecodeOnTheWorkerIsToastedAndNothingStored) {
  auto note = add_note("Screens", "before");
  app->editing().open_note(note.id);
  QByteArray cut = png_bytes(64, 64);
  cut.truncate(40);
  put_clipboard("image/png", cut);
  ASSERT_TRUE(app->editing().paste_image());
  ASSERT_TRUE(settle([&] { return app->editing().pastes_waiting == 0; }));
  ASSERT_TRUE(app->toast.shown());
  EXPECT_TRUE(app->toast.shown()->text.starts_with("Image illisible : ") ||
              app->toast.shown()->text.starts_with("Unreadable image: "))
      << app->toast.shown()->text;
  EXPECT_TRUE(other->images_of(note.id).value().empty());
  EXPECT_EQ(app->editing().body_text(), "before");
  EXPECT_FALSE(app->editing().pasted_image);
}

TEST_F(EditRoad, TaskInputAppendsTrimmedTaskAndIgnoresBlanks) {
  app->task_input->setText("  buy milk  ");
  QTest::keyClick(app->task_input, Qt::Key_Return);
  EXPECT_EQ(app->task_input->text(), "");
  auto tasks = std::find_if(app->mirror.notes().begin(), app->mirror.notes().end(),
                            [](const store::Note& n) { return n.title == "Tâches"; });
  ASSERT_NE(tasks, app->mirror.notes().end());
  EXPECT_EQ(tasks->body, "- [ ] buy milk");
  const std::string id = tasks->id;

  app->task_input->setText("   ");
  QTest::keyClick(app->task_input, Qt::Key_Return);
  EXPECT_EQ(app->task_input->text(), "   ");
  EXPECT_EQ(stored(id).body, "- [ ] buy milk");

  // With the tasks note open and edited, the edit is saved first and the editor shows both.
  app->editing().open_note(id);
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClicks(app->editing().body_input, " now");
  app->editing().add_task("b");
  EXPECT_EQ(stored(id).body, "- [ ] buy milk now\n- [ ] b");
  EXPECT_EQ(app->editing().body_input->toPlainText(), "- [ ] buy milk now\n- [ ] b");

  // Enter with the secondary modifier, and the keypad's Enter, add a task too.
  for (auto [key, modifier] :
       {std::pair{Qt::Key_Return, Qt::ControlModifier}, std::pair{Qt::Key_Enter, Qt::KeypadModifier}}) {
    app->task_input->setText("c");
    QTest::keyClick(app->task_input, key, modifier);
    EXPECT_EQ(app->task_input->text(), "");
  }
  EXPECT_EQ(stored(id).body, "- [ ] buy milk now\n- [ ] b\n- [ ] c\n- [ ] c");
}

// The task input while another connection keeps appending lines to the tasks note: the window
// reads the note and writes it back in one write transaction, as the MCP tools do, so no line of
// the other writer falls between its read and its write and is lost.
TEST_F(EditRoad, TasksAddedByTheWindowWhileAnotherWriterAppendsAreAllKept) {
  app->editing().add_task("first");
  const std::string id = store::tasks_note(*other).value().id;
  std::atomic<bool> done = false;
  std::atomic<int> steps = 0;  // tasks the window has added
  int appended = 0;
  std::thread writer([&] {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((sandbox.data() / "moravel.db").c_str(), &db), SQLITE_OK);
    // Retries at once while the window holds the lock, so it takes the lock the moment the
    // window lets it go.
    sqlite3_busy_handler(
        db, [](void*, int) { return 1; }, nullptr);
    const std::string sql = "UPDATE notes SET body = body || char(10) || '- [ ] other' WHERE id = '" + id + "'";
    while (!done) {
      // A few lines for each task of the window, so the note stays small.
      if (appended >= 4 * (steps + 1)) {
        std::this_thread::yield();
        continue;
      }
      if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) continue;
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        ++appended;
      else
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
  });
  constexpr int kTasks = 100;
  for (int i = 0; i < kTasks; ++i, ++steps) app->editing().add_task("window " + std::to_string(i));
  done = true;
  writer.join();
  std::multiset<std::string> lines;
  for (const auto& task : analysis::tasks(stored(id).body)) lines.insert(task.text);
  for (int i = 0; i < kTasks; ++i) EXPECT_TRUE(lines.contains("window " + std::to_string(i))) << i;
  EXPECT_EQ(static_cast<int>(lines.count("other")), appended);
}

TEST_F(EditRoad, WordCounterRollsToTheNewTotalWithABadge) {
  auto note = add_note("Count", "");
  app->editing().open_note(note.id);
  ASSERT_TRUE(settle([&] { return !app->counter.running; }, 3s));
  const uint64_t before = app->counter.words_target;
  QTest::keyClicks(app->editing().body_input, "one two three four five");
  app->editing().save_current();
  EXPECT_EQ(app->counter.words_target, before + 5);
  EXPECT_EQ(app->counter.words_added, 5);
  EXPECT_TRUE(app->counter.words_added_at);
  ASSERT_TRUE(settle([&] { return !app->counter.running; }, 3s));
  EXPECT_EQ(app->counter.words_shown, static_cast<double>(before + 5));

  // Fewer words: the counter rolls down and no new badge is set.
  const auto badge_at = *app->counter.words_added_at;
  app->editing().body_input->setPlainText("one");
  app->editing().save_current();
  EXPECT_EQ(*app->counter.words_added_at, badge_at);
  ASSERT_TRUE(settle([&] { return !app->counter.running; }, 3s));
  EXPECT_EQ(app->counter.words_shown, static_cast<double>(before + 1));
}

}  // namespace

namespace {

// A note long enough to be autosaved on the worker: the typed keys are stored after the pause,
// a line another writer changed meanwhile is merged in, and keys typed while that write runs
// are stored by the next save with both.
TEST_F(EditRoad, LongNoteAutosavedOnTheWorkerKeepsEveryKeyAndTheOtherWritersLines) {
  auto note = add_long_note();
  open_at_end(note.id);
  QTest::keyClicks(app->editing().body_input, "ab");
  auto changed = stored(note.id);
  changed.body.replace(0, 7, "LIGNE 0");
  ASSERT_TRUE(other->save_note(changed));
  ASSERT_TRUE(settle([&] { return stored(note.id).body.ends_with("finab"); }, 10s));
  EXPECT_TRUE(stored(note.id).body.starts_with("LIGNE 0 du journal"));
  // Typed while nothing is yet on screen of the merge: the next save keeps all of it.
  QTest::keyClicks(app->editing().body_input, "cd");
  app->editing().save_current();
  EXPECT_TRUE(stored(note.id).body.starts_with("LIGNE 0 du journal"));
  EXPECT_TRUE(stored(note.id).body.ends_with("finabcd"));
  EXPECT_FALSE(app->editing().dirty);
  ASSERT_TRUE(settle([&] { return app->editing().body_input->toPlainText().startsWith("LIGNE 0"); }, 5s));
  EXPECT_TRUE(app->editing().body_input->toPlainText().endsWith("finabcd"));
}

// Two autosaves on the worker, the second started before the first is taken: the second stands
// on what the first wrote, so nothing the window wrote itself is merged as another writer's
// change (which kept both versions of the last line), while the other writer's line still merges.
// Reading the window's own save back changes nothing in the list.
TEST_F(EditRoad, AutosavesOnTheWorkerStandOnTheirOwnWritesAndOnlyMergeOtherWriters) {
  auto note = add_long_note();
  open_at_end(note.id);
  auto changed = stored(note.id);
  changed.body.replace(0, 7, "LIGNE 0");
  ASSERT_TRUE(other->save_note(changed));
  QTest::keyClicks(app->editing().body_input, "ab");
  app->editing().autosave();
  QTest::keyClicks(app->editing().body_input, "cd");
  app->editing().autosave();
  ASSERT_TRUE(settle([&] { return stored(note.id).body.ends_with("finabcd"); }, 10s));
  app->editing().save_current();
  std::string expected = note.body + "abcd";
  expected.replace(0, 7, "LIGNE 0");
  EXPECT_EQ(stored(note.id).body, expected);
  EXPECT_FALSE(app->toast.shown() && app->toast.shown()->text.find("ailleurs") != std::string::npos)
      << app->toast.shown()->text;
  ASSERT_TRUE(settle([&] { return app->editing().body_input->toPlainText().startsWith("LIGNE 0"); }, 5s));
  EXPECT_EQ(app->editing().body_text(), expected);

  // One more key: its save is analysed once (on the worker), and the tick that reads the
  // window's own write back analyses nothing and builds no row again.
  const uint64_t analysed = app->mirror.facts().analysed(), rows = app->work.rows_built;
  QTest::keyClicks(app->editing().body_input, "e");
  app->editing().autosave();
  ASSERT_TRUE(settle([&] { return stored(note.id).body.ends_with("finabcde"); }, 10s));
  app->editing().save_current();
  app->refresh_tick();
  app->flush();
  EXPECT_EQ(app->mirror.facts().analysed(), analysed + 1);
  EXPECT_LE(app->work.rows_built, rows + 1);
  EXPECT_EQ(app->mirror.find_note(note.id)->body, expected + "e");
}

}  // namespace
