// The editor pane as a person uses it, on real widgets under the offscreen platform and a real
// store: inline pictures following their line, masked passwords with hover and copy, copy chips,
// hashtag completion, the suggestion banners and their actions, and the note's task section.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "platform/sqlite.hpp"
#include "ui/notes/suggestions.hpp"
#include "ui/photos/state.hpp"
#include "store/i18n.hpp"
#include "store/redact.hpp"
#include "store/secrets.hpp"
#include "support/window.hpp"
#include "ui/notes/banners.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/highlighter.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/notes/picture_overlay.hpp"
#include "ui/notes/screen.hpp"
#include "ui/notes/tag_popup.hpp"
#include "ui/ground/picture_copies.hpp"

namespace {

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "mot ";
  return out;
}

const std::string PASSWORD = "Tr0ub4dour&3";

class Editor : public WindowTest {
 protected:
  Editor() : WindowTest(Theme::Plain) { i18n::set_language("fr"); }

  // A note whose passwords `yes` the user confirmed.
  store::Note add(std::string title, std::string body, std::string folder = "", std::vector<std::string> yes = {}) {
    auto n = store::Note::create(std::move(title), std::move(body), std::move(folder));
    n.secrets.yes = std::move(yes);
    EXPECT_TRUE(other->save_note(n).has_value());
    return n;
  }
  std::string picture(const std::string& note_id, int w, int h) {
    auto image = other->add_image(note_id, png_bytes(w, h));
    EXPECT_TRUE(image.has_value());
    return image ? image->id : "";
  }
  std::optional<store::Note> stored(const std::string& id) {
    auto n = other->note(id);
    return n && *n ? std::optional<store::Note>(**n) : std::nullopt;
  }
  // A SQL statement run on the database beside the view (triggers that make writes fail).
  void sql(const std::string& statement) {
    auto db = sqlite::Db::open(sandbox.data() / "moravel.db");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec(statement).has_value());
  }

  // The Notes screen alone in a widget of its own, with the note open.
  void start(const std::string& open_id, int width = 1100, int height = 760) {
    open_view();
    i18n::set_language("fr");
    screen_ = open_screen(
        [](ui::window::Moravel& s, QWidget* p) {
          return ui::notes::make_notes_screen({s, s.editing(), s.suggestions(), s.ai(), s.photos(), s.scribble()}, p);
        },
        width, height);
    app->editing().open_note(open_id);
    settle();
  }

  ui::notes::BodyEditor* body() { return dynamic_cast<ui::notes::BodyEditor*>(app->editing().body_input.data()); }
  std::vector<std::string> banner_ids() {
    std::vector<std::string> out;
    auto* strip = find("place-bandeaux");
    if (!strip || !strip->isVisible()) return out;
    for (auto* child : strip->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
      if (child->isVisible() && child->objectName().startsWith("b-")) out.push_back(child->objectName().toStdString());
    return out;
  }
  void hover(QWidget* w) {
    QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &enter);
    settle();
  }
  void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
    settle();
  }
  // The viewport rectangle of a byte range of the editor's text (on one visual line).
  QRectF text_rect(std::size_t from, std::size_t to) {
    const std::string text = body()->utf8_text();
    QTextCursor a(body()->document()), b(body()->document());
    a.setPosition(static_cast<int>(ui::notes::inlines::utf16_of_byte(text, from)));
    b.setPosition(static_cast<int>(ui::notes::inlines::utf16_of_byte(text, to)));
    const QRect ra = body()->cursorRect(a), rb = body()->cursorRect(b);
    return QRectF(ra.left(), ra.top(), rb.left() - ra.left(), ra.height());
  }

  QWidget* screen_ = nullptr;
};

TEST_F(Editor, ByteOffsetsAndEditorPositionsAcrossZeroWidthSpaces) {
  auto n = add("Offsets", "é😀x");
  start(n.id);
  body()->set_text_quietly("é😀\u200Bx\n\u200B\ny");
  struct Case {
    std::size_t byte, position;
  };
  // é: 2 bytes / 1 unit; 😀: 4 / 2; U+200B: 3 / 1; a line feed is one block break.
  for (Case c : {Case{0, 0}, Case{2, 1}, Case{6, 3}, Case{9, 4}, Case{10, 5}, Case{11, 6}, Case{14, 7}, Case{15, 8},
                 Case{16, 9}}) {
    body()->set_cursor_byte(c.byte);
    EXPECT_EQ(body()->textCursor().position(), static_cast<int>(c.position)) << c.byte;
    EXPECT_EQ(body()->cursor_byte(), c.byte);
  }
  EXPECT_EQ(ui::notes::strip_spacers(body()->utf8_text()), "é😀x\ny");
}

