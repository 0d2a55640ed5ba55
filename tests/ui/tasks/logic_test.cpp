// The Tasks screen's filter, rows and task rewrites.
#include <gtest/gtest.h>

#include "ui/tasks/logic.hpp"

namespace {

using namespace ui::ground;
using namespace ui::tasks;

store::Note note(std::string body) { return store::Note::create("n", std::move(body), ""); }

// Rows carry the note's position in the whole list: the first note has no tasks and gives no row,
// yet the groups are still 1 and 3. Note 3 has a single open task and gets no mark-all row, while
// note 1 with two does.
TEST(TasksRows, GroupsFollowTheNotePositionAndTheMarkAllRule) {
  std::vector<store::Note> notes = {note("no tasks"), note("- [ ] a\n- [x] b\n- [ ] c"), note("- [x] all done"),
                                    note("- [ ] only one")};
  TaskCache cache;
  auto kinds = [&](TaskFilter f) {
    std::vector<std::pair<TaskRow::Kind, std::size_t>> out;
    for (const auto& r : task_rows(notes, f, cache)) out.emplace_back(r.kind, r.note);
    return out;
  };
  using K = TaskRow::Kind;
  EXPECT_EQ(kinds(TaskFilter::Pending),
            (std::vector<std::pair<K, std::size_t>>{
                {K::Group, 1}, {K::Task, 1}, {K::Task, 1}, {K::MarkAll, 1}, {K::Group, 3}, {K::Task, 3}}));
  // Under Done, the note with two open tasks shows its done row and still the mark-all button.
  EXPECT_EQ(kinds(TaskFilter::Done), (std::vector<std::pair<K, std::size_t>>{
                                         {K::Group, 1}, {K::Task, 1}, {K::MarkAll, 1}, {K::Group, 2}, {K::Task, 2}}));
  // Note 1 gives 5 rows (group, three tasks, mark-all), notes 2 and 3 give 2 each.
  EXPECT_EQ(task_rows(notes, TaskFilter::All, cache).size(), 9u);
  EXPECT_TRUE(task_rows({note("text")}, TaskFilter::Pending, cache).empty());
  EXPECT_EQ(tasks_empty_text(TaskFilter::Pending, false), "Rien à faire. Bravo!");
  EXPECT_EQ(tasks_empty_text(TaskFilter::Done, true), "No finished tasks yet");
}

TEST(TasksRows, CacheFollowsEdits) {
  TaskCache cache;
  store::Note n = note("- [ ] a");
  EXPECT_EQ(cache.tasks_of(n).size(), 1u);
  n.body = "- [ ] a\n- [ ] b";
  // The time moves along with the body, as a real edit would do.
  n.modified += 1;
  EXPECT_EQ(cache.tasks_of(n).size(), 2u);
}

// The indent and trailing spaces of a ticked line stay, and a capital X is not rewritten.
TEST(TasksRewrite, CompleteAllTouchesOnlyOpenTaskLines) {
  EXPECT_EQ(complete_all_tasks("intro\n- [ ] a\n- [X] b\n  - [ ] c  \nend"),
            "intro\n- [x] a\n- [X] b\n  - [x] c  \nend");
  EXPECT_EQ(complete_all_tasks("no tasks"), "no tasks");
  EXPECT_EQ(filter_tasks(analysis::tasks("- [ ] a\n- [x] b"), TaskFilter::Done).size(), 1u);
  EXPECT_EQ(mark_all_toast(1, false), "1 tâche faite");
  EXPECT_EQ(mark_all_toast(12, true), "12 tasks done");
}

TEST(TasksRewrite, TaskStillThereComparesTextAndState) {
  const std::string text = "top\n- [ ] buy milk\n- [x] done";
  analysis::Task drawn{"buy milk", 1, false};
  EXPECT_TRUE(task_still_there(text, 1, drawn));
  EXPECT_FALSE(task_still_there("inserted\n" + text, 1, drawn));
  EXPECT_FALSE(task_still_there("top\n- [x] buy milk", 1, drawn));
  EXPECT_FALSE(task_still_there(text, 9, drawn));
}

}  // namespace
