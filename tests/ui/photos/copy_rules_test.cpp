// The rules of the picture copies that need no display: the order in which copies are made, the
// names of the small copies from the picture file's identity, their seal, their folder and their size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testenv.hpp"
#include "ui/ground/copy_cache.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/ground/lane.hpp"

namespace {

using namespace ui::ground;
using namespace ui::photos;
namespace fs = std::filesystem;

constexpr const char* kId = "0b5c2a3e-4f6d-4a1b-9c8d-7e6f5a4b3c2d";

using ui::ground::Lane;
using ui::ground::LaneQueue;
using ui::ground::LaneSpec;
using ui::ground::Turn;

// The order of a lane of picture copies.
LaneQueue copy_queue() { return LaneQueue(Turn::Latest); }

std::vector<std::string> drain(LaneQueue& queue) {
  std::vector<std::string> order;
  while (auto next = queue.pop()) order.push_back(next->first);
  return order;
}

TEST(CopyQueue, MostPressingNeedFirstThenTheLatestAsked) {
  LaneQueue queue = copy_queue();
  // A wall scrolled through: its tiles were asked page after page, then the viewer opened.
  queue.push("page1-a", rank_of(Need::Shown), {});
  queue.push("page1-b", rank_of(Need::Shown), {});
  queue.push("near", rank_of(Need::Near), {});
  queue.push("stored", rank_of(Need::Stored), {});
  queue.push("page2-a", rank_of(Need::Shown), {});
  queue.push("viewer", rank_of(Need::Now), {});
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"viewer", "page2-a", "page1-b", "page1-a", "stored", "near"}));
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_FALSE(queue.pop());
}

TEST(CopyQueue, AskingAgainKeepsOneJobRaisedAndLatest) {
  LaneQueue queue = copy_queue();
  std::vector<std::string> ran;
  EXPECT_TRUE(queue.push("a", rank_of(Need::Near), [&] { ran.push_back("first a"); }));
  EXPECT_TRUE(queue.push("b", rank_of(Need::Shown), [&] { ran.push_back("b"); }));
  EXPECT_TRUE(queue.push("c", rank_of(Need::Shown), [&] { ran.push_back("c"); }));
  // "a" is on screen now: it goes ahead of the tiles asked before it, with its first job.
  EXPECT_FALSE(queue.push("a", rank_of(Need::Shown), [&] { ran.push_back("second a"); }));
  // A lesser need (the tile scrolled just out of view) neither lowers a waiting job nor moves it
  // ahead of the tiles asked after it.
  EXPECT_TRUE(queue.raise("b", rank_of(Need::Near)));
  EXPECT_FALSE(queue.raise("gone", rank_of(Need::Now)));
  EXPECT_EQ(queue.size(), 3u);
  while (auto next = queue.pop()) next->second();
  EXPECT_EQ(ran, (std::vector<std::string>{"first a", "c", "b"}));
}

TEST(CopyWorkers, RunEveryJobOnceMostPressingFirst) {
  std::mutex m;
  std::vector<std::string> ran;
  std::latch started(1), release(1), all(3);
  {  // the workers go once every job ran
    Lane workers("copies", LaneSpec{1, true, Turn::Latest, 0});
    EXPECT_EQ(workers.threads(), 1);
    workers.run("busy", rank_of(Need::Now), [&] {
      started.count_down();
      release.wait();
    });
    started.wait();
    // Asked while the one thread is busy: they wait, the most pressing first.
    using Ask = std::pair<const char*, Need>;
    for (auto [key, need] : {Ask{"near", Need::Near}, Ask{"shown", Need::Shown}, Ask{"now", Need::Now}})
      workers.run(key, rank_of(need), [&, key = std::string(key)] {
        std::lock_guard lock(m);
        ran.push_back(key);
        all.count_down();
      });
    // Asked again, more pressing: the same job, now the latest of the most pressing.
    workers.run("shown", rank_of(Need::Now), [&] { ADD_FAILURE() << "asked twice, made twice"; });
    EXPECT_EQ(workers.waiting(), 3u);
    release.count_down();
    all.wait();
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"shown", "now", "near"}));
}

FileIdentity identity(int64_t device, int64_t inode, int64_t size, int64_t s, int64_t ns) {
  return FileIdentity{device, inode, size, s, ns};
}

TEST(SmallCopyName, FollowsEveryPartOfTheFileIdentityAndOnlyUuidIds) {
  const FileIdentity base = identity(2049, 1234, 5000000, 1700000000, 123456789);
  const auto name = small_copy_name(kId, base);
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->starts_with(std::string(kId) + "-")) << *name;
  EXPECT_TRUE(name->ends_with(".thumb")) << *name;
  EXPECT_TRUE(is_small_copy_of(*name, kId));
  EXPECT_EQ(small_copy_name(kId, base), name);  // the same file, the same name after a restart

  // A file written anew differs in at least one of these: each gives another name.
  std::set<std::string> names{*name};
  for (const FileIdentity& other :
       {identity(2050, 1234, 5000000, 1700000000, 123456789), identity(2049, 1235, 5000000, 1700000000, 123456789),
        identity(2049, 1234, 5000001, 1700000000, 123456789), identity(2049, 1234, 5000000, 1700000001, 123456789),
        identity(2049, 1234, 5000000, 1700000000, 123456790)})
    EXPECT_TRUE(names.insert(*small_copy_name(kId, other)).second);
  // Another picture's file, even of the same identity, never shares a name.
  EXPECT_NE(small_copy_name("1b5c2a3e-4f6d-4a1b-9c8d-7e6f5a4b3c2d", base), name);

  for (const char* bad : {"../../etc/passwd", "", "0b5c2a3e-4f6d-4a1b-9c8d", "a/b"})
    EXPECT_FALSE(small_copy_name(bad, base)) << bad;
  for (const std::string& other : {std::string(kId) + ".png", std::string(kId) + "-0123456789abcdef.thumb.tmp",
                                   std::string(kId) + "-0123456789ABCDEF.thumb", std::string("x") + *name})
    EXPECT_FALSE(is_small_copy_of(other, kId)) << other;
}