// An inline picture is decoded off the interface thread: while the workers are busy its box is
// drawn empty, and the picture comes once they take it.
TEST_F(Editor, AnInlinePictureIsAnEmptyBoxUntilAWorkerDecodedIt) {
  auto before = add("Avant", "rien");
  auto n = add("Images", "x");
  const std::string id = picture(n.id, 300, 200);
  n.body = "intro\n![capture](moravel:" + id + ")\nfin\n";
  ASSERT_TRUE(other->save_note(n).has_value());
  start(before.id);
  // Every thread that decodes whole pictures waits until the test lets it go.
  QSemaphore hold;
  auto& lane = app->pictures().whole_lane();
  const int threads = lane.threads();
  for (int i = 0; i < threads; ++i)
    lane.run("hold-" + std::to_string(i), ui::ground::rank_of(ui::ground::Need::Now), [&hold] { hold.acquire(); });
  app->editing().open_note(n.id);
  settle();
  auto* box = find(QString::fromStdString("photo-" + id));
  ASSERT_NE(box, nullptr);
  auto centre = [&] { return box->grab().toImage().pixelColor(box->rect().center()); };
  const QColor picture_colour(40, 120, 200);
  EXPECT_NE(centre(), picture_colour);
  hold.release(threads);
  ASSERT_TRUE(settle([&] { return centre() == picture_colour; }));
}

TEST_F(Editor, PicturesSitOnTheirSpacerLinesFollowWidthAndScroll) {
  auto n = add("Images", "x");
  const std::string wide = picture(n.id, 1000, 500);
  const std::string small = picture(n.id, 300, 200);
  std::string text = "intro\n![capture](moravel:" + wide + ")\nentre\n![capture](moravel:" + small + ")\n";
  for (int i = 0; i < 60; ++i) text += "ligne " + std::to_string(i) + "\n";
  n.body = text;
  ASSERT_TRUE(other->save_note(n).has_value());
  start(n.id, 1100, 700);

  auto* big = find(QString::fromStdString("photo-" + wide));
  auto* little = find(QString::fromStdString("photo-" + small));
  ASSERT_NE(big, nullptr);
  ASSERT_NE(little, nullptr);
  EXPECT_EQ(big->size(), QSize(520, 260));
  EXPECT_EQ(little->size(), QSize(300, 200));
  EXPECT_EQ(big->parentWidget(), body()->viewport());
  auto ref_top = [&](int block) {
    return static_cast<int>(body()->block_rect(body()->document()->findBlockByNumber(block)).top());
  };
  EXPECT_EQ(big->y(), ref_top(1) + 3);
  EXPECT_EQ(big->x(), 0);
  // The text after the picture starts below it.
  const int spacers = static_cast<int>(app->editing().spacer_count(wide));
  EXPECT_GE(ref_top(2 + spacers), big->geometry().bottom());

  // A scroll moves the pictures before anything is drawn again.
  body()->verticalScrollBar()->setValue(4);
  EXPECT_EQ(big->y(), ref_top(1) + 3);
  EXPECT_LT(big->y(), 0);
  EXPECT_TRUE(big->isVisible());  // its spacer lines are still in view
  const int small_line = 3 + spacers;
  EXPECT_EQ(little->y(), ref_top(small_line) + 3);
  settle();
  EXPECT_EQ(app->editing().editor_scroll(), 4.0f * body()->line_height());

  // A narrow editor draws the picture narrower, never under 80 px.
  body()->verticalScrollBar()->setValue(0);
  host->resize(520, 700);
  screen_->resize(520, 700);
  settle();
  const int text_width = body()->viewport()->width();
  EXPECT_LT(big->width(), 520);
  EXPECT_LE(big->width(), std::max(text_width - 16, 80));
  EXPECT_EQ(big->height(), big->width() / 2);
  // Words show as chips; the buttons come with the hover.
  auto* scribble = find<QPushButton>(QString::fromStdString("g-" + wide));
  ASSERT_NE(scribble, nullptr);
  EXPECT_FALSE(scribble->isVisible());
  hover(big);
  EXPECT_TRUE(scribble->isVisible());
  EXPECT_NE(find(QString::fromStdString("ia-" + wide)), nullptr);
  EXPECT_NE(find(QString::fromStdString("m-" + wide)), nullptr);
  click(big, QPoint(20, big->height() - 20));
  EXPECT_EQ(app->photos().selected_photo(), std::optional<std::string>(wide));
}

