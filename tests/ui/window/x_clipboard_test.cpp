// Pictures pasted from another program's clipboard, on a real X server: an Xvfb of the test's own
// (on the first free display of MORAVEL_TEST_DISPLAYS, as "130-139", else on one Xvfb picks) and
// xclip serving the picture from a child process. The view and its window run on the xcb
// platform. Without Xvfb or xclip the tests are skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/fsutil.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"
#include "support/qt_app.hpp"
#include "child.hpp"
#include "testenv.hpp"
#include "store/i18n.hpp"
#include "support/pointer.hpp"
#include "ui/notes/body_fill.hpp"
#include "ui/window/moravel.hpp"
#include "ui/ground/paste.hpp"
#include "ui/window/run.hpp"
#include "ui/ground/x_selection.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::window::Moravel;

using testenv::Child;
const auto on_path = testenv::program_on_path;

// The display of this process's own Xvfb, started once; empty when none can be started.
std::string test_display() {
  // Kept for the whole process: the server ends when the process exits.
  static std::unique_ptr<Child> server;
  static const std::string display = [] {
    const std::string xvfb = on_path("Xvfb");
    if (xvfb.empty()) return std::string();
    std::vector<std::string> wanted;
    if (const char* range = std::getenv("MORAVEL_TEST_DISPLAYS"); range && *range) {
      int first = 0, last = 0;
      if (std::sscanf(range, "%d-%d", &first, &last) == 2)
        for (int n = first; n <= last; ++n) wanted.push_back(":" + std::to_string(n));
    } else {
      wanted.push_back("");  // Xvfb picks a free display
    }
    for (const std::string& name : wanted) {
      std::vector<std::string> argv = {xvfb};
      if (!name.empty()) argv.push_back(name);
      for (const char* a : {"-screen", "0", "1400x900x24", "-nolisten", "tcp", "-displayfd", "3"}) argv.push_back(a);
      server = std::make_unique<Child>(argv, std::map<std::string, std::string>{}, 3);
      if (auto number = server->line(20000); number && !number->empty()) return ":" + *number;
      server.reset();  // that display is taken, or Xvfb failed
    }
    return std::string();
  }();
  return display;
}

// A w x h picture of noise (so its PNG stays large), 8-bit RGB.
images::Image noise_picture(int w, int h) {
  images::Image im{w, h, 3, 8, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  std::mt19937 rng(11);
  for (auto& b : im.pixels) b = static_cast<uint8_t>(rng());
  return im;
}

// Whether some client owns the clipboard (or another selection) of the display.
bool clipboard_owned(const std::string& display, const std::string& selection = "CLIPBOARD") {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool owned = false;
  if (!xcb_connection_has_error(c)) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(selection.size()), selection.data()), nullptr);
    if (atom) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      owned = owner && owner->owner != XCB_NONE;
      std::free(owner);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return owned;
}

// Waits until the selection is owned (or not); false on time-out.
bool clipboard_becomes(const std::string& display, bool owned, const std::string& selection = "CLIPBOARD") {
  for (int i = 0; i < 2000; ++i) {
    if (clipboard_owned(display, selection) == owned) return true;
    ::usleep(10000);
  }
  return false;
}

// xclip owning the clipboard of `display` with a file's bytes as `target`, until it goes; the
// clipboard is empty again once it has gone.
class ClipboardOwner {
 public:
  ClipboardOwner(const std::string& display, const fs::path& file, const std::string& target,
                 const std::string& selection = "CLIPBOARD")
      : display_(display),
        selection_(selection),
        child_({on_path("xclip"), "-verbose", "-selection", selection == "PRIMARY" ? "primary" : "clipboard", "-t",
                target, "-i", file.string()},
               std::map<std::string, std::string>{}, 2) {
    EXPECT_TRUE(clipboard_becomes(display_, true, selection_)) << "xclip never owned " << selection_;
  }
  ~ClipboardOwner() {
    child_.end();
    EXPECT_TRUE(clipboard_becomes(display_, false, selection_));
  }
  // Stops it (SIGSTOP): it answers nothing until `resume`.
  void stop() { ::kill(child_.pid(), SIGSTOP); }
  void resume() { ::kill(child_.pid(), SIGCONT); }

