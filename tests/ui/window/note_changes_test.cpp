// Every window action that changes a stored note, run while a real "moravel mcp" child adds tasks
// to the same note: each task the child was told was added is still in the note afterwards.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mcp/mcp.hpp"
#include "support/mcp_child.hpp"
#include "support/window.hpp"
#include "ui/notes/suggestions.hpp"

namespace {

using namespace std::chrono_literals;

// A real "moravel mcp" child on the sandbox's store, asked on a thread of its own to add `count`
// tasks ("mcp 0", "mcp 1", …) to one note, one call after the other.
class McpTasks {
 public:
  McpTasks(std::string note_id, int count) : thread_([this, note_id, count] { run(note_id, count); }) {}
  ~McpTasks() {
    if (thread_.joinable()) thread_.join();
  }
  bool running() const { return !done_; }
  // The texts of the tasks the child answered ok for, once it has ended.
  std::vector<std::string> acknowledged() {
    thread_.join();
    return acknowledged_;
  }

 private:
  void run(const std::string& note_id, int count) {
    const mcp::Json init = testenv::mcp_initialize();
    std::string input = init.dump() + "\n";
    for (int i = 0; i < count; ++i) {
      const mcp::Json call = {
          {"jsonrpc", "2.0"},
          {"id", i + 2},
          {"method", "tools/call"},
          {"params",
           {{"name", "ajouter_tache"}, {"arguments", {{"texte", "mcp " + std::to_string(i)}, {"note_id", note_id}}}}}};
      input += call.dump() + "\n";
    }
    const auto r = testenv::run({testenv::moravel_exe(), "mcp"}, input);
    for (std::size_t start = 0; start < r.out.size();) {
      const std::size_t end = std::min(r.out.find('\n', start), r.out.size());
      const auto reply = mcp::Json::parse(r.out.substr(start, end - start), nullptr, false);
      start = end + 1;
      if (!reply.is_object() || !reply["id"].is_number_integer() || reply["id"].get<int>() < 2) continue;
      const auto& content = reply["result"]["content"];
      if (!content.is_array() || content.empty()) continue;
      const auto answer = mcp::Json::parse(content[0].value("text", ""), nullptr, false);
      if (answer.is_object() && answer.value("ok", false))
        acknowledged_.push_back("mcp " + std::to_string(reply["id"].get<int>() - 2));
    }
    done_ = true;
  }

