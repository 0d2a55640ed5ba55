#pragma once
// The body editor: a plain-text editor holding the open note's body in editor form (spacer
// lines under picture references). Its text is read and written as UTF-8 with byte offsets, the
// form the rest of the program speaks; a paste of a picture goes to the editing road first.
#include <QPlainTextEdit>
#include <QTextBlock>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::inline ground {
class Session;
}
namespace ui::notes {
class EditingState;
}

namespace ui::notes::inlines {
class OffsetIndex;
}

namespace ui::notes {

class BodyFill;
class TagCompleter;

// The text of an editor's document, kept beside it so a keystroke costs no pass over the whole
// text: the raw text is patched at every change the document reports, and so is its UTF-8 form
// once made, in place while no reader holds it. A change of formats alone (highlighting) is told
// apart from an edit and leaves both. Made by the body editor for its own document.
class TextMirror : public QObject {
 public:
  explicit TextMirror(QTextDocument& document);
  // The mirror of a document, when it has one.
  static TextMirror* of(const QTextDocument* document);
  // Moves at every change of the text, never at a change of formats alone.
  uint64_t generation() const { return generation_; }
  // Whether the text changed since the last call.
  bool take_changed() { return std::exchange(changed_, false); }
  // The text as editor_utf8() gives it.
  std::shared_ptr<const std::string> utf8();
  // Takes a copy of `text` for utf8() when it is that text (one made beside the document and now
  // whole in it, see BodyFill), so that it is not converted again; else nothing.
  void adopt_utf8(std::shared_ptr<const std::string> text);
  // The document's raw text (block separators as U+2029), without its last separator.
  const QString& raw() const { return raw_; }
  // How many zero-width spaces (U+200B, the spacer lines' content) the text holds.
  qsizetype zero_width_spaces() const { return zero_width_; }
  // Where utf8() changed since generation `since`: its first `head` and last `tail` bytes are
  // those of the text then, which was `before` bytes long. None when the mirror no longer knows
  // (the text was read whole again since, or too many edits ago). Bounds, not the least ones: an
  // edit undone by the next still counts.
  struct Changed {
    std::size_t head = 0, tail = 0, before = 0;
  };
  std::optional<Changed> changed_since(uint64_t since) const;
  // How many line feeds and opening brackets utf8() holds; kept with it, counted when made.
  std::size_t line_feeds() const { return line_feeds_; }
  std::size_t brackets() const { return brackets_; }
  // The byte of utf8() where UTF-16 unit `unit` of the raw text stands, found from the nearest
  // mark; none before utf8() was made, or inside a character.
  std::optional<std::size_t> byte_of(qsizetype unit) const;
  // The other way round: the UTF-16 unit of the raw text where byte `byte` of utf8() stands; none
  // before utf8() was made, or inside a character.
  std::optional<qsizetype> unit_of(std::size_t byte) const;
  // A long text comes in in slices, `more` units (and at most as many bytes) in all: the copies
  // make room for it at once, so that its slices do not move them again and again. 0 when it is in.
  void expect_more(std::size_t more);

 private:
  // A UTF-16 offset of the raw text and the byte offset in utf8() where it stands.
  struct Mark {
    qsizetype unit;
    std::size_t byte;
  };
  void on_change(int position, int removed, int added);
  // Splices the UTF-8 text for `removed` units at `position` replaced by `span` (raw_ not yet
  // changed); false when it cannot (no UTF-8 text yet, a surrogate pair cut, a lone surrogate),
  // and the text is then made whole again when asked for.
  bool splice_utf8(qsizetype position, qsizetype removed, const QString& span);
  QTextDocument& document_;
  QString raw_;
  qsizetype zero_width_ = 0;
  uint64_t generation_ = 1;
  bool changed_ = false;
  // Kept in step with raw_ once made: each edit splices its bytes in, in place when no reader
  // holds the text (else into a copy, so what a reader holds never changes under it).
  // `marks_` (about every few thousand units, ascending) find an edit's bytes without a pass
  // over the text before it.
  std::shared_ptr<std::string> utf8_;
  std::vector<Mark> marks_;
  std::size_t line_feeds_ = 0, brackets_ = 0;
  // The sizes the copies make room for while a long text comes in (see expect_more).
  std::size_t units_room_ = 0, bytes_room_ = 0;
  // The edits spliced into utf8_, in bytes, the latest last; every edit after generation
  // `edits_from_` is among them.
  struct Edit {
    uint64_t generation;
    std::size_t at, removed, added;
  };
  std::deque<Edit> edits_;
  uint64_t edits_from_ = 0;
  void forget_utf8();
};

// Places in a document's text, either way between its UTF-16 units and the bytes of its UTF-8
// form (editor_utf8): found from the document's mirror, whose marks follow each edit; else from
// an index over `text` (the UTF-8 form), asked for only then: over a long text it costs much.
class TextPlaces {
 public:
  TextPlaces(const QTextDocument* document, std::function<std::string_view()> text);
  ~TextPlaces();
  TextPlaces(const TextPlaces&) = delete;
  TextPlaces& operator=(const TextPlaces&) = delete;
  std::size_t byte_of(int unit);
  int unit_of(std::size_t byte);