 private:
  std::string display_;
  std::string selection_;
  Child child_;
};

class XClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = test_display();
    if (display_.empty()) GTEST_SKIP() << "no Xvfb";
    if (on_path("xclip").empty()) GTEST_SKIP() << "no xclip";
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    qt();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the interface runs on another platform";
  }
  void TearDown() override { close_window(); }

  void open_window() {
    app = std::make_unique<Moravel>(std::move(*store::Store::open_default()), false);
    window = std::make_unique<ui::window::MainWindow>(*app);
    window->resize(1320, 840);
    window->show();
    other = std::make_unique<store::Store>(std::move(*store::Store::open(sandbox.data())));
  }
  void close_window() {
    window.reset();
    app.reset();
  }
  store::Note add_note(const std::string& body) {
    auto note = store::Note::create("Collage", body, "");
    EXPECT_TRUE(other->save_note(note));
    app->reload();
    app->editing().open_note(note.id);
    app->editing().body_input->setFocus();
    app->editing().body_input->moveCursor(QTextCursor::End);
    return note;
  }
  fs::path picture_file(const images::Image& im) {
    const fs::path file = files.path() / "picture.png";
    EXPECT_TRUE(fsutil::write_file_atomic(file, *images::encode_png(im), 0600));
    return file;
  }
  void ctrl_v() { QTest::keyClick(app->editing().body_input, Qt::Key_V, Qt::ControlModifier); }
  // A middle click at the caret, as a person pastes the selection.
  void middle_click() {
    QTest::mouseClick(app->editing().body_input->viewport(), Qt::MiddleButton, {},
                      app->editing().body_input->cursorRect().center());
  }
  // Pastes what that selection holds as a person does: Ctrl+V for CLIPBOARD, a middle click for
  // PRIMARY.
  void paste_from(std::string_view selection) {
    if (selection == "PRIMARY")
      middle_click();
    else
      ctrl_v();
  }
  fs::path text_file(const std::string& text) {
    const fs::path file = files.path() / "text.txt";
    EXPECT_TRUE(fsutil::write_file_atomic(file, text, 0600));
    return file;
  }
  std::string toast() const { return app->toast.shown() ? app->toast.shown()->text : ""; }
  // The window has read the clipboard's list of formats (as its Paste action does), then the
  // owner stops answering: the picture itself cannot arrive until it resumes.
  void hold_back(ClipboardOwner& owner) {
    EXPECT_TRUE(settle([] { return QGuiApplication::clipboard()->mimeData()->formats().contains("image/png"); }, 20s));
    owner.stop();
  }
  store::Note stored(const std::string& id) { return other->note(id).value().value(); }

  std::string display_;
  testenv::Sandbox sandbox;
  testenv::TempDir files;
  std::unique_ptr<Moravel> app;
  std::unique_ptr<ui::window::MainWindow> window;
  std::unique_ptr<store::Store> other;
};

// The reader alone, against xclip: a selection small enough for one property and one sent in
// pieces, a cancelled read and an empty clipboard.
TEST_F(XClipboard, SelectionIsReadWholeOrInPiecesOrCancelled) {
  std::mt19937 rng(3);
  for (std::size_t size : {std::size_t{2000}, std::size_t{9} << 20}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const fs::path file = files.path() / "bytes";
    ASSERT_TRUE(fsutil::write_file_atomic(file, bytes, 0600));
    ClipboardOwner owner(display_, file, "image/png");
    const std::atomic<bool> go_on{false};
    auto read = ui::ground::xsel::read_selection({display_, "CLIPBOARD", "image/png"}, go_on);
    ASSERT_TRUE(read) << size << ": " << read.error().full();
    EXPECT_TRUE(*read == bytes) << size << ": " << read->size() << " bytes read";

    const std::atomic<bool> cancelled{true};
    auto stopped = ui::ground::xsel::read_selection({display_, "CLIPBOARD", "image/png"}, cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "cancelled");
  }
  // xclip has ended with its owner: nobody holds the clipboard.
  const std::atomic<bool> go_on{false};
  auto empty = ui::ground::xsel::read_selection({display_, "CLIPBOARD", "image/png"}, go_on);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "the clipboard is empty");
}

