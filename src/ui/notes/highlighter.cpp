#include "ui/notes/highlighter.hpp"

#include <QColor>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include "ui/notes/banners.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"

namespace ui {

namespace {

// The state of a line the highlighter decorated; any other line has -1.
constexpr int kDecorated = 1;

// Whether a line may hold a decoration: a hashtag or a picture reference.
bool may_decorate(QStringView line) { return line.contains(u'#') || line.contains(u"](moravel:"); }

}  // namespace

BodyHighlighter::BodyHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  setObjectName("decorations-corps");
  // The highlighter's own following of the document recolours every line a change touches;
  // on_change recolours only those that need it.
  disconnect(document, SIGNAL(contentsChange(int, int, int)), this, SLOT(_q_reformatBlocks(int, int, int)));
  connect(document, &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { on_change(position, added); });
  // The text already there; this also stands for the highlighter's own pass over it, which
  // then finds nothing left to do.
  on_change(0, document->characterCount());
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
  recolouring_ = true;
  const TextMirror* mirror = TextMirror::of(doc);
  // The mirror's text is the document's, read before this (it follows each change first).
  const QStringView text = mirror ? QStringView(mirror->raw()) : QStringView();
  const bool from_text = mirror && text.size() == doc->characterCount() - 1;
  int at = first.position();
  for (QTextBlock block = first; block.isValid(); block = block.next()) {
    const int length = block.length();
    bool recolour = block == first || block == last || block.userState() == kDecorated;
    if (!recolour) recolour = from_text ? may_decorate(text.mid(at, length - 1)) : may_decorate(block.text());
    if (recolour) rehighlightBlock(block);
    if (block == last) break;
    at += length;
  }
  recolouring_ = false;
}

void BodyHighlighter::highlightBlock(const QString& text) {
  setCurrentBlockState(-1);
  if (text.isEmpty() || !may_decorate(text)) return;
  const std::string line = text.toStdString();
  for (const auto& d : banners::decorations(line)) {
    QTextCharFormat format;
    format.setForeground(QColor::fromRgb(d.color));
    if (d.weight) format.setFontWeight(d.weight);
    const auto from = static_cast<int>(inlines::utf16_of_byte(line, d.start));
    const auto to = static_cast<int>(inlines::utf16_of_byte(line, d.end));
    setFormat(from, to - from, format);
    setCurrentBlockState(kDecorated);
  }
}

}  // namespace ui
