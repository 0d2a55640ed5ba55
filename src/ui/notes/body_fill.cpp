#include "ui/notes/body_fill.hpp"

#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::notes {

namespace {

using Steady = std::chrono::steady_clock;

// How long one turn of the event loop puts slices in, and how long one slice should take.
constexpr auto kTurn = std::chrono::milliseconds(12);
constexpr double kSliceNanoseconds = 6e6;
constexpr std::size_t kLeastSlice = 16 * 1024, kMostSlice = 256 * 1024;

std::size_t zero_widths(std::string_view text) {
  constexpr std::string_view zw = "\u200B";
  std::size_t n = 0;
  for (std::size_t at = text.find(zw); at != std::string_view::npos; at = text.find(zw, at + zw.size())) ++n;
  return n;
}

QString q_of(const std::string& text, std::size_t from, std::size_t to) {
  return QString::fromUtf8(text.data() + from, static_cast<qsizetype>(to - from));
}

}  // namespace

BodyFill::BodyFill(QPlainTextEdit& editor, Quietly quietly, std::function<void()> edited, std::function<void()> ended)
    : QObject(&editor),
      editor_(editor),
      quietly_(std::move(quietly)),
      edited_(std::move(edited)),
      ended_(std::move(ended)) {
  setObjectName("remplissage-corps");
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, [this] { turn(); });
}

BodyFill* BodyFill::of(const QPlainTextEdit& editor) {
  for (QObject* child : editor.children())
    if (auto* fill = dynamic_cast<BodyFill*>(child)) return fill;
  return nullptr;
}

bool BodyFill::undoable() const {
  return std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.kind != Piece::Kind::Load; });
}

bool BodyFill::sliceable(std::string_view text) { return text.size() >= 2 * kSliceBytes && kept_exactly(text); }

std::size_t BodyFill::slice_end(std::string_view text, std::size_t from, std::size_t size) {
  if (size >= text.size() - from) return text.size();
  const std::size_t nl = text.find('\n', from + std::max<std::size_t>(size, 1));
  return nl == std::string_view::npos ? text.size() : nl;
}

uint64_t BodyFill::generation() const {
  const TextMirror* mirror = TextMirror::of(editor_.document());
  return mirror ? mirror->generation() : 0;
}

void BodyFill::load(std::shared_ptr<const std::string> text) {
  drop();
  QTextDocument* doc = editor_.document();
  const std::size_t cut = slice_end(*text, 0, kFirstBytes);
  undo_was_on_ = doc->isUndoRedoEnabled();
  if (cut < text->size()) {
    doc->setUndoRedoEnabled(false);
    undo_off_ = true;
  }
  editor_.setPlainText(q_of(*text, 0, cut));
  if (cut == text->size()) return;
  Piece piece;
  piece.at = QTextCursor(doc);
  piece.at.movePosition(QTextCursor::End);
  piece.text = text;
  piece.from = cut;
  piece.end = text->size();
  piece.zero_width = zero_widths(std::string_view(*text).substr(cut));
  piece.kind = Piece::Kind::Load;
  pieces_.push_back(std::move(piece));
  whole_ = std::move(text);
  whole_checked_ = whole_since_ = generation();
  start();
}

void BodyFill::paste(QTextCursor at, std::shared_ptr<const std::string> text) {
  QTextDocument* doc = editor_.document();
  const std::size_t cut = slice_end(*text, 0, kFirstBytes);
  const QTextCursor caret = editor_.textCursor();
  const bool caret_there = caret.position() == at.position() && caret.anchor() == at.anchor();
  // Through a cursor of its own: one that keeps its place on insertion would stay before its
  // own text.
  QTextCursor put(doc);
  put.setPosition(at.anchor());
  put.setPosition(at.position(), QTextCursor::KeepAnchor);
  // Quietly: the edit is told once the rest is known, so what it starts reads the whole text.
  quietly_([&] { put.insertText(q_of(*text, 0, cut)); });
  if (caret_there) {
    editor_.setTextCursor(put);
    editor_.ensureCursorVisible();
  }
  Piece piece;
  piece.at = QTextCursor(doc);
  piece.at.setPosition(put.position());
  // What is typed at the end of the text meanwhile stays after the rest of it.
  piece.at.setKeepPositionOnInsert(true);
  piece.text = std::move(text);
  piece.from = cut;
  piece.end = piece.text->size();
  piece.zero_width = zero_widths(std::string_view(*piece.text).substr(cut));
  piece.kind = Piece::Kind::Paste;
  piece.after = generation();
  if (piece.from < piece.end) {
    pieces_.push_back(std::move(piece));
    start();
  }
  if (edited_) edited_();
}

