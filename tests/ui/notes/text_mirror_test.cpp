// The body editor's text mirror: through typing, pastes, undo, redo, whole replacements and
// highlighting, it holds what the document holds, and tells edits from format changes; what a
// reader holds never changes under it, and what it says changed since an earlier text is so.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "support/qt_app.hpp"
#include "ui/notes/body_editor.hpp"

namespace {

// Colours every "#" of a line, so each key on such a line changes formats too.
class Hashes : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override {
    QTextCharFormat f;
    f.setForeground(Qt::red);
    for (qsizetype i = text.indexOf('#'); i >= 0; i = text.indexOf('#', i + 1)) setFormat(int(i), 3, f);
  }
};

std::string raw_utf8(const QPlainTextEdit& edit) {
  QString raw = edit.document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return raw.toStdString();
}

TEST(TextMirror, FollowsEveryEditAndOnlyEdits) {
  qt();
  QPlainTextEdit edit;
  auto* mirror = new ui::notes::TextMirror(*edit.document());
  new Hashes(edit.document());
  edit.show();
  struct Step {
    const char* name;
    std::function<void()> act;
    bool edits;
  };
  auto at = [&](int from, int to) {
    QTextCursor c(edit.document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    return c;
  };
  const Step steps[] = {
      {"whole text", [&] { edit.setPlainText("un #tag ici\ndeux\u00a0mots\ntrois"); }, true},
      {"typed at the end",
       [&] {
         edit.moveCursor(QTextCursor::End);
         QTest::keyClicks(&edit, "ab #c");
       },
       true},
      {"typed in a hashtag line",
       [&] {
         edit.setTextCursor(at(4, 4));
         QTest::keyClicks(&edit, "x");
       },
       true},
      {"line break typed", [&] { QTest::keyClick(&edit, Qt::Key_Return); }, true},
      {"same-length replacement", [&] { at(0, 2).insertText("UN"); }, true},
      {"same text over itself", [&] { at(0, 2).insertText("UN"); }, false},
      {"rehighlight",
       [&] {
         for (auto* h : edit.document()->findChildren<QSyntaxHighlighter*>()) h->rehighlight();
       },
       false},
      {"selection removed", [&] { at(3, 12).removeSelectedText(); }, true},
      {"pasted lines", [&] { edit.insertPlainText("p1\np2\n#p3"); }, true},
      {"undo", [&] { edit.undo(); }, true},
      {"redo", [&] { edit.redo(); }, true},
      {"emptied", [&] { edit.clear(); }, true},
      {"set again", [&] { edit.setPlainText(QString("ligne\n").repeated(500)); }, true},
      {"middle edit", [&] { at(1200, 1210).insertText("é\u2029#z"); }, true},
      {"zero-width spaces typed", [&] { at(20, 20).insertText("\u200B\n\u200B"); }, true},
      {"one of them removed", [&] { at(20, 21).removeSelectedText(); }, true},
      {"long paste of many lines", [&] { at(6, 6).insertText(QString("é ligne ’\n").repeated(3000)); }, true},
      {"typed inside the paste", [&] { at(15000, 15000).insertText("x€"); }, true},
      {"removed across the paste", [&] { at(100, 20000).removeSelectedText(); }, true},
      {"emoji then text after it",
       [&] {
         at(50, 50).insertText(QString::fromUtf8("😀"));
         at(60, 62).insertText("zz");
       },
       true},
      {"typed at the end of a long text",
       [&] {
         edit.moveCursor(QTextCursor::End);
         QTest::keyClicks(&edit, "fin");
       },
       true},
      {"emoji and a lone surrogate",
       [&] { at(3, 3).insertText(QString::fromUtf8("😀 ’") + QChar(0xD800) + "x" + QChar(0xDC00)); }, true},
      {"typed after a lone surrogate", [&] { at(1, 1).insertText("k"); }, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    mirror->take_changed();
    const uint64_t before = mirror->generation();
    s.act();
    EXPECT_EQ(*mirror->utf8(), raw_utf8(edit));
    EXPECT_EQ(mirror->zero_width_spaces(), edit.document()->toRawText().count(QChar(0x200B)));
    EXPECT_EQ(*ui::notes::editor_utf8_shared(edit), raw_utf8(edit));
    EXPECT_EQ(mirror->take_changed(), s.edits);
    EXPECT_EQ(mirror->generation() != before, s.edits);
  }
}

TEST(TextMirror, EditedInPlaceItMatchesAFreshReadAndKnowsWhatChangedSinceAnEarlierText) {
  qt();
  QPlainTextEdit edit;
  auto* mirror = new ui::notes::TextMirror(*edit.document());
  edit.setPlainText(QString::fromUtf8("ligne é [ ] ’😀\n").repeated(700));
  std::mt19937 rng(38);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n)(rng); };
  const QString pieces[] = {
      "x", "\n", "[", "é", QString::fromUtf8("😀"), "ab\ncd\n", "- [ ] tâche\n", QString("mot ").repeated(3000)};
  // Earlier texts by generation: a copy of their bytes and, for some, the mirror's text held as a
  // reader holds it.
  struct Earlier {
    std::string bytes;
    std::shared_ptr<const std::string> held;
  };
  std::map<uint64_t, Earlier> earlier;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const std::shared_ptr<const std::string> now = mirror->utf8();
    Earlier e{*now, pick(3) == 0 ? now : nullptr};
    earlier.insert_or_assign(mirror->generation(), std::move(e));
    // An edit whose ends fall between the halves of no pair.
    const QString raw = edit.document()->toRawText();
    auto whole = [&](int at) {
      at = std::min(at, static_cast<int>(raw.size()));
      return at < raw.size() && raw[at].isLowSurrogate() ? at - 1 : at;
    };
    const int from = whole(pick(static_cast<int>(raw.size())));
    QTextCursor c(edit.document());
    c.setPosition(from);
    if (pick(2) == 0) c.setPosition(whole(from + pick(pick(3) == 0 ? 3000 : 4)), QTextCursor::KeepAnchor);
    if (pick(3) == 0)
      c.removeSelectedText();
    else
      c.insertText(pieces[pick(pick(8) == 0 ? 7 : 6)]);  // the long piece now and then

    const std::string fresh = raw_utf8(edit);
    const std::shared_ptr<const std::string> after = mirror->utf8();
    ASSERT_TRUE(*after == fresh) << "the mirror differs from a fresh read";
    EXPECT_EQ(mirror->line_feeds(), static_cast<std::size_t>(std::count(fresh.begin(), fresh.end(), '\n')));
    EXPECT_EQ(mirror->brackets(), static_cast<std::size_t>(std::count(fresh.begin(), fresh.end(), '[')));
    for (auto& [generation, text] : earlier) {
      if (text.held) ASSERT_TRUE(*text.held == text.bytes) << "a text held by a reader changed under it";
      const auto changed = mirror->changed_since(generation);
      if (!changed) continue;
      ASSERT_EQ(changed->before, text.bytes.size());
      ASSERT_LE(changed->head + changed->tail, std::min(text.bytes.size(), fresh.size()));
      EXPECT_EQ(fresh.compare(0, changed->head, text.bytes, 0, changed->head), 0);
      EXPECT_EQ(fresh.compare(fresh.size() - changed->tail, changed->tail, text.bytes,
                              text.bytes.size() - changed->tail, changed->tail),
                0);
    }
    // The latest texts are asked about; a few held ones stay longer.
    while (earlier.size() > 40) earlier.erase(earlier.begin());
  }
  // It remembers the last few hundred edits: the latest texts are still known.
  EXPECT_TRUE(mirror->changed_since(earlier.rbegin()->first));
}

}  // namespace