TEST_F(Editor, WordChipsArePillsAndSplitDividersReachIntoTheMargin) {
  auto n = add("Voyage", "x");
  const std::string id = picture(n.id, 600, 300);
  ASSERT_TRUE(other->set_image_words(id, {"tram", "alfama"}).has_value());
  n.body = "# Réunion #travail\n" + words(40) + "\n![capture](moravel:" + id + ")\n\n# Courses\n" + words(40);
  ASSERT_TRUE(other->save_note(n).has_value());
  start(n.id);
  const auto t = app->editing().opened_at;
  app->clock = [t] { return t + std::chrono::seconds(200); };
  app->refresh_tick();
  settle();

  // A chip's corners show the picture: it is fully rounded.
  auto* photo = find(QString::fromStdString("photo-" + id));
  ASSERT_NE(photo, nullptr);
  const QImage drawn = photo->grab().toImage();
  auto* chips = photo->findChild<QWidget*>("photo-mots");
  ASSERT_NE(chips, nullptr);
  ASSERT_EQ(chips->findChildren<QLabel*>().size(), 2);
  for (auto* chip : chips->findChildren<QLabel*>()) {
    SCOPED_TRACE(chip->text().toStdString());
    const QPoint corner = chip->mapTo(photo, QPoint(0, 0));
    const QColor picture_colour = drawn.pixelColor(corner - QPoint(2, 2));
    EXPECT_EQ(drawn.pixelColor(corner), picture_colour);
    EXPECT_EQ(drawn.pixelColor(corner + QPoint(chip->width() - 1, chip->height() - 1)), picture_colour);
    EXPECT_NE(drawn.pixelColor(chip->mapTo(photo, chip->rect().center())), picture_colour);
  }

  // The divider starts 24 px left of the text and is 24 px wider; clicks pass through it.
  auto* divider = find("separation");
  ASSERT_NE(divider, nullptr);
  ASSERT_TRUE(divider->isVisible());
  const QPoint text = body()->viewport()->mapTo(host.get(), QPoint(0, 0));
  const QPoint at = divider->mapTo(host.get(), QPoint(0, 0));
  EXPECT_EQ(at.x(), text.x() - 24);
  EXPECT_EQ(divider->width(), body()->viewport()->width() + 24);
  EXPECT_EQ(host->childAt(at + QPoint(100, divider->height() / 2)), body()->viewport());
}

// The editor masks what the previews mask: a confirmed value wherever it stands (a link's user
// info, a query string, glued to a label, as a hashtag) gets a pill over exactly its text.
TEST_F(Editor, EveryValueThePreviewsMaskGetsItsPill) {
  const std::string value = "Zq9!xT42";
  const std::string text = "accès https://bob:" + value + "@exemple.fr/x\nlien https://exemple.fr/?p=" + value +
                           "&k=1\ncode:" + value + "\n#" + value + " fin";
  auto n = add("Liens", text, "", {secrets::fingerprint(value)});
  start(n.id);
  store::SecretMarks marks;
  marks.yes = {secrets::fingerprint(value)};
  const auto ranges = store::masked_ranges(text, marks);
  ASSERT_EQ(ranges.size(), 4u);
  std::vector<ui::notes::SecretPill*> pills;
  for (auto* pill : body()->viewport()->findChildren<ui::notes::SecretPill*>())
    if (pill->isVisible()) pills.push_back(pill);
  std::sort(pills.begin(), pills.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  ASSERT_EQ(pills.size(), ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(text.substr(ranges[i].first, ranges[i].second - ranges[i].first), value);
    const QRectF rect = text_rect(ranges[i].first, ranges[i].second);
    EXPECT_NEAR(pills[i]->x(), rect.left() - 2, 1);
    EXPECT_NEAR(pills[i]->width(), rect.width() + 8, 1);
    EXPECT_NEAR(pills[i]->y(), rect.top() + 1, 1);
    EXPECT_TRUE(pills[i]->masked());
  }
}

TEST_F(Editor, MaskedPasswordHoverRevealsEveryCopyAndClickCopiesAsSecret) {
  const std::string text = "wifi maison\nmot de passe : " + PASSWORD + "\nencore " + PASSWORD + " ici\nlogin: marie";
  auto n = add("Wifi", text, "", {secrets::fingerprint(PASSWORD)});
  auto other = add("Autre", "rien");
  start(n.id);
  auto* first = find("secret-0");
  auto* second = find("secret-1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  const std::size_t at = text.find(PASSWORD);
  const QRectF value = text_rect(at, at + PASSWORD.size());
  // 2 px before the value, 6 px after it, 1 px below the line top, 2 px shorter than a line.
  EXPECT_NEAR(first->x(), value.left() - 2, 1);
  EXPECT_NEAR(first->width(), value.width() + 8, 1);
  EXPECT_NEAR(first->y(), value.top() + 1, 1);
  EXPECT_NEAR(first->height(), value.height() - 2, 1);
  auto* pill = static_cast<ui::notes::SecretPill*>(first);
  EXPECT_TRUE(pill->masked());
  EXPECT_TRUE(static_cast<ui::notes::SecretPill*>(second)->masked());

  hover(first);
  EXPECT_EQ(app->suggestions().revealed_secret(), std::optional<std::string>(secrets::fingerprint(PASSWORD)));
  EXPECT_FALSE(static_cast<ui::notes::SecretPill*>(first)->masked());
  EXPECT_FALSE(static_cast<ui::notes::SecretPill*>(second)->masked());
  leave(first);
  EXPECT_FALSE(app->suggestions().revealed_secret().has_value());
  EXPECT_TRUE(static_cast<ui::notes::SecretPill*>(second)->masked());

  click(first, first->rect().center());
  settle();
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->text().toStdString(), PASSWORD);
  EXPECT_EQ(copied->data("x-kde-passwordManagerHint"), QByteArray("secret"));
  ASSERT_TRUE(app->toast.shown().has_value());
  EXPECT_EQ(app->toast.shown()->text, "Mot de passe copié");

  // The user name's line gets its chip, which copies without the secret hint.
  auto* chip = find("copier-2");
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isVisible());
  const std::size_t line_end = text.size();
  EXPECT_NEAR(chip->x(), text_rect(line_end - 1, line_end).right() + 12, 1);
  click(chip, chip->rect().center());
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text().toStdString(), "marie");
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint").isEmpty());
  EXPECT_EQ(app->toast.shown()->text, "Utilisateur copié");

  // A reveal never outlives its note, nor a pill that went away under the pointer.
  hover(first);
  ASSERT_TRUE(app->suggestions().revealed_secret().has_value());
  app->editing().open_note(other.id);
  settle();
  EXPECT_FALSE(app->suggestions().revealed_secret().has_value());
  app->editing().open_note(n.id);
  settle();
  hover(find("secret-0"));
  ASSERT_TRUE(app->suggestions().revealed_secret().has_value());
  find("secret-0")->hide();  // gone without a leave event
  app->notify();
  settle();
  EXPECT_FALSE(app->suggestions().revealed_secret().has_value());
}