// While the other program has not sent its picture yet, the window goes on: keys typed after
// Ctrl+V are in the note and saved. Once the picture comes, it is stored as received and its
// reference lands where the caret stood, after the typed keys.
TEST_F(XClipboard, PictureOfAnotherProgramArrivesWhileTypingGoesOn) {
  open_window();
  const images::Image picture = noise_picture(1600, 1200);
  ClipboardOwner owner(display_, picture_file(picture), "image/png");
  auto note = add_note("before");
  hold_back(owner);
  ctrl_v();
  QTest::keyClicks(app->editing().body_input, " typed");
  EXPECT_EQ(app->editing().body_text(), "before typed");
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }));
  EXPECT_EQ(stored(note.id).body, "before typed");
  EXPECT_EQ(app->editing().pastes_waiting, 1);
  EXPECT_TRUE(other->images_of(note.id).value().empty());

  owner.resume();
  ASSERT_TRUE(settle([&] { return app->editing().pasted_image.has_value(); }, 30s));
  auto images = other->images_of(note.id).value();
  ASSERT_EQ(images.size(), 1u);
  auto kept = images::decode(*fsutil::read_file(other->image_original_path(images[0].id)));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width, 1600);
  EXPECT_EQ(kept->height, 1200);
  EXPECT_TRUE(kept->pixels == picture.pixels);
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }));
  EXPECT_EQ(stored(note.id).body, "before typed\n![capture](moravel:" + images[0].id + ")\n");
}

// Closing the window right after Ctrl+V, while the picture is on its way or while its owner does
// not answer: every picture stored for the note has its reference in the saved note.
TEST_F(XClipboard, ClosingDuringAPasteLeavesNoPictureWithoutItsReference) {
  const fs::path file = picture_file(noise_picture(2000, 1500));
  for (bool answering : {true, false}) {
    SCOPED_TRACE(answering ? "owner answering" : "owner stopped");
    open_window();
    ClipboardOwner owner(display_, file, "image/png");
    auto note = add_note("before");
    if (!answering) hold_back(owner);
    ctrl_v();
    window->close();
    close_window();

    const std::string body = stored(note.id).body;
    const auto images = other->images_of(note.id).value();
    for (const auto& im : images) EXPECT_NE(body.find("moravel:" + im.id), std::string::npos) << body;
    if (!answering) {
      EXPECT_TRUE(images.empty());
    }
    EXPECT_TRUE(body.starts_with("before")) << body;
  }
}