void BodyFill::later(std::vector<Rest> rests, std::shared_ptr<const std::string> whole) {
  if (rests.empty()) return;
  const bool alone = pieces_.empty();
  const uint64_t now = generation();
  for (Rest& rest : rests) {
    Piece piece;
    piece.at = QTextCursor(editor_.document());
    piece.at.setPosition(rest.at.position());
    piece.at.setKeepPositionOnInsert(true);
    piece.end = std::min(rest.end, rest.text->size());
    piece.zero_width = zero_widths(std::string_view(*rest.text).substr(rest.from, piece.end - rest.from));
    piece.text = std::move(rest.text);
    piece.from = rest.from;
    piece.kind = Piece::Kind::Edit;
    piece.after = now;
    pieces_.push_back(std::move(piece));
  }
  // With other slices still to come the whole text is made again when asked.
  if (alone) {
    whole_ = std::move(whole);
    whole_checked_ = whole_since_ = now;
  }
  start();
}

void BodyFill::start() {
  // The document's copies in the mirror make room for what is to come.
  if (TextMirror* mirror = TextMirror::of(editor_.document())) {
    std::size_t more = 0;
    for (const Piece& p : pieces_) more += p.end - p.from;
    mirror->expect_more(more);
  }
  if (!timer_.isActive()) timer_.start();
}

void BodyFill::turn() {
  const auto until = Steady::now() + kTurn;
  while (running() && Steady::now() < until) next_slice(slice_bytes_);
  if (running())
    timer_.start();
  else
    end();
}

void BodyFill::next_slice(std::size_t size) {
  Piece& piece = pieces_.front();
  const auto started = Steady::now();
  const std::size_t from = piece.from;
  const std::size_t to = slice_end(std::string_view(*piece.text).substr(0, piece.end), from, size);
  const QString slice = q_of(*piece.text, piece.from, to);
  QTextDocument* doc = editor_.document();
  const uint64_t before = generation();
  const bool whole_holds = whole_ && whole_checked_ == before;
  const int at = piece.at.position();
  // The caret's place before the slice (a copy of the cursor would move with the document).
  const int caret_at = editor_.textCursor().position(), anchor_at = editor_.textCursor().anchor();
  // A caret at the place the slice goes or in what was typed just after it, on its line.
  const bool caret_after = caret_at == anchor_at && caret_at >= at && doc->findBlock(caret_at) == doc->findBlock(at);
  QTextCursor put(doc);
  put.setPosition(at);
  quietly_([&] {
    // One undo step with the slices before, unless another edit came between.
    if (piece.kind != Piece::Kind::Load && piece.after == before)
      put.joinPreviousEditBlock();
    else
      put.beginEditBlock();
    put.insertText(slice);
    put.endEditBlock();
  });
  piece.at.setPosition(put.position());
  piece.zero_width -= zero_widths(std::string_view(*piece.text).substr(piece.from, to - piece.from));
  piece.from = to;
  piece.after = generation();
  if (whole_holds) whole_checked_ = piece.after;
  const Piece::Kind kind = piece.kind;
  const bool to_end = piece.to_end;
  const int added = piece.at.position() - at;
  if (piece.from == piece.end) pieces_.erase(pieces_.begin());
  if ((kind == Piece::Kind::Paste || to_end) && caret_after) {
    // A caret at the end of a paste, or at the note's end after Ctrl+End, goes along with the
    // slice (what is typed there stays after it), in view.
    editor_.ensureCursorVisible();
  } else if ((kind == Piece::Kind::Load || to_end) && (caret_at == at || anchor_at == at)) {
    // A caret or a selection that ends where a note still loading stops stays where the person
    // put it.
    auto kept = [&](int place) { return place <= at ? place : place + added; };
    QTextCursor back(doc);
    back.setPosition(kept(anchor_at));
    back.setPosition(kept(caret_at), QTextCursor::KeepAnchor);
    editor_.setTextCursor(back);
  }
  // The next slice's size follows how long this one took.
  const auto took = std::chrono::duration<double, std::nano>(Steady::now() - started).count();
  if (took > 0 && to > from) {
    const double per_byte = took / static_cast<double>(to - from);
    const auto want = static_cast<std::size_t>(kSliceNanoseconds / per_byte);
    slice_bytes_ = std::clamp(std::min(want, 2 * slice_bytes_), kLeastSlice, kMostSlice);
  }
}