TEST_F(Editor, HashtagCompletionOpensAfterTheWaitAndCompletes) {
  add("Un", "#projet #perso");
  add("Deux", "#projet #perso");
  add("Trois", "#projets #perso");
  auto n = add("Brouillon", "début");
  start(n.id);
  body()->setFocus();
  body()->moveCursor(QTextCursor::End);
  QTest::keyClicks(body(), " #PRO");
  auto* completer = body()->completer();
  EXPECT_FALSE(completer->is_open());  // not before 300 ms
  ASSERT_TRUE(settle([&] { return completer->is_open(); }));
  ASSERT_EQ(completer->items().size(), 2u);
  EXPECT_EQ(completer->items()[0].label, "#projet");
  EXPECT_EQ(completer->items()[1].label, "#projets");
  QTest::keyClick(body(), Qt::Key_Down);
  EXPECT_EQ(completer->popup()->currentRow(), 1);
  QTest::keyClick(body(), Qt::Key_Tab);
  EXPECT_FALSE(completer->is_open());
  EXPECT_EQ(body()->utf8_text(), "début #projets ");

  // Escape closes; a space closes too.
  QTest::keyClicks(body(), "#pe");
  ASSERT_TRUE(settle([&] { return completer->is_open(); }));
  QTest::keyClick(body(), Qt::Key_Escape);
  EXPECT_FALSE(completer->is_open());
  QTest::keyClick(body(), Qt::Key_Backspace);
  ASSERT_TRUE(settle([&] { return completer->is_open(); }));  // removing text re-asks
  QTest::keyClick(body(), Qt::Key_Return);
  EXPECT_EQ(body()->utf8_text(), "début #projets #perso ");
}