TEST(SmallCopyName, FileIdentitySeesAFileWrittenAnewInItsPlace) {
  testenv::TempDir dir;
  const fs::path file = dir / "picture.png";
  EXPECT_FALSE(file_identity(file));
  EXPECT_FALSE(file_identity(dir.path()));  // a folder is no picture file
  testenv::write_file(file, "first");
  const auto first = file_identity(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(file_identity(file), first);
  // Written under another name and renamed over it, as the store writes pictures.
  testenv::write_file(dir / "next.tmp", "first");
  fs::rename(dir / "next.tmp", file);
  const auto second = file_identity(file);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_NE(small_copy_name(kId, *second), small_copy_name(kId, *first));
}

TEST(SmallCopyFolder, OtherCopiesOfThePictureGoAndTheRestStays) {
  testenv::TempDir dir;
  const std::string keep = *small_copy_name(kId, identity(1, 2, 3, 4, 5));
  const std::string older = *small_copy_name(kId, identity(1, 9, 3, 4, 5));
  const std::string other = *small_copy_name("1b5c2a3e-4f6d-4a1b-9c8d-7e6f5a4b3c2d", identity(1, 2, 3, 4, 5));
  for (const std::string& n : {keep, older, other, std::string("notes.txt")}) testenv::write_file(dir / n, "x");
  EXPECT_EQ(remove_other_copies(dir.path(), kId, keep), 1u);
  EXPECT_TRUE(fs::exists(dir / keep));
  EXPECT_FALSE(fs::exists(dir / older));
  EXPECT_TRUE(fs::exists(dir / other));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  EXPECT_EQ(remove_other_copies(dir / "missing", kId, keep), 0u);
}

TEST(SmallCopyFolder, IsInTheUsersCacheFolder) {
  testenv::TempDir dir;
  const fs::path home = dir / "home";
  testenv::ScopedEnv h("HOME", home.string());
  {
    testenv::ScopedEnv x("XDG_CACHE_HOME", (dir / "cache").string());
    EXPECT_EQ(copies_folder(), dir / "cache" / "moravel" / "thumbnails");
  }
  for (std::optional<std::string> unusable :
       {std::optional<std::string>(), std::optional<std::string>("relative/cache")}) {
    testenv::ScopedEnv x("XDG_CACHE_HOME", unusable);
    EXPECT_EQ(copies_folder(), home / ".cache" / "moravel" / "thumbnails");
  }
}

// A kept copy reads back only whole: cut short, written over in part, or with no seal, it is
// none, and so is a file that is no regular file of a copy's size.
TEST(SmallCopySeal, AKeptCopyReadsBackOnlyWhole) {
  const std::string encoded = std::string("\xFF\xD8\xFF\xE0") + std::string(3000, 'j') + "\xFF\xD9";
  const std::string kept = sealed_copy(encoded);
  EXPECT_EQ(unsealed_copy(kept), std::optional<std::string_view>(encoded));

  std::string zeros = kept;
  std::fill(zeros.begin() + 1000, zeros.begin() + 1400, '\0');
  std::string flipped = kept;
  flipped[10] ^= 1;
  const struct {
    const char* name;
    std::string bytes;
  } damaged[] = {
      {"cut to half", kept.substr(0, kept.size() / 2)},
      {"cut by one byte", kept.substr(0, kept.size() - 1)},
      {"zeros written into it", zeros},
      {"one bit flipped", flipped},
      {"no seal", encoded},
      {"empty", ""},
  };
  for (const auto& d : damaged) EXPECT_FALSE(unsealed_copy(d.bytes)) << d.name;

  testenv::TempDir dir;
  testenv::write_file(dir / "copy", kept);
  EXPECT_EQ(read_kept_copy(dir / "copy"), std::optional<std::string>(kept));
  fs::create_symlink(dir / "copy", dir / "link");
  EXPECT_FALSE(read_kept_copy(dir / "link"));
  { std::ofstream sparse(dir / "sparse", std::ios::binary); }
  fs::resize_file(dir / "sparse", 1LL << 30);
  EXPECT_FALSE(read_kept_copy(dir / "sparse"));
  EXPECT_FALSE(read_kept_copy(dir.path()));
  EXPECT_FALSE(read_kept_copy(dir / "missing"));
}

TEST(SmallCopySize, ShorterSideBroughtTo256AndTheLongerAtMost1024) {
  const struct {
    int w, h, out_w, out_h;
  } cases[] = {
      {4000, 3000, 341, 256},                            // a photo
      {3000, 4000, 256, 341},                            // upright
      {1920, 1080, 455, 256}, {10000, 1000, 1024, 102},  // a panorama: the longer side caps it
      {300, 200, 300, 200},                              // small already: never enlarged
      {256, 256, 256, 256},   {0, 0, 1, 1},              // no size: one pixel
      {50000, 1, 1024, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(small_copy_size(c.w, c.h), (std::pair<int, int>{c.out_w, c.out_h})) << c.w << "x" << c.h;
}

}  // namespace