// Places found from the mirror's marks, both ways, are those of the text itself, across marks and
// characters of one to four bytes, also after edits; a byte inside a character has no place.
TEST(TextMirror, BytesAndUnitsAreFoundBothWaysFromItsMarks) {
  qt();
  QPlainTextEdit edit;
  auto* mirror = new ui::notes::TextMirror(*edit.document());
  std::string line;
  for (int i = 0; i < 3000; ++i) line += i % 7 == 0 ? "é" : i % 11 == 0 ? "€" : i % 13 == 0 ? "😀" : "a";
  edit.setPlainText(QString::fromStdString(line + "\n" + line));
  QTextCursor c(edit.document());
  c.setPosition(4000);
  c.insertText(QString::fromUtf8("ü😀\nb"));
  const std::string text = *mirror->utf8();
  ASSERT_EQ(text, raw_utf8(edit));
  for (std::size_t byte = 0; byte <= text.size(); ++byte) {
    const bool inside = byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80;
    const auto unit = mirror->unit_of(byte);
    if (inside) {
      EXPECT_FALSE(unit) << byte;
      continue;
    }
    ASSERT_TRUE(unit) << byte;
    EXPECT_EQ(*unit, QString::fromUtf8(text.data(), static_cast<qsizetype>(byte)).size()) << byte;
    EXPECT_EQ(mirror->byte_of(*unit), byte);
  }
  EXPECT_FALSE(mirror->unit_of(text.size() + 1));
}