// On a long line (a pasted log) the hashtag being typed is found from the end of the line before
// the caret, and the chosen one replaces exactly what was typed, wherever the caret stands.
TEST_F(Editor, HashtagCompletionOnALongLineReplacesWhatWasTyped) {
  add("Un", "#projet");
  std::string head;
  while (head.size() < 6000) head += "journal entrée 😀 ";
  const struct {
    const char* name;
    std::string after;  // what stands after the caret on the line
  } cases[] = {{"at the end of the line", ""}, {"inside the line", " suite du journal\nligne 2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = add(c.name, head + c.after);
    start(n.id);
    body()->setFocus();
    QTextCursor at(body()->document());
    at.setPosition(QString::fromStdString(head).size());
    body()->setTextCursor(at);
    QTest::keyClicks(body(), "#pro");
    auto* completer = body()->completer();
    ASSERT_TRUE(settle([&] { return completer->is_open(); }));
    ASSERT_EQ(completer->items().size(), 1u);
    QTest::keyClick(body(), Qt::Key_Tab);
    EXPECT_TRUE(body()->utf8_text() == head + "#projet " + c.after) << body()->utf8_text().substr(head.size());
    TearDown();
  }
}

TEST_F(Editor, BannersComeInOrderAndAnswerTheirQuestions) {
  const std::string text = "# Réunion #travail\n" + words(40) + "\nmot de passe : " + PASSWORD +
                           "\n- pain\n- lait\n- œufs\n# Courses\n" + words(40);
  auto n = add("Mélange", text);
  start(n.id);
  EXPECT_EQ(banner_ids(), (std::vector<std::string>{"b-mdp", "b-puces"}));
  auto* message = find<QLabel>("b-mdp-texte");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text().toStdString(), "« Tr0••• » ressemble à un mot de passe. Est-ce un mot de passe?");
  EXPECT_EQ(message->textFormat(), Qt::PlainText);

  // The split banner waits 180 s on the view's clock; the 1 s tick brings it.
  const auto start_time = app->editing().opened_at;
  app->clock = [start_time] { return start_time + std::chrono::seconds(179); };
  app->refresh_tick();
  settle();
  EXPECT_EQ(banner_ids().size(), 2u);
  app->clock = [start_time] { return start_time + std::chrono::seconds(180); };
  app->editing().pasted_image = "abc";
  app->refresh_tick();
  settle();
  EXPECT_EQ(banner_ids(), (std::vector<std::string>{"b-image", "b-mdp", "b-puces", "b-sujets"}));
  EXPECT_EQ(find<QLabel>("b-sujets-texte")->text().toStdString(),
            "Cette note touche 2 sujets (#travail, « Courses »). Séparer et reclasser?");
  EXPECT_NE(find("separation"), nullptr);  // the divider where the note would be cut
  click("b-image-non");
  click("b-sujets-non");
  EXPECT_EQ(banner_ids(), (std::vector<std::string>{"b-mdp", "b-puces"}));

  // Hiding the password stores the mark and masks it at once.
  click("b-mdp-oui");
  EXPECT_EQ(stored(n.id)->secrets.yes, std::vector<std::string>{secrets::fingerprint(PASSWORD)});
  EXPECT_EQ(banner_ids(), std::vector<std::string>{"b-puces"});
  ASSERT_NE(find("secret-0"), nullptr);
  EXPECT_TRUE(find("secret-0")->isVisible());

  click("b-puces-oui");
  EXPECT_NE(stored(n.id)->body.find("- [ ] pain\n- [ ] lait\n- [ ] œufs\n"), std::string::npos);
  EXPECT_EQ(app->toast.shown()->text, "Transformé en tâches");
  EXPECT_TRUE(banner_ids().empty());
}

TEST_F(Editor, FailedPasswordAnswerChangesNothingAndSaysSo) {
  auto n = add("Wifi", "mot de passe : " + PASSWORD);
  start(n.id);
  sql("CREATE TRIGGER refuse_marks BEFORE UPDATE ON notes WHEN NEW.secrets <> OLD.secrets "
      "BEGIN SELECT RAISE(ABORT, 'disk refused'); END;");
  click("b-mdp-oui");
  ASSERT_TRUE(app->toast.shown().has_value());
  EXPECT_NE(app->toast.shown()->text.find("Note non enregistrée"), std::string::npos);
  EXPECT_TRUE(app->mirror.notes().front().secrets.yes.empty());  // memory follows the store
  EXPECT_TRUE(stored(n.id)->secrets.yes.empty());
  EXPECT_EQ(banner_ids(), std::vector<std::string>{"b-mdp"});
  EXPECT_EQ(find("secret-0"), nullptr);
}

class Split : public Editor {
 protected:
  // A note of three headed sections; other notes live in the folders Maison (#courses) and
  // Travail (#travail).
  store::Note setup() {
    add("Liste", "#courses du mois", "Maison");
    add("Projet", "#travail en cours", "Travail");
    body_ = "# Réunion\nordre du jour\n\n# Courses #courses\nmot de passe : " + PASSWORD + "\n# Deux #travail\nrelire";
    return add("Mélange", body_, "Boîte", {secrets::fingerprint(PASSWORD)});
  }
  void due(const store::Note& n) {
    start(n.id);
    const auto t = app->editing().opened_at;
    app->clock = [t] { return t + std::chrono::seconds(200); };
    app->refresh_tick();
    settle();
    ASSERT_EQ(banner_ids(), std::vector<std::string>{"b-sujets"});
  }
  std::vector<store::Note> created(const std::string& except) {
    std::vector<store::Note> out;
    auto all = other->notes();
    for (const auto& n : *all)
      if (n.title != "Liste" && n.title != "Projet" && n.id != except) out.push_back(n);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
    return out;
  }
  std::string body_;
};