// Text copied in another program comes in by Ctrl+V or by a middle click where the caret stood,
// before the keys typed right after; with nobody holding the clipboard or the selection nothing
// is pasted and nothing is said. In every case the window goes on and the keys are kept.
TEST_F(XClipboard, TextOfAnotherProgramIsPastedAndAnEmptyClipboardGivesNothing) {
  open_window();
  i18n::set_language("fr");
  struct Case {
    const char* name;
    const char* selection;
    std::optional<std::string> copied;  // none: nobody holds it
    std::string expected;
  };
  // A long text comes in sent in pieces by the owner and goes into the editor in slices.
  std::string long_text;
  for (int i = 0; long_text.size() < 10 * ui::notes::BodyFill::kSliceBytes; ++i)
    long_text += "\nligne " + std::to_string(i);
  const std::vector<Case> cases = {
      {"Ctrl+V, empty clipboard", "CLIPBOARD", std::nullopt, "avant tape"},
      {"middle click, empty selection", "PRIMARY", std::nullopt, "avant tape"},
      {"Ctrl+V", "CLIPBOARD", " collé « ici »\nligne 2", "avant collé « ici »\nligne 2 tape"},
      {"middle click", "PRIMARY", " choisi", "avant choisi tape"},
      {"Ctrl+V, long text", "CLIPBOARD", long_text, "avant" + long_text + " tape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ClipboardOwner> owner;
    if (c.copied) owner.emplace(display_, text_file(*c.copied), "UTF8_STRING", c.selection);
    auto note = add_note("avant");
    paste_from(c.selection);
    QTest::keyClicks(app->editing().body_input, " tape");
    ASSERT_TRUE(settle([&] { return app->editing().pastes_waiting == 0; }, 20s));
    ASSERT_TRUE(settle([&] { return !ui::notes::BodyFill::of(*app->editing().body_input)->running(); }, 20s));
    EXPECT_EQ(app->editing().body_text(), c.expected);
    EXPECT_EQ(app->editing().body_input->textCursor().position(),
              app->editing().body_input->document()->characterCount() - 1);
    EXPECT_EQ(toast(), "");
    // A long note's autosave lands from the worker, after the edits stopped counting as unsaved.
    EXPECT_TRUE(settle([&] { return !app->editing().dirty && stored(note.id).body == c.expected; }));
    EXPECT_EQ(stored(note.id).body, c.expected);
  }
}

// An owner that stops answering holds nothing up: the keys typed meanwhile are in the note and
// saved, a toast says a paste is on its way, then that the other program did not hand its text
// (or what it copied) over; nothing more is pasted when it answers again.
TEST_F(XClipboard, AStalledOwnerNeverHoldsTheWindowUp) {
  open_window();
  i18n::set_language("fr");
  app->editing().paste_patience = 1500ms;
  struct Case {
    const char* selection;
    std::string said;
  };
  for (const Case& c : {Case{"CLIPBOARD", "L'autre programme n'a pas remis ce qu'il a copié."},
                        Case{"PRIMARY", "L'autre programme n'a pas remis son texte."}}) {
    SCOPED_TRACE(c.selection);
    ClipboardOwner owner(display_, text_file("jamais"), "UTF8_STRING", c.selection);
    owner.stop();
    auto note = add_note("avant");
    paste_from(c.selection);
    QTest::keyClicks(app->editing().body_input, " tape");
    EXPECT_EQ(app->editing().body_text(), "avant tape");
    EXPECT_TRUE(settle([&] { return toast() == "Collage en cours…"; }, 5s)) << toast();
    ASSERT_TRUE(settle([&] { return !app->editing().dirty; }));
    EXPECT_EQ(stored(note.id).body, "avant tape");
    EXPECT_TRUE(settle([&] { return toast() == c.said; }, 10s)) << toast();
    EXPECT_EQ(app->editing().pastes_waiting, 0);
    owner.resume();
    QTest::keyClicks(app->editing().body_input, "!");
    EXPECT_EQ(app->editing().body_text(), "avant tape!");
  }
}

// The title and search fields paste another program's text through the worker: it goes in at the
// caret once it arrives; an owner that stops answering holds nothing up (the keys typed meanwhile
// go in, the paste waits, then the toast says the text was not handed over).
TEST_F(XClipboard, TextFieldsPasteAnotherProgramsTextWithoutWaitingForIt) {
  open_window();
  i18n::set_language("fr");
  app->clipboard_gate().patience = 1500ms;
  add_note("avant");
  struct Field {
    const char* name;
    QLineEdit* field;
  };
  for (const Field& f : {Field{"title", app->editing().title_input}, Field{"search", app->search_input}}) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(f.field);
    {
      ClipboardOwner owner(display_, text_file("collé"), "UTF8_STRING");
      f.field->setFocus();
      f.field->setText("ab");
      f.field->setCursorPosition(1);
      QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);
      EXPECT_EQ(app->clipboard_gate().pastes_waiting, 1);
      ASSERT_TRUE(settle([&] { return app->clipboard_gate().pastes_waiting == 0; }, 20s));
      EXPECT_EQ(f.field->text().toStdString(),
                "acollé"
                "b");
      EXPECT_EQ(f.field->cursorPosition(), 6);
    }
    ClipboardOwner owner(display_, text_file("jamais"), "UTF8_STRING");
    owner.stop();
    f.field->setText("x");
    f.field->end(false);
    QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(f.field, "yz");
    EXPECT_EQ(f.field->text().toStdString(), "xyz");
    EXPECT_EQ(app->clipboard_gate().pastes_waiting, 1);
    EXPECT_TRUE(settle([&] { return toast() == "L'autre programme n'a pas remis ce qu'il a copié."; }, 10s)) << toast();
    EXPECT_EQ(app->clipboard_gate().pastes_waiting, 0);
    EXPECT_EQ(f.field->text().toStdString(), "xyz");
    owner.resume();
    app->toast.withdraw();
    f.field->clear();
  }
  // A middle click pastes the selection another program holds where the click put the caret.
  ClipboardOwner chosen(display_, text_file("choisi"), "UTF8_STRING", "PRIMARY");
  QLineEdit* search = app->search_input;
  search->setText("ab");
  search->setCursorPosition(1);
  const QPoint between = search->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  search->end(false);
  QTest::mouseClick(search, Qt::MiddleButton, {}, between);
  ASSERT_TRUE(settle([&] { return app->clipboard_gate().pastes_waiting == 0; }, 20s));
  EXPECT_EQ(search->text().toStdString(), "achoisib");
}