  std::atomic<bool> done_ = false;
  std::vector<std::string> acknowledged_;
  std::thread thread_;  // last: it starts once the fields above exist
};

class NoteChanges : public WindowTest {
 protected:
  void SetUp() override { open_window(1320, 840); }
};

// The pasted picture: a PNG on the clipboard.
void put_picture() {
  auto* data = new QMimeData;
  data->setData("image/png", QByteArray::fromStdString(png_bytes(40, 30)));
  QGuiApplication::clipboard()->setMimeData(data);
}

TEST_F(NoteChanges, EveryActionKeepsEveryTaskAnotherWriterWasToldItAdded) {
  struct Case {
    const char* name;
    bool open;  // the note the child writes is the open one
    std::function<void(NoteChanges&, const std::string& id, int step)> step;
  };
  const std::vector<Case> cases = {
      {"ticking a task of a note not open", false,
       [](NoteChanges& t, const std::string& id, int) { t.app->editing().toggle_task(id, 1); }},
      {"ticking all the tasks of a note not open", false,
       [](NoteChanges& t, const std::string& id, int) { t.app->editing().mark_all_done(id); }},
      {"ticking a task of the open note", true,
       [](NoteChanges& t, const std::string& id, int) { t.app->editing().toggle_task(id, 1); }},
      {"pinning the open note", true, [](NoteChanges& t, const std::string&, int) { t.app->editing().toggle_pin(); }},
      {"answering the password question of the open note", true,
       [](NoteChanges& t, const std::string&, int step) {
         t.app->suggestions().mark_secret("Sesame-42!", step % 2 == 0);
       }},
      {"typing in the open note", true,
       [](NoteChanges& t, const std::string&, int) {
         QTextCursor at(t.app->editing().body_input->document());
         at.movePosition(QTextCursor::EndOfBlock);
         t.app->editing().body_input->setTextCursor(at);
         QTest::keyClicks(t.app->editing().body_input, "x");
         t.app->editing().save_current();
       }},
      {"a picture pasted into the note, then the note left", false,
       [](NoteChanges& t, const std::string& id, int) {
         const std::string elsewhere = *t.app->current();
         t.app->editing().open_note(id);
         t.app->editing().body_input->moveCursor(QTextCursor::End);
         put_picture();
         ASSERT_TRUE(t.app->editing().paste_image());
         t.app->editing().open_note(elsewhere);
         ASSERT_TRUE(settle([&] { return t.app->editing().pastes_waiting == 0; }));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto note = add_note(c.name, "Liste\n- [ ] premier");
    auto away = add_note("Ailleurs", "");
    app->reload();
    app->editing().open_note(c.open ? note.id : away.id);
    app->editing().body_input->setFocus();

    McpTasks child(note.id, 1500);
    int steps = 0;
    while (child.running()) {
      c.step(*this, note.id, steps++);
      if (HasFatalFailure()) return;
    }
    const std::vector<std::string> acknowledged = child.acknowledged();
    app->editing().save_current();
    EXPECT_FALSE(app->editing().dirty);
    EXPECT_GT(steps, 1);
    EXPECT_FALSE(acknowledged.empty());

    std::set<std::string> kept;
    for (const auto& task : analysis::tasks(other->note(note.id).value().value().body)) kept.insert(task.text);
    int lost = 0;
    for (const auto& text : acknowledged) lost += !kept.contains(text);
    EXPECT_EQ(lost, 0) << "of " << acknowledged.size() << " acknowledged tasks, over " << steps << " steps";
  }
}

// A writer adding task lines to the open note of 3,000 task lines as fast as it is answered: the
// window reads its writes at most once a tick, builds only the task rows in view, and holds the
// stored note once the writer is done.
TEST_F(NoteChanges, ABurstOfTasksIntoTheOpenNoteIsReadOnceATickAndBuildsOnlyTheRowsInView) {
  std::string body = "Liste";
  for (int i = 0; i < 3000; ++i) body += "\n- [ ] tâche " + std::to_string(i);
  auto note = add_note("Longue liste", body);
  app->reload();
  app->editing().open_note(note.id);
  app->editing().body_input->setFocus();
  settle();
  auto* rows_parent = find("taches-note");
  ASSERT_NE(rows_parent, nullptr);
  auto task_rows = [&] {
    int n = 0;
    for (QWidget* w : rows_parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      n += w->property("ligne").toBool();
    return n;
  };
  EXPECT_LT(task_rows(), 100);
  const uint64_t ticks = app->work.ticks, reloads = app->work.reloads;

  McpTasks child(note.id, 1500);
  ASSERT_TRUE(settle([&] { return !child.running(); }, 120s));
  const std::vector<std::string> acknowledged = child.acknowledged();
  const std::string stored = other->note(note.id).value().value().body;
  ASSERT_TRUE(settle([&] { return app->editing().body_text() == stored; }, 5s));
  settle();
  EXPECT_GT(app->work.ticks - ticks, 1u) << "the burst spans several ticks";
  EXPECT_LE(app->work.reloads - reloads, app->work.ticks - ticks);
  EXPECT_FALSE(app->editing().dirty);
  const QString total = QString("· 0/%1").arg(3000 + acknowledged.size());
  EXPECT_TRUE(find<QLabel>("taches-note-compte")->text().endsWith(total))
      << find<QLabel>("taches-note-compte")->text().toStdString();
  EXPECT_LT(task_rows(), 100);
}

}  // namespace