TEST_F(Split, MovesTheSectionsWithTheirFolderAndMarks) {
  auto n = setup();
  due(n);
  // An edit not yet saved is part of what gets split.
  body()->moveCursor(QTextCursor::End);
  body()->insertPlainText(" vite");
  click("b-sujets-oui");
  auto made = created(n.id);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].title, "Courses #courses");
  EXPECT_EQ(made[0].folder, "Maison");
  EXPECT_EQ(made[0].body, "# Courses #courses\nmot de passe : " + PASSWORD);
  EXPECT_EQ(made[0].secrets.yes, std::vector<std::string>{secrets::fingerprint(PASSWORD)});
  EXPECT_EQ(made[1].title, "Deux #travail");
  EXPECT_EQ(made[1].folder, "Travail");
  EXPECT_EQ(made[1].body, "# Deux #travail\nrelire vite");
  EXPECT_EQ(stored(n.id)->body, "# Réunion\nordre du jour");
  EXPECT_EQ(app->editing().body_text(), "# Réunion\nordre du jour");
  EXPECT_EQ(app->toast.shown()->text, "2 nouvelle(s) note(s) créée(s) et classée(s)");
  EXPECT_TRUE(banner_ids().empty());
}

TEST_F(Split, AFailedSaveLeavesTheNoteWhole) {
  auto n = setup();
  due(n);
  sql("CREATE TRIGGER refuse_split BEFORE INSERT ON notes WHEN NEW.title = 'Deux #travail' "
      "BEGIN SELECT RAISE(ABORT, 'disk refused'); END;");
  click("b-sujets-oui");
  EXPECT_EQ(stored(n.id)->body, body_);
  EXPECT_EQ(app->editing().body_text(), body_);
  EXPECT_TRUE(app->editing().dirty);
  ASSERT_TRUE(app->toast.shown().has_value());
  EXPECT_NE(app->toast.shown()->text.find("Note non enregistrée"), std::string::npos);
}

TEST_F(Editor, TaskSectionBelowAPictureTogglesTheRightLine) {
  auto n = add("Tâches", "x");
  const std::string id = picture(n.id, 400, 300);
  n.body = "intro\n![capture](moravel:" + id + ")\n- [ ] après l'image\n- [x] faite\n- [ ] encore";
  ASSERT_TRUE(other->save_note(n).has_value());
  start(n.id);
  auto* section = find("taches-note");
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->isVisible());
  EXPECT_EQ(find<QLabel>("taches-note-compte")->text().toStdString(), "Tâches de la note · 1/3");
  EXPECT_LE(find("place-taches")->height(), 180);
  EXPECT_NE(find("tout-cocher-note"), nullptr);
  click("tache-note-2");
  EXPECT_EQ(stored(n.id)->body,
            "intro\n![capture](moravel:" + id + ")\n- [x] après l'image\n- [x] faite\n- [ ] encore");
  EXPECT_EQ(find<QLabel>("taches-note-compte")->text().toStdString(), "Tâches de la note · 2/3");

  // The narrow layout: a toggle chooses the body or the list.
  app->narrow = true;
  app->notify();
  settle();
  ASSERT_NE(find("bascule-taches"), nullptr);
  EXPECT_TRUE(find("bascule-taches")->isVisible());
  EXPECT_EQ(find<QPushButton>("bascule-taches")->text().toStdString(), "Tâches 2/3");
  EXPECT_FALSE(find("place-taches")->isVisible());
  click("bascule-taches");
  EXPECT_TRUE(app->editing().show_tasks);
  EXPECT_TRUE(find("place-taches")->isVisible());
  EXPECT_FALSE(find("zone-corps")->isVisible());
  click("bascule-note");
  EXPECT_FALSE(app->editing().show_tasks);
  EXPECT_TRUE(find("zone-corps")->isVisible());
}