 private:
  const notes::inlines::OffsetIndex& index();
  const TextMirror* mirror_;
  std::function<std::string_view()> text_;
  std::unique_ptr<notes::inlines::OffsetIndex> index_;
};

class BodyEditor : public QPlainTextEdit {
 public:
  BodyEditor(ground::Session& session, notes::EditingState& editing, QWidget* parent = nullptr);

  // The whole text as UTF-8: block breaks as line feeds, every other character as typed
  // (non-breaking spaces included).
  std::string utf8_text() const;
  // Byte offset in utf8_text() of the head of the selection (the end that moves).
  std::size_t cursor_byte() const;
  // Places the cursor, with an empty selection, at a byte offset of utf8_text() (clamped, moved
  // back to a character start).
  void set_cursor_byte(std::size_t byte);
  // Replaces the whole text (a long one in slices, see BodyFill); the editing road ignores its
  // change events meanwhile, so nothing is marked as edited.
  void set_text_quietly(const std::string& editor_form);
  // Height in px of one line: every line of the body is 25 px high.
  int line_height() const;
  // Layout queries for the overlays: the first block laid out in the viewport, and a block's
  // bounds in viewport coordinates.
  QTextBlock first_visible_block() const { return firstVisibleBlock(); }
  QRectF block_rect(const QTextBlock& block) const { return blockBoundingGeometry(block).translated(contentOffset()); }

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  // A paste of the clipboard first offers it to the editing road's picture paste; when that does not
  // take it (no picture), the ordinary plain-text paste runs.
  void insertFromMimeData(const QMimeData* source) override;
  // The hashtag menu sees every key first while it is open, and every insertion after it. A key
  // that reaches the whole text (select all, the end of the text, undo of a paste still coming
  // in) first puts in what is still to come.
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 public:
  TagCompleter* completer() const { return completer_; }
  BodyFill& fill() const { return *fill_; }
  // The spacer lines are rebuilt once the text is whole.
  void normalize_after_fill() { normalize_after_fill_ = true; }

 private:
  void fill_ended();
  ground::Session& session_;
  notes::EditingState& editing_;
  TagCompleter* completer_ = nullptr;
  BodyFill* fill_ = nullptr;
  bool normalize_after_fill_ = false;
};

// utf8_text() of any plain-text editor.
std::string editor_utf8(const QPlainTextEdit& editor);
// The same, shared: no copy when the editor's text has a mirror and has not changed.
std::shared_ptr<const std::string> editor_utf8_shared(const QPlainTextEdit& editor);
// The editor's text as editor_utf8_shared gives it once the slices still to come are in (see
// BodyFill): the note's text as the editor shows it, whole, while it fills. The number moves
// whenever that text changes; `zero_width` says whether it holds a zero-width space (U+200B).
struct WholeText {
  uint64_t generation = 0;
  bool zero_width = false;
  // Whether whole_text() gives it without making it: false while slices are to come and the
  // document changed since it was last made.
  bool made = true;
};
WholeText whole_text_state(const QPlainTextEdit& editor);
std::shared_ptr<const std::string> whole_text(const QPlainTextEdit& editor);
// Gives the editor a new whole text (editor form) without an undo step: a long one in slices, the
// first at once; the rest of a fill under way is dropped. The caller raises its `loading` flag.
void load_text(QPlainTextEdit& editor, std::string editor_form);
// What a plain-text editor gives back, as utf8_text(), after it was given this text: a carriage
// return or a CR LF pair becomes one line break, as do U+2029 and Qt's frame marks, and bytes
// that are not UTF-8 become U+FFFD.
std::string plain_text_round_trip(std::string_view text);
// Whether a plain-text editor gives back exactly this text (plain_text_round_trip would leave it
// as it is): valid UTF-8 with no carriage return, paragraph separator or frame mark.
bool kept_exactly(std::string_view text);

// The body editor of the editing road, made once by the window as it makes its inputs.
QPlainTextEdit* make_body_editor(ground::Session& session, notes::EditingState& editing);

// Changes the editor's text into the editor form of a stored body in place, only where the
// stored form changes, as one undo step: the caret, the selection and the first line in view
// stay with the text around them (notes::edits::carry), moved only by what was inserted or removed
// before them. Change signals are raised as for any edit; the caller decides whether they count
// as the user's.
void edit_body(QPlainTextEdit& editor, std::string_view stored_body,
               const std::function<std::size_t(std::string_view id)>& spacers);

}  // namespace ui::notes