// A right-click in the body or in a text field while another program's clipboard does not answer:
// the menu opens at once, its Paste entry enabled from what the worker saw the owner offer, and a
// field's Paste goes through the worker (its text arrives once the owner answers again).
TEST_F(XClipboard, ContextMenusOpenAtOnceOverAStalledOwner) {
  open_window();
  add_note("avant");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ClipboardOwner owner(display_, text_file("du menu"), "UTF8_STRING");
  ASSERT_TRUE(settle([&] { return app->clipboard_gate().offer().seen; }, 20s));
  EXPECT_TRUE(app->clipboard_gate().offer().text);
  owner.stop();
  auto* body = app->editing().body_input.data();
  QLineEdit* title = app->editing().title_input;
  struct Target {
    const char* name;
    QWidget* widget;
    QPoint at;
  };
  for (const Target& t : {Target{"body", body->viewport(), body->cursorRect().center()},
                          Target{"title", title, title->rect().center()}}) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(pointer::click(t.widget, t.at, Qt::RightButton));
    QMenu* menu = nullptr;
    ASSERT_TRUE(
        settle([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5s));
    QAction* paste = menu->findChild<QAction*>("edit-paste");
    ASSERT_TRUE(paste);
    EXPECT_TRUE(paste->isEnabled());
    if (t.widget == title) {
      title->setText("titre ");
      title->end(false);
      paste->trigger();
      menu->close();
      EXPECT_EQ(app->clipboard_gate().pastes_waiting, 1);
      owner.resume();
      ASSERT_TRUE(settle([&] { return app->clipboard_gate().pastes_waiting == 0; }, 20s));
      EXPECT_EQ(title->text().toStdString(), "titre du menu");
    } else {
      menu->close();
    }
    settle();
  }
}

// A picture whose owner answers for its list of formats, then stops before handing the picture
// over: the paste says it is on its way, then that the other program did not hand it over;
// nothing is stored.
TEST_F(XClipboard, APictureThatIsNotHandedOverIsSaidSo) {
  open_window();
  i18n::set_language("fr");
  app->editing().paste_patience = 1500ms;
  ClipboardOwner owner(display_, picture_file(noise_picture(64, 48)), "image/png");
  auto note = add_note("avant");
  // The writes' lane is held, so the formats are read and the picture is still to be asked for.
  std::mutex gate;
  gate.lock();
  app->editing().picture_writes.run([&gate] { std::lock_guard hold(gate); });
  ctrl_v();
  ASSERT_TRUE(settle([&] { return app->editing().clipboard_reads.idle(); }, 10s));
  owner.stop();
  gate.unlock();
  EXPECT_TRUE(settle([&] { return toast() == "Collage en cours…"; }, 5s)) << toast();
  EXPECT_TRUE(settle([&] { return toast() == "L'autre programme n'a pas remis l'image."; }, 10s)) << toast();
  EXPECT_EQ(app->editing().pastes_waiting, 0);
  EXPECT_TRUE(other->images_of(note.id).value().empty());
  owner.resume();
}

}  // namespace