// A key on a line that neither held nor can hold a decoration recolours no line: the
// highlighter's own following of the document (which would recolour the line, and so lay it out
// again) is cut, and only the lines that need it are recoloured.
TEST(BodyHighlighter, AKeyOnAPlainLineRecoloursNoLine) {
  struct Counting : ui::notes::BodyHighlighter {
    using ui::notes::BodyHighlighter::BodyHighlighter;
    int lines = 0;
    void highlightBlock(const QString& text) override {
      ++lines;
      ui::notes::BodyHighlighter::highlightBlock(text);
    }
  };
  qt();
  QTextDocument doc;
  // As in the editor: a document tells of its changes only once it has a layout.
  doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
  doc.setPlainText("une ligne simple\nune #etiquette\nencore une ligne");
  // Owned by the document, as in the editor: it goes once the document no longer tells of changes.
  auto& highlighter = *new Counting(&doc);
  settle();  // Qt's highlighter follows changes only after its first pass, due at the next turn
  QTextCursor on_plain(doc.findBlockByNumber(0));
  on_plain.movePosition(QTextCursor::EndOfBlock);
  highlighter.lines = 0;
  on_plain.insertText("x");
  EXPECT_EQ(highlighter.lines, 0);
  // A key on the tagged line recolours that line, and it keeps its colour.
  QTextCursor on_tag(doc.findBlockByNumber(1));
  on_tag.movePosition(QTextCursor::EndOfBlock);
  on_tag.insertText("s");
  EXPECT_GE(highlighter.lines, 1);
  EXPECT_FALSE(doc.findBlockByNumber(1).layout()->formats().isEmpty());
}

// Every line's colours are those its own text gives, whatever changed the text: the note
// opened, keys, a line split and lines joined, a text put in whole, another writer's rewrite.
TEST_F(Editor, EveryLineIsColouredAsItsTextSaysAfterEachChange) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += (i % 37 == 5 ? "ligne #etiquette " : "ligne simple ") + std::to_string(i) + "\n";
  auto n = add("Couleurs", text + "![capture](moravel:ab12)\nfin");
  auto other_note = add("Autre", "#autre\nrien");
  start(n.id);
  auto expect_colours = [&](const char* step) {
    int wrong = 0;
    for (QTextBlock b = body()->document()->begin(); b.isValid(); b = b.next()) {
      const std::string line = b.text().toStdString();  // ASCII: bytes are positions
      std::vector<std::pair<int, int>> want, got;
      for (const auto& d : ui::notes::decorations(line))
        want.emplace_back(static_cast<int>(d.start), static_cast<int>(d.end - d.start));
      for (const auto& f : b.layout()->formats()) got.emplace_back(f.start, f.length);
      if (got != want && ++wrong <= 3) ADD_FAILURE() << step << ", line " << b.blockNumber() << ": " << line;
    }
  };
  expect_colours("opened");
  auto at_line = [&](int line, int column) {
    QTextCursor c(body()->document()->findBlockByNumber(line));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    body()->setTextCursor(c);
    return c;
  };
  // A key takes the hash away, another splits a tagged line before its tag.
  at_line(5, 6);
  body()->textCursor().deleteChar();
  expect_colours("hash deleted");
  at_line(42, 6);
  body()->textCursor().insertBlock();
  expect_colours("line split");
  // Lines with tags joined into one and lines put in whole in the middle of a line.
  QTextCursor c = at_line(70, 3);
  c.setPosition(body()->document()->findBlockByNumber(120).position() + 4, QTextCursor::KeepAnchor);
  body()->setTextCursor(c);
  body()->textCursor().removeSelectedText();
  expect_colours("lines joined");
  at_line(20, 2);
  body()->insertPlainText("un #a\ndeux\ntrois #b c\n#d");
  expect_colours("text put in");
  // Another writer adds a tag, takes one away between and changes a line further down: the
  // lines untouched between keep their colours.
  app->editing().save_current();
  std::vector<std::string> lines;
  {
    std::string body_now = app->editing().body_text(), line;
    for (char ch : body_now + "\n")
      if (ch == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += ch;
      }
  }
  lines[10] += " #nouvelle";
  auto tagged = std::find_if(lines.begin() + 30, lines.end(),
                             [](const std::string& l) { return l.find('#') != std::string::npos; });
  ASSERT_NE(tagged, lines.end());
  tagged->erase(tagged->find('#'), 1);
  lines[lines.size() - 5] += " changée";
  std::string rewritten;
  for (std::size_t i = 0; i < lines.size(); ++i) rewritten += (i ? "\n" : "") + lines[i];
  auto s = stored(n.id);
  ASSERT_TRUE(s.has_value());
  s->body = rewritten;
  ASSERT_TRUE(other->save_note(*s).has_value());
  app->refresh_tick();
  settle();
  ASSERT_EQ(app->editing().body_text(), rewritten);
  expect_colours("rewritten elsewhere");
  // Another note opened, then this one again.
  app->editing().open_note(other_note.id);
  settle();
  expect_colours("other note");
  app->editing().open_note(n.id);
  settle();
  expect_colours("opened again");
}

