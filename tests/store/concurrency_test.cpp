// Several processes and threads writing one data directory at once, each with its own store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlite.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using store::Note;
using store::Store;

constexpr int SAVES = 500;

// One writer: its own connection, SAVES new notes titled "{writer}-{i}", each saved once and
// then every tenth one saved again (an update of an existing row). Returns false on any error.
bool write_notes(const fs::path& dir, const std::string& writer) {
  auto s = Store::open(dir);
  if (!s) {
    std::fprintf(stderr, "%s: open: %s\n", writer.c_str(), s.error().full().c_str());
    return false;
  }
  std::vector<Note> mine;
  for (int i = 0; i < SAVES; ++i) {
    Note n = Note::create(writer + "-" + std::to_string(i), "body " + std::to_string(i), writer);
    if (auto r = s->save_note(n); !r) {
      std::fprintf(stderr, "%s: save: %s\n", writer.c_str(), r.error().full().c_str());
      return false;
    }
    if (i % 10 == 0) {
      n.body += " again";
      if (auto r = s->save_note(n); !r) {
        std::fprintf(stderr, "%s: save again: %s\n", writer.c_str(), r.error().full().c_str());
        return false;
      }
    }
  }
  return true;
}

// Forks a child that runs one writer; the child never returns into the test framework.
pid_t spawn_writer(const fs::path& dir, const std::string& writer) {
  pid_t pid = fork();
  if (pid == 0) _exit(write_notes(dir, writer) ? 0 : 1);
  return pid;
}

TEST(StoreConcurrency, WritersInProcessesAndThreadsShareOneCounter) {
  testenv::TempDir tmp;
  fs::path dir = tmp / "data";
  // Children start before any thread of this process exists and before it holds a connection.
  std::vector<pid_t> children = {spawn_writer(dir, "p0"), spawn_writer(dir, "p1")};
  std::vector<int> thread_ok(2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] { thread_ok[t] = write_notes(dir, "t" + std::to_string(t)); });
  for (auto& th : threads) th.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child writer failed";
  }
  EXPECT_EQ(thread_ok, (std::vector<int>{1, 1}));

  const int writers = 4;
  const int writes_each = SAVES + SAVES / 10;
  const int total = writers * writes_each;

  auto s = Store::open(dir);
  ASSERT_TRUE(s);
  // No write lost: every note of every writer is there with its last body.
  auto notes = s->notes();
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), static_cast<std::size_t>(writers * SAVES));
  std::map<std::string, int> per_writer;
  for (const auto& n : *notes) {
    ++per_writer[n.folder];
    int i = std::stoi(n.title.substr(n.title.find('-') + 1));
    EXPECT_EQ(n.body, "body " + std::to_string(i) + (i % 10 == 0 ? " again" : "")) << n.title;
  }
  EXPECT_EQ(per_writer, (std::map<std::string, int>{{"p0", SAVES}, {"p1", SAVES}, {"t0", SAVES}, {"t1", SAVES}}));

  // Every write took its own revision: the counter stands at the number of writes.
  EXPECT_EQ(s->meta("rev"), std::to_string(total));
  auto rows = s->notes_rev_since(0, -1);
  ASSERT_TRUE(rows);
  std::set<int64_t> revs;
  for (const auto& [rev, n] : *rows) revs.insert(rev);
  EXPECT_EQ(revs.size(), rows->size());
  EXPECT_GE(*revs.begin(), 1);
  EXPECT_LE(*revs.rbegin(), total);

  // Revisions follow commit order: rows entered the table (rowid order) with rising first
  // revisions, and a row that was never updated kept the revision it was inserted with.
  auto db = sqlite::Db::open(dir / "moravel.db");
  ASSERT_TRUE(db);
  auto st = db->prepare("SELECT rev, title FROM notes ORDER BY rowid");
  ASSERT_TRUE(st);
  int64_t last = 0;
  std::size_t checked = 0;
  while (*st->step()) {
    std::string title = *st->text(1);
    int i = std::stoi(title.substr(title.find('-') + 1));
    if (i % 10 == 0) continue;  // updated later: its revision moved on
    int64_t rev = *st->int64(0);
    EXPECT_GT(rev, last) << title;
    last = rev;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<std::size_t>(writers * (SAVES - SAVES / 10)));
}

TEST(StoreConcurrency, OpeningAFreshDirectoryTogether) {
  testenv::TempDir tmp;
  fs::path dir = tmp / "fresh";
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      auto s = Store::open(dir);
      _exit(s && s->put_note(Note::create("x", "", "")) ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto s = Store::open(dir);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->notes()->size(), 4u);
  EXPECT_EQ(s->meta("rev"), "4");
}

}  // namespace
