#include "ui/notes/highlighter.hpp"

#include <QColor>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include <algorithm>

#include "ui/notes/banners.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::notes {

namespace {

// The state of a line the highlighter decorated; any other line has -1.
constexpr int kDecorated = 1;

// Whether a line may hold a decoration: a hashtag or a picture reference.
bool may_decorate(QStringView line) { return line.contains(u'#') || line.contains(u"](moravel:"); }

// A longer line (a minified file, a log pasted whole) is not decorated: each recolouring has Qt
// lay the line out again, which a plain editor does not, and for a line of megabytes that costs
// seconds a key.
constexpr qsizetype kLongestDecorated = 64 * 1024;

}  // namespace

BodyHighlighter::BodyHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  setObjectName("decorations-corps");
  // The highlighter's own following of the document recolours every line a change touches, and
  // recolouring a line has Qt lay it out again (seconds on a line of megabytes); on_change
  // recolours only those that need it. QSyntaxHighlighter offers no public way to stop it
  // following, so its connection is cut by its private slot's name. Should a Qt release rename
  // that slot, nothing is cut: both then recolour (right colours, more work), and the test of
  // the lines a key recolours fails.
  disconnect(document, SIGNAL(contentsChange(int, int, int)), this, SLOT(_q_reformatBlocks(int, int, int)));
  connect(document, &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { on_change(position, added); });
  // The text already there; this also stands for the highlighter's own pass over it, which
  // then finds nothing left to do.
  later_.setSingleShot(true);
  later_.setInterval(0);
  connect(&later_, &QTimer::timeout, this, [this] { next_slice(); });
  on_change(0, document->characterCount());
}

// Lines recoloured at once at each end of a change, and at each slice after.
constexpr int kLinesNow = 400;
constexpr int kLinesPerSlice = 4000;

int BodyHighlighter::recolour(QTextBlock block, const QTextBlock& last, int most) {
  QTextDocument* doc = document();
  const TextMirror* mirror = TextMirror::of(doc);
  // The mirror's text is the document's, read before this (it follows each change first).
  const QStringView text = mirror ? QStringView(mirror->raw()) : QStringView();
  const bool from_text = mirror && text.size() == doc->characterCount() - 1;
  recolouring_ = true;
  int at = block.position();
  for (int n = 0; block.isValid(); block = block.next(), ++n) {
    if (n == most) {
      recolouring_ = false;
      return block.position();
    }
    const int length = block.length();
    // A line neither decorated before nor able to hold a decoration keeps its (no) colours: a
    // recolouring would have Qt lay it out again, which for a line of megabytes costs seconds.
    bool recolour = block.userState() == kDecorated;
    if (!recolour && length - 1 <= kLongestDecorated)
      recolour = from_text ? may_decorate(text.mid(at, length - 1)) : may_decorate(block.text());
    if (recolour) rehighlightBlock(block);
    if (block == last) break;
    at += length;
  }
  recolouring_ = false;
  return -1;
}

void BodyHighlighter::on_change(int position, int added) {
  // The highlighter's own changes of formats come back here.
  if (recolouring_) return;
  QTextDocument* doc = document();
  if (!doc) return;
  const QTextBlock first = doc->findBlock(position);
  if (!first.isValid()) return;
  QTextBlock last = doc->findBlock(position + added);
  if (!last.isValid()) last = doc->lastBlock();
  if (last.blockNumber() - first.blockNumber() < 2 * kLinesNow + kLinesPerSlice) {
    recolour(first, last, -1);
    return;
  }
  // The lines around each end (where the caret and the view stand) now, the middle later.
  const QTextBlock middle_first = doc->findBlockByNumber(first.blockNumber() + kLinesNow);
  const QTextBlock middle_last = doc->findBlockByNumber(last.blockNumber() - kLinesNow);
  recolour(first, middle_first.previous(), -1);
  recolour(middle_last.next(), last, -1);
  if (later_from_.isNull() || later_from_.document() != doc) {
    later_from_ = QTextCursor(doc);
    later_to_ = QTextCursor(doc);
    later_from_.setPosition(middle_first.position());
    later_to_.setPosition(middle_last.position());
  } else {
    later_from_.setPosition(std::min(later_from_.position(), middle_first.position()));
    later_to_.setPosition(std::max(later_to_.position(), middle_last.position()));
  }
  later_.start();
}

void BodyHighlighter::next_slice() {
  QTextDocument* doc = document();
  if (!doc || later_from_.isNull() || later_from_.document() != doc) return;
  const QTextBlock first = doc->findBlock(later_from_.position());
  const QTextBlock last = doc->findBlock(later_to_.position());
  if (!first.isValid() || !last.isValid() || last.blockNumber() < first.blockNumber()) {
    later_from_ = later_to_ = QTextCursor();
    return;
  }
  const int next = recolour(first, last, kLinesPerSlice);
  if (next < 0) {
    later_from_ = later_to_ = QTextCursor();
    return;
  }
  later_from_.setPosition(next);
  later_.start();
}

void BodyHighlighter::highlightBlock(const QString& text) {
  setCurrentBlockState(-1);
  if (text.isEmpty() || text.size() > kLongestDecorated || !may_decorate(text)) return;
  const std::string line = text.toStdString();
  // The decorations' bytes become UTF-16 places walking on from the last one, not from the start
  // of the line for each.
  std::size_t byte = 0, unit = 0;
  auto unit_of = [&](std::size_t at) {
    if (at < byte) byte = unit = 0;
    unit += notes::inlines::utf16_of_byte(std::string_view(line).substr(byte), at - byte);
    byte = at;
    return static_cast<int>(unit);
  };
  for (const auto& d : notes::decorations(line)) {
    QTextCharFormat format;
    format.setForeground(QColor::fromRgb(d.color));
    if (d.weight) format.setFontWeight(d.weight);
    const int from = unit_of(d.start);
    const int to = unit_of(d.end);
    setFormat(from, to - from, format);
    setCurrentBlockState(kDecorated);
  }
}

}  // namespace ui::notes