void BodyFill::follow_end() {
  const int end = editor_.document()->characterCount() - 1;
  for (Piece& piece : pieces_) {
    if (piece.at.position() != end) continue;
    piece.at.setKeepPositionOnInsert(true);
    piece.to_end = true;
  }
}

void BodyFill::finish() {
  if (!running()) return;
  while (running()) next_slice(std::string::npos);
  timer_.stop();
  end();
}

void BodyFill::drop() {
  if (TextMirror* mirror = TextMirror::of(editor_.document())) mirror->expect_more(0);
  pieces_.clear();
  timer_.stop();
  whole_.reset();
  if (std::exchange(undo_off_, false)) editor_.document()->setUndoRedoEnabled(undo_was_on_);
}

void BodyFill::end() {
  TextMirror* mirror = TextMirror::of(editor_.document());
  if (mirror) mirror->expect_more(0);
  // The whole text is the document's now: it is not made again from the document.
  if (mirror && whole_ && whole_checked_ == generation()) mirror->adopt_utf8(whole_);
  whole_.reset();
  if (std::exchange(undo_off_, false)) editor_.document()->setUndoRedoEnabled(undo_was_on_);
  if (ended_) ended_();
}

std::shared_ptr<const std::string> BodyFill::whole() {
  if (!running()) return editor_utf8_shared(editor_);
  const uint64_t now = generation();
  if (whole_ && whole_checked_ == now) return whole_;
  // The document's text, each piece's rest at its place: found by the mirror, which keeps marks
  // along its text, else by an index made over it.
  std::shared_ptr<const std::string> shown = editor_utf8_shared(editor_);
  TextPlaces text_places(editor_.document(), [&] { return std::string_view(*shown); });
  std::vector<std::pair<std::size_t, const Piece*>> places;
  std::size_t size = shown->size();
  for (const Piece& p : pieces_) {
    places.emplace_back(text_places.byte_of(p.at.position()), &p);
    size += p.end - p.from;
  }
  std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto text = std::make_shared<std::string>();
  text->reserve(size);
  std::size_t done = 0;
  for (const auto& [byte, p] : places) {
    text->append(*shown, done, byte - done);
    text->append(*p->text, p->from, p->end - p->from);
    done = byte;
  }
  text->append(*shown, done, std::string::npos);
  whole_ = std::move(text);
  whole_checked_ = whole_since_ = now;
  return whole_;
}

uint64_t BodyFill::whole_generation() const {
  // Odd while slices are to come, even (the document's own) when none are.
  const uint64_t now = generation();
  if (!running()) return 2 * now;
  return 2 * (whole_ && whole_checked_ == now ? whole_since_ : now) + 1;
}

bool BodyFill::whole_made() const { return !running() || (whole_ && whole_checked_ == generation()); }

bool BodyFill::whole_has_zero_width() const {
  const TextMirror* mirror = TextMirror::of(editor_.document());
  if (mirror && mirror->zero_width_spaces() > 0) return true;
  return std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.zero_width > 0; });
}

}  // namespace ui::notes
