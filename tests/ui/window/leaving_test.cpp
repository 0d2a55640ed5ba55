// Quitting with edits that cannot be saved: the data folder gone under the window. The edits go
// to a recovery file, the question names it and lets the user quit or stay, no empty store is
// made in the folder's place, and the next start puts the edits back into their note.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <string>

#include "store/recovery.hpp"
#include "support/window.hpp"
#include "ui/window/run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Leaving : public WindowTest {
 protected:
  Leaving() : WindowTest(Theme::Plain) {}
  void SetUp() override { open_window(1320, 840); }

  // Opens a note, types into it, and takes the data folder away (kept aside, as an unmounted
  // drive keeps it); the next save fails.
  store::Note type_then_lose_the_folder() {
    auto note = add_note("Plan", "ligne");
    app->reload();
    app->editing().open_note(note.id);
    app->editing().body_input->moveCursor(QTextCursor::End);
    QTest::keyClicks(app->editing().body_input, " tapee");
    other.reset();
    fs::rename(sandbox.data(), aside);
    app->refresh_tick();
    app->editing().save_current();
    EXPECT_TRUE(app->editing().dirty);
    return note;
  }
  std::vector<fs::path> recovery_files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(store::recovery_fallback_dir(), ec)) out.push_back(e.path());
    return out;
  }

  fs::path aside = sandbox.root() / "aside";
};

TEST_F(Leaving, AGoneDataFolderKeepsTheEditsInARecoveryFileAndTheNextStartPutsThemBack) {
  auto note = type_then_lose_the_folder();
  EXPECT_NE(toast().find("is gone"), std::string::npos) << toast();
  QString asked;
  window->confirm_quit = [&](const QString& said) {
    asked = said;
    return true;
  };
  window->close();
  EXPECT_FALSE(window->isVisible());
  const auto files = recovery_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(asked.contains(QString::fromStdString(files[0].string()))) << asked.toStdString();
  EXPECT_FALSE(fs::exists(sandbox.data()));  // no empty store where the folder was
  window.reset();
  app.reset();

  // The folder comes back; the next start puts the edits into the note.
  fs::rename(aside, sandbox.data());
  open_view();
  auto st = testenv::open_store(sandbox.data());
  EXPECT_EQ(st.note(note.id).value().value().body, "ligne tapee");
  EXPECT_TRUE(recovery_files().empty());
  EXPECT_EQ(toast(), ui::window::Moravel::recovered_text(false));
}

TEST_F(Leaving, StayingKeepsTheEditsOpenAndNoRecoveryFile) {
  type_then_lose_the_folder();
  window->confirm_quit = [](const QString&) { return false; };
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(app->editing().dirty);
  EXPECT_EQ(app->editing().body_text(), "ligne tapee");
  EXPECT_TRUE(recovery_files().empty());
  // The session ends after all (a signal of logout): nothing is asked, the edits are kept.
  window->end_session();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(recovery_files().size(), 1u);
  fs::rename(aside, sandbox.data());
}

}  // namespace