// A text of many lines put in whole is coloured at once around its two ends, where the caret
// and the view stand, and the lines between soon after, keys typed meanwhile included.
TEST_F(Editor, ALongTextPutInIsColouredWholeSoonAfter) {
  auto n = add("Longue", "début\nfin");
  start(n.id);
  std::string text;
  for (int i = 0; i < 30000; ++i) text += (i % 50 == 7 ? "ligne #etiquette " : "ligne ") + std::to_string(i) + "\n";
  auto wrong_lines = [&](int from, int to) {
    int wrong = 0;
    for (QTextBlock b = body()->document()->findBlockByNumber(from); b.isValid() && b.blockNumber() <= to;
         b = b.next()) {
      const std::string line = b.text().toStdString();  // ASCII: bytes are positions
      std::vector<std::pair<int, int>> want, got;
      for (const auto& d : ui::notes::decorations(line))
        want.emplace_back(static_cast<int>(d.start), static_cast<int>(d.end - d.start));
      for (const auto& f : b.layout()->formats()) got.emplace_back(f.start, f.length);
      wrong += got != want;
    }
    return wrong;
  };
  QTextCursor c(body()->document()->findBlockByNumber(1));
  body()->setTextCursor(c);
  body()->insertPlainText(QString::fromStdString(text));
  EXPECT_EQ(wrong_lines(0, 300), 0);
  EXPECT_EQ(wrong_lines(29700, 30001), 0);
  // A tag typed in the middle, and one taken away, before its lines' turn.
  QTextCursor middle(body()->document()->findBlockByNumber(15001));
  middle.insertText("#milieu ");
  QTextCursor tagged(body()->document()->findBlockByNumber(15008));
  tagged.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 6);
  tagged.deleteChar();
  EXPECT_TRUE(QTest::qWaitFor([&] { return wrong_lines(0, 30001) == 0; }, 10000));
  EXPECT_EQ(body()->document()->findBlockByNumber(15001).layout()->formats().size(), 1);
  EXPECT_TRUE(body()->document()->findBlockByNumber(15008).layout()->formats().empty());
}

TEST_F(Editor, HashtagsAndPictureLinesAreColoured) {
  auto n = add("Couleurs", "voir #projet ici\n![capture](moravel:ab12)");
  start(n.id);
  auto formats = [&](int block) { return body()->document()->findBlockByNumber(block).layout()->formats(); };
  auto tag = formats(0);
  ASSERT_EQ(tag.size(), 1);
  EXPECT_EQ(tag[0].start, 5);
  EXPECT_EQ(tag[0].length, 7);
  EXPECT_EQ(tag[0].format.foreground().color(), QColor(0xf0, 0x8a, 0x6c));
  EXPECT_EQ(tag[0].format.fontWeight(), 500);
  auto ref = formats(1);
  ASSERT_EQ(ref.size(), 1);
  EXPECT_EQ(ref[0].format.foreground().color(), QColor(0, 0, 0));
  EXPECT_EQ(ref[0].length, 24);
  EXPECT_NE(app->suggestions().decorations(), nullptr);
  // Typing keeps the one highlighter and colours the new tag.
  QObject* first = app->suggestions().decorations();
  body()->moveCursor(QTextCursor::End);
  body()->insertPlainText("\n#neuf");
  settle();
  EXPECT_EQ(app->suggestions().decorations(), first);
  EXPECT_EQ(formats(2).size(), 1);
}

// A very long line (a minified file, a log) is left uncoloured, as a plain editor shows it: each
// recolouring of a line has Qt lay it out again, and its thousands of hashtags took minutes a key.
// A line of prose keeps its colours.
TEST_F(Editor, AVeryLongLineKeepsNoColoursAndTheOthersKeepTheirs) {
  std::string long_line;
  while (long_line.size() < 300000) long_line += "a{color:#fff} #titre ";
  auto n = add("Minifié", "été #projet 😀 #deux ici\n" + long_line);
  start(n.id);
  auto block = [&](int i) { return body()->document()->findBlockByNumber(i); };
  auto places = [&](int i) {
    std::vector<std::pair<int, int>> out;
    for (const auto& f : block(i).layout()->formats()) out.emplace_back(f.start, f.length);
    return out;
  };
  const std::vector<std::pair<int, int>> tags = {{4, 7}, {15, 5}};  // in UTF-16 units
  EXPECT_EQ(places(0), tags);
  EXPECT_TRUE(block(1).layout()->formats().isEmpty());
  QTextCursor inside(block(1));
  inside.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 100);
  body()->setTextCursor(inside);
  body()->setFocus();
  QTest::keyClicks(body(), "xy");
  settle();
  EXPECT_TRUE(block(1).layout()->formats().isEmpty());
  EXPECT_EQ(places(0), tags);
}

}  // namespace
