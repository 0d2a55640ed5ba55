// Hashtag completion: what the menu offers for the word typed at the cursor, and which
// insertions may open it.
#include <gtest/gtest.h>

#include <memory>

#include "ui/notes/tags.hpp"

namespace {

using ui::notes::tags::CompletionItem;
using ui::notes::tags::TagCompletionProvider;

// Keeps the items' order, so comparing the result with a list checks ranking and count as well as
// the names.
std::vector<std::string> labels(const std::vector<CompletionItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.label);
  return out;
}

TEST(TagCompletion, OffersKnownTagsStartingWithThePrefix) {
  // The store's order: count descending, then byte order.
  auto known = std::make_shared<std::vector<ui::notes::tags::TagCount>>(
      std::vector<ui::notes::tags::TagCount>{{"perso", 9}, {"projet", 5}, {"projets", 2}, {"été", 1}});
  TagCompletionProvider provider(known);
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"#pro", {"#projet", "#projets"}},
      {"#PRO", {"#projet", "#projets"}},  // compared lower-cased
      {"#projet", {"#projets"}},          // an exact match is not offered
      {"note #p", {"#perso", "#projet", "#projets"}},
      {"#", {"#perso", "#projet", "#projets", "#été"}},
      {"#ÉT", {"#été"}},    // full Unicode lower-casing
      {"a#pro", {}},        // "#" right after a letter
      {"#pro jet", {}},     // a space since the "#"
      {"#pro\nsuite", {}},  // a "#" on an earlier line never counts
      {"voir #zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    // The cursor is a byte offset at the end of the text: "#ÉT" gives 4, since "É" takes two bytes
    // in UTF-8.
    EXPECT_EQ(labels(provider.completions(text, text.size())), c.want);
  }
}

TEST(TagCompletion, ItemReplacesFromTheHashToTheCursor) {
  auto known =
      std::make_shared<std::vector<ui::notes::tags::TagCount>>(std::vector<ui::notes::tags::TagCount>{{"projet", 5}});
  TagCompletionProvider provider(known);
  const std::string text = "ligne #travail\nvoir #pro et la suite";
  // Byte 24, right after "#pro", whose "#" is at 20. The text goes on after the cursor, and the
  // earlier "#travail" must not be taken as the start.
  const std::size_t cursor = text.find(" et");
  auto items = provider.completions(text, cursor);
  // Stops the test here on an empty list, before items[0] is read.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "#projet");
  EXPECT_EQ(items[0].detail, "#projet");
  EXPECT_EQ(items[0].label_detail, "5");
  EXPECT_EQ(items[0].kind, 14);
  EXPECT_EQ(items[0].start, text.find("#pro"));
  EXPECT_EQ(items[0].end, cursor);
  // The inserted text ends with a space that the label lacks.
  EXPECT_EQ(items[0].new_text, "#projet ");
}

TEST(TagCompletion, StopsAfterTwelve) {
  auto known = std::make_shared<std::vector<ui::notes::tags::TagCount>>();
  // Counts fall from 40 to 1 while names rise from tag100 to tag139, which keeps the store's
  // order. Starting at 100 gives each name three digits, so byte order agrees with number order.
  for (int i = 0; i < 40; ++i) known->push_back({"tag" + std::to_string(100 + i), 40u - i});
  TagCompletionProvider provider(known);
  // With the cursor just after a lone "#", the prefix is empty and all 40 tags match, so only the
  // limit shortens the list.
  auto items = provider.completions("#", 1);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items.front().label, "#tag100");
  // The twelfth tag is 100 + 11: the cut keeps the head of the list, the highest counts.
  EXPECT_EQ(items.back().label, "#tag111");
  EXPECT_EQ(TagCompletionProvider::delay(), std::chrono::milliseconds(300));
}

TEST(TagCompletion, Triggers) {
  // An empty insertion counts as a trigger, and so does a longer one such as "ab#". "é" is two
  // bytes, so a test of single ASCII bytes would refuse it.
  for (const char* yes : {"", "a", "#", "é", "7", "-", "/", "_", "ab#"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(TagCompletionProvider::is_completion_trigger(yes));
  }
  // "a b" begins and ends with accepted characters, so looking at only its first or last one would
  // let it through.
  for (const char* no : {" ", ".", ",", "\n", "a b", "!"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(TagCompletionProvider::is_completion_trigger(no));
  }
}

}  // namespace
