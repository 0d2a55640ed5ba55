#include "ui/notes/body_editor.hpp"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QStringEncoder>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cstring>
#include <iterator>

#include "base/text.hpp"
#include "ui/notes/body_fill.hpp"
#include "ui/ground/session.hpp"
#include "ui/notes/editing.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/notes/line_edits.hpp"
#include "ui/notes/logic.hpp"
#include "ui/notes/tag_popup.hpp"
#include "ui/ground/theme.hpp"
#include <QKeyEvent>

namespace ui::notes {

namespace {

// Whether a UTF-16 text holds a surrogate that is not half of a pair.
bool lone_surrogate(QStringView text) {
  const char16_t* p = text.utf16();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (!QChar::isSurrogate(p[i])) continue;
    if (QChar::isHighSurrogate(p[i]) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

std::string utf8_of_raw(QStringView raw) {
  if (lone_surrogate(raw)) {
    // QString's own conversion, which writes such a surrogate its own way.
    QString copy = raw.toString();
    copy.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return copy.toStdString();
  }
  // toPlainText() would turn non-breaking spaces into plain ones; the raw text keeps them and
  // only its block separators need turning into line feeds. Encoded straight into the string
  // and the separators (E2 80 A9) squeezed in place: no second copy of a long text is made.
  QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
  std::string out;
  out.resize_and_overwrite(static_cast<std::size_t>(encoder.requiredSpace(raw.size())), [&](char* data, std::size_t) {
    char* end = encoder.appendToBuffer(data, raw);
    char* put = data;
    for (char* at = data; at < end;) {
      void* found = std::memchr(at, '\xE2', static_cast<std::size_t>(end - at));
      char* stop = found ? static_cast<char*>(found) : end;
      if (put != at) std::memmove(put, at, static_cast<std::size_t>(stop - at));
      put += stop - at;
      at = stop;
      if (at == end) break;
      if (end - at >= 3 && at[1] == '\x80' && at[2] == '\xA9') {
        *put++ = '\n';
        at += 3;
      } else {
        *put++ = *at++;
      }
    }
    return static_cast<std::size_t>(put - data);
  });
  return out;
}

}  // namespace

TextMirror::TextMirror(QTextDocument& document) : QObject(&document), document_(document) {
  setObjectName("miroir-texte");
  raw_ = document_.toRawText();
  zero_width_ = raw_.count(QChar(0x200B));
  connect(&document_, &QTextDocument::contentsChange, this,
          [this](int position, int removed, int added) { on_change(position, removed, added); });
}

TextMirror* TextMirror::of(const QTextDocument* document) {
  if (!document) return nullptr;
  for (QObject* child : document->children())
    if (auto* mirror = dynamic_cast<TextMirror*>(child)) return mirror;
  return nullptr;
}

void TextMirror::on_change(int position, int removed, int added) {
  // The raw text holds every character but the document's last block separator.
  const qsizetype now = document_.characterCount() - 1;
  const bool fits = position >= 0 && removed >= 0 && added >= 0 && position + qsizetype{removed} <= raw_.size() &&
                    raw_.size() - removed + added == now;
  if (!fits) {
    // A change reported in another measure (the whole document replaced, or reported while
    // another was under way): the text is read again whole and counted as changed.
    raw_ = document_.toRawText();
    zero_width_ = raw_.count(QChar(0x200B));
    forget_utf8();
    ++generation_;
    changed_ = true;
    return;
  }
  QString span;
  if (added > 0) {
    QTextCursor c(&document_);
    c.setPosition(position);
    c.setPosition(position + added, QTextCursor::KeepAnchor);
    span = c.selectedText();
  }
  if (removed == added && QStringView(raw_).mid(position, removed) == span) return;  // formats only
  if (!splice_utf8(position, removed, span)) forget_utf8();
  zero_width_ += span.count(QChar(0x200B)) - QStringView(raw_).mid(position, removed).count(QChar(0x200B));
  // Text only added (a long text coming in a slice at a time) grows the copy in place.
  if (removed == 0) {
    if (static_cast<qsizetype>(units_room_) > raw_.capacity()) raw_.reserve(static_cast<qsizetype>(units_room_));
    raw_.insert(position, span);
  } else {
    raw_.replace(position, removed, span);
  }
  ++generation_;
  changed_ = true;
}

namespace {

// Units between two marks of a mirror's UTF-8 text.
constexpr qsizetype kMarkEvery = 4096;
// Edits a mirror remembers in bytes for changed_since().
constexpr std::size_t kEditsKept = 256;

std::size_t count_of(char c, std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// The bytes of a piece of raw text in utf8_of_raw's form (a block separator is one line feed);
// none when it holds a lone surrogate, which QString writes its own way. `mark`, when given,
// gets a mark about every kMarkEvery units, offset by `from`.
template <class Mark>
std::optional<std::size_t> utf8_bytes(QStringView text, std::vector<Mark>* marks = nullptr, Mark from = {}) {
  const char16_t* p = text.utf16();
  const qsizetype n = text.size();
  std::size_t bytes = 0;
  qsizetype next_mark = kMarkEvery;
  for (qsizetype i = 0; i < n; ++i) {
    if (marks && i >= next_mark) {
      marks->push_back({from.unit + i, from.byte + bytes});
      next_mark = i + kMarkEvery;
    }
    const char16_t u = p[i];
    if (u < 0x80)
      bytes += 1;
    else if (u < 0x800)
      bytes += 2;
    else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
      bytes += 4;
      ++i;
    } else if (QChar::isSurrogate(u))
      return std::nullopt;
    else
      bytes += u == QChar::ParagraphSeparator ? 1 : 3;
  }
  return bytes;
}

}  // namespace

std::optional<std::size_t> TextMirror::byte_of(qsizetype unit) const {
  if (marks_.empty() || unit < 0 || unit > raw_.size()) return std::nullopt;
  // Never between the halves of a pair.
  if (unit > 0 && unit < raw_.size() && QChar::isLowSurrogate(raw_[unit].unicode())) return std::nullopt;
  auto after =
      std::upper_bound(marks_.begin(), marks_.end(), unit, [](qsizetype u, const Mark& m) { return u < m.unit; });
  const Mark& m = *std::prev(after);
  auto bytes = utf8_bytes<Mark>(QStringView(raw_).mid(m.unit, unit - m.unit));
  if (!bytes) return std::nullopt;
  return m.byte + *bytes;
}

std::optional<qsizetype> TextMirror::unit_of(std::size_t byte) const {
  if (marks_.empty() || !utf8_ || byte > utf8_->size()) return std::nullopt;
  const std::string& text = *utf8_;
  if (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) return std::nullopt;
  auto after =
      std::upper_bound(marks_.begin(), marks_.end(), byte, [](std::size_t b, const Mark& m) { return b < m.byte; });
  const Mark& m = *std::prev(after);
  qsizetype unit = m.unit;
  // Each character is one unit, one of four bytes (past the basic plane) a pair of two.
  for (std::size_t at = m.byte; at < byte; ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if ((c & 0xC0) != 0x80) unit += c >= 0xF0 ? 2 : 1;
  }
  return unit;
}

TextPlaces::TextPlaces(const QTextDocument* document, std::function<std::string_view()> text)
    : mirror_(TextMirror::of(document)), text_(std::move(text)) {}

TextPlaces::~TextPlaces() = default;

const notes::inlines::OffsetIndex& TextPlaces::index() {
  if (!index_) index_ = std::make_unique<notes::inlines::OffsetIndex>(text_());
  return *index_;
}

std::size_t TextPlaces::byte_of(int unit) {
  if (mirror_)
    if (auto byte = mirror_->byte_of(unit)) return *byte;
  return index().to_byte(static_cast<std::size_t>(unit));
}

int TextPlaces::unit_of(std::size_t byte) {
  if (mirror_)
    if (auto unit = mirror_->unit_of(byte)) return static_cast<int>(*unit);
  return static_cast<int>(index().to_utf16(byte));
}

bool TextMirror::splice_utf8(qsizetype position, qsizetype removed, const QString& span) {
  if (!utf8_ || marks_.empty()) return false;
  // A span that starts or ends with half of a pair could pair with the text around it.
  if (!span.isEmpty() &&
      (QChar::isLowSurrogate(span.front().unicode()) || QChar::isHighSurrogate(span.back().unicode())))
    return false;
  const auto from = byte_of(position), to = byte_of(position + removed);
  if (!from || !to || *to > utf8_->size()) return false;
  std::vector<Mark> span_marks;
  const auto span_bytes = utf8_bytes<Mark>(span, &span_marks, Mark{position, *from});
  if (!span_bytes) return false;
  const std::string added = utf8_of_raw(span);
  if (added.size() != *span_bytes) return false;
  const std::string_view gone = std::string_view(*utf8_).substr(*from, *to - *from);
  line_feeds_ += count_of('\n', added) - count_of('\n', gone);
  brackets_ += count_of('[', added) - count_of('[', gone);
  if (utf8_.use_count() == 1) {
    // No reader holds the text; one on another thread finished reading before it let go.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (bytes_room_ > utf8_->capacity()) utf8_->reserve(bytes_room_);
    utf8_->replace(*from, *to - *from, added);
  } else {
    const std::string& old = *utf8_;
    auto text = std::make_shared<std::string>();
    text->reserve(std::max(old.size() - (*to - *from) + added.size(), bytes_room_));
    text->append(old, 0, *from);
    text->append(added);
    text->append(old, *to, std::string::npos);
    utf8_ = std::move(text);
  }
  edits_.push_back({generation_ + 1, *from, *to - *from, added.size()});
  if (edits_.size() > kEditsKept) {
    edits_from_ = edits_.front().generation;
    edits_.pop_front();
  }
  // Marks before the edit stay, those inside the removed span go, those after it move.
  const qsizetype unit_shift = span.size() - removed;
  const auto byte_shift = static_cast<std::ptrdiff_t>(added.size()) - static_cast<std::ptrdiff_t>(*to - *from);
  std::vector<Mark> marks;
  marks.reserve(marks_.size() + span_marks.size());
  std::size_t k = 0;
  for (; k < marks_.size() && marks_[k].unit <= position; ++k) marks.push_back(marks_[k]);
  marks.insert(marks.end(), span_marks.begin(), span_marks.end());
  for (; k < marks_.size(); ++k)
    if (marks_[k].unit >= position + removed)
      marks.push_back({marks_[k].unit + unit_shift,
                       static_cast<std::size_t>(static_cast<std::ptrdiff_t>(marks_[k].byte) + byte_shift)});
  marks_ = std::move(marks);
  return true;
}

void TextMirror::forget_utf8() {
  utf8_.reset();
  marks_.clear();
  edits_.clear();
  edits_from_ = std::numeric_limits<uint64_t>::max();
}

std::optional<TextMirror::Changed> TextMirror::changed_since(uint64_t since) const {
  if (!utf8_ || since > generation_) return std::nullopt;
  const std::size_t now = utf8_->size();
  if (since == generation_) return Changed{now, 0, now};
  if (since < edits_from_) return std::nullopt;
  const auto first =
      std::upper_bound(edits_.begin(), edits_.end(), since, [](uint64_t g, const Edit& e) { return g < e.generation; });
  std::size_t before = now;
  for (auto e = first; e != edits_.end(); ++e) before = before - e->added + e->removed;
  // Each edit keeps the bytes before it and those after what it removed.
  Changed c{before, before, before};
  std::size_t size = before;
  for (auto e = first; e != edits_.end(); ++e) {
    c.head = std::min(c.head, e->at);
    c.tail = std::min(c.tail, size - e->at - e->removed);
    size = size - e->removed + e->added;
  }
  c.tail = std::min(c.tail, std::min(before, now) - c.head);
  return c;
}

void TextMirror::expect_more(std::size_t more) {
  if (more == 0) {
    units_room_ = bytes_room_ = 0;
    return;
  }
  // With room for what is typed meanwhile.
  more += more / 32 + 64 * 1024;
  units_room_ = static_cast<std::size_t>(raw_.size()) + more;
  bytes_room_ = (utf8_ ? utf8_->size() : static_cast<std::size_t>(raw_.size())) + more;
}

std::shared_ptr<const std::string> TextMirror::utf8() {
  if (!utf8_) {
    utf8_ = std::make_shared<std::string>(utf8_of_raw(raw_));
    line_feeds_ = count_of('\n', *utf8_);
    brackets_ = count_of('[', *utf8_);
    edits_from_ = generation_;
    // A text with a lone surrogate gets no marks: each edit makes it whole again.
    marks_.clear();
    std::vector<Mark> marks{{0, 0}};
    if (auto bytes = utf8_bytes<Mark>(raw_, &marks); bytes && *bytes == utf8_->size()) marks_ = std::move(marks);
  }
  return utf8_;
}

void TextMirror::adopt_utf8(std::shared_ptr<const std::string> text) {
  if (!text) return;
  // A text made already follows every edit: it is this one (the caller vouches for its bytes).
  if (utf8_ && !marks_.empty()) return;
  // Its size checks it against the raw text cheaply.
  std::vector<Mark> marks{{0, 0}};
  if (auto bytes = utf8_bytes<Mark>(raw_, &marks); !bytes || *bytes != text->size()) return;
  const bool made_here = !utf8_;
  // A copy of its own, which is cheaper than a conversion: the mirror edits its text in place
  // while no reader holds it, and the caller's text may be held elsewhere.
  utf8_ = std::make_shared<std::string>(*text);
  line_feeds_ = count_of('\n', *utf8_);
  brackets_ = count_of('[', *utf8_);
  if (made_here) edits_from_ = generation_;
  marks_ = std::move(marks);
}

std::string editor_utf8(const QPlainTextEdit& editor) { return *editor_utf8_shared(editor); }

WholeText whole_text_state(const QPlainTextEdit& editor) {
  if (const BodyFill* fill = BodyFill::of(editor))
    return {fill->whole_generation(), fill->whole_has_zero_width(), fill->whole_made()};
  const TextMirror* mirror = TextMirror::of(editor.document());
  if (!mirror) return {0, true};
  return {mirror->generation(), mirror->zero_width_spaces() > 0};
}

std::shared_ptr<const std::string> whole_text(const QPlainTextEdit& editor) {
  if (BodyFill* fill = BodyFill::of(editor); fill && fill->running()) return fill->whole();
  return editor_utf8_shared(editor);
}

void load_text(QPlainTextEdit& editor, std::string editor_form) {
  BodyFill* fill = BodyFill::of(editor);
  if (fill && BodyFill::sliceable(editor_form))
    return fill->load(std::make_shared<const std::string>(std::move(editor_form)));
  if (fill) fill->drop();
  editor.setPlainText(QString::fromStdString(editor_form));
}

std::shared_ptr<const std::string> editor_utf8_shared(const QPlainTextEdit& editor) {
  if (TextMirror* mirror = TextMirror::of(editor.document())) return mirror->utf8();
  const QString raw = editor.document()->toRawText();
  return std::make_shared<const std::string>(utf8_of_raw(raw));
}

std::string plain_text_round_trip(std::string_view text) {
  QTextDocument doc;
  doc.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  QString raw = doc.toRawText();
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return raw.toStdString();
}

bool kept_exactly(std::string_view text) {
  return text::valid_utf8(text) && text.find('\r') == std::string_view::npos &&
         text.find("\u2029") == std::string_view::npos && text.find("\uFDD0") == std::string_view::npos &&
         text.find("\uFDD1") == std::string_view::npos;
}

namespace {

// The plain-text layout with every line kBodyLineHeight px high, the text centred in it: the
// spacer lines under inline pictures are counted for that height. Qt's own plain-text layout
// stacks lines at the font's spacing and ignores a block's line height, so the lines it laid
// out are moved here, before anyone reads a block's bounds (painting, the cursor, hit tests
// and the scroll bar all ask for them first).
class FixedLineLayout : public QPlainTextDocumentLayout {
 public:
  using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

  QRectF blockBoundingRect(const QTextBlock& block) const override {
    QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (!block.isVisible() || !block.layout()) return r;
    constexpr qreal line_height = look::kBodyLineHeight;
    QTextLayout* layout = block.layout();
    const int lines = layout->lineCount();
    auto place = [&](int i) {
      QTextLine line = layout->lineAt(i);
      const qreal y = i * line_height + (line_height - line.height()) / 2;
      if (line.y() == y) return false;
      line.setPosition(QPointF(line.x(), y));
      return true;
    };
    // Qt lays a block out again whole, each line below the one before: when its first and last
    // lines stand where they go, all of them do. A line of megabytes wraps into a hundred
    // thousand lines, and this is asked many times a key.
    if (lines > 0 && (place(0) | place(lines - 1)))
      for (int i = 1; i + 1 < lines; ++i) place(i);
    const qreal margin = block.next().isValid() ? 0 : document()->documentMargin();
    r.setHeight(std::max(1, lines) * line_height + margin);
    return r;
  }
};

}  // namespace

BodyEditor::BodyEditor(ground::Session& session, notes::EditingState& editing, QWidget* parent)
    : QPlainTextEdit(parent), session_(session), editing_(editing) {
  setObjectName("corps");
  auto* doc = new QTextDocument(this);
  doc->setDocumentLayout(new FixedLineLayout(doc));
  setDocument(doc);
  // Made before anything else listens to the document's changes (the highlighter's reformatting
  // then reaches it after the edit that caused it).
  new TextMirror(*doc);
  QFont f = font();
  f.setFamilies(ground::theme::font_families());
  f.setPixelSize(look::kBodyFontPx);
  setFont(f);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setStyleSheet("QPlainTextEdit#corps { background: transparent; border: none; color: #c7c7cc; }");
  document()->setDocumentMargin(0);
  completer_ = new TagCompleter(*this, session.mirror.known_tags());
  fill_ = new BodyFill(
      *this, [this](const std::function<void()>& write) { editing_.write_quietly(write); },
      [this] { editing_.on_body_changed(); }, [this] { fill_ended(); });
}

void BodyEditor::fill_ended() {
  if (std::exchange(normalize_after_fill_, false)) editing_.normalize_image_refs();
  // What was typed while the text came in is read now that it is whole.
  editing_.fill_ended();
  session_.notify();
}

void BodyEditor::keyPressEvent(QKeyEvent* event) {
  if (fill_->running()) {
    // The end of a note still coming in is followed as it comes; a selection of the whole or up
    // to its end, and undo across a slice, need every slice in.
    const bool whole = event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::SelectEndOfDocument);
    const bool undo = event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
    if (event->matches(QKeySequence::MoveToEndOfDocument))
      fill_->follow_end();
    else if (whole || (undo && fill_->undoable()))
      fill_->finish();
  }
  if (completer_->key_before(event)) return;
  QPlainTextEdit::keyPressEvent(event);
  completer_->key_after(event);
}

void BodyEditor::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  completer_->close();
}

std::string BodyEditor::utf8_text() const { return editor_utf8(*this); }

std::size_t BodyEditor::cursor_byte() const {
  const auto text = editor_utf8_shared(*this);
  return notes::inlines::byte_of_utf16(*text, static_cast<std::size_t>(textCursor().position()));
}

void BodyEditor::set_cursor_byte(std::size_t byte) {
  const auto text = editor_utf8_shared(*this);
  QTextCursor c(document());
  c.setPosition(static_cast<int>(notes::inlines::utf16_of_byte(*text, byte)));
  setTextCursor(c);
}

void BodyEditor::set_text_quietly(const std::string& editor_form) {
  editing_.write_quietly([&] { load_text(*this, editor_form); });
}

int BodyEditor::line_height() const { return look::kBodyLineHeight; }

bool BodyEditor::canInsertFromMimeData(const QMimeData* source) const {
  // The context menu asks this of the clipboard to enable Paste: another program's clipboard is
  // answered from what the worker last saw it offer, never by asking its owner now.
  if (source == QGuiApplication::clipboard()->mimeData() && ground::ClipboardGate::other_owner(QClipboard::Clipboard))
    return session_.clipboard_gate().can_paste_anything();
  return QPlainTextEdit::canInsertFromMimeData(source) || source->hasImage() || source->hasUrls();
}

void BodyEditor::insertFromMimeData(const QMimeData* source) {
  // Only a paste reads the clipboard; a drop brings its own data and stays a text insertion.
  // Another program's clipboard (Ctrl+V) or selection (middle click) is read by the editing road on a
  // worker, never through `source`: Qt reads it on this thread and its text control crashes on
  // what an empty one gives.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (source == clipboard->mimeData() && editing_.paste_from_other_program(false)) return;
  if (clipboard->supportsSelection() && source == clipboard->mimeData(QClipboard::Selection) &&
      editing_.paste_from_other_program(true))
    return;
  if (source == clipboard->mimeData() && editing_.paste_image()) return;
  // A long text goes in in slices, the window answering meanwhile.
  if (source->hasText()) {
    std::string text = source->text().toStdString();
    if (BodyFill::sliceable(text)) {
      fill_->paste(textCursor(), std::make_shared<const std::string>(std::move(text)));
      completer_->close();
      return;
    }
  }
  QPlainTextEdit::insertFromMimeData(source);
  completer_->inserted(source->text());
}

QPlainTextEdit* make_body_editor(ground::Session& session, notes::EditingState& editing) {
  return new BodyEditor(session, editing);
}

void edit_body(QPlainTextEdit& editor, std::string_view stored_body,
               const std::function<std::size_t(std::string_view id)>& spacers) {
  // The document holds its whole text before it is compared.
  BodyFill* fill = BodyFill::of(editor);
  if (fill) fill->finish();
  const std::string text = editor_utf8(editor);
  // Compared with what the editor makes of the stored body: it holds no carriage return, no
  // paragraph separator and no frame mark (each a line break there) and no ill-formed UTF-8.
  const bool exact = kept_exactly(stored_body);
  const std::string round_trip = exact ? std::string() : plain_text_round_trip(stored_body);
  const std::string_view stored = exact ? stored_body : std::string_view(round_trip);
  auto replacements = notes::edits::body_replacements(text, stored, spacers);
  if (replacements.empty()) return;
  // A long text put in goes in in slices: its first one now, with the other replacements, the
  // rest after, joined to the same undo step. Each is a part of the stored form, which the
  // document holds exactly, and spacer lines: only its length decides.
  auto sliced = [](const std::string& put) { return put.size() >= 2 * BodyFill::kSliceBytes; };
  std::vector<std::optional<BodyFill::Rest>> rests(replacements.size());
  std::shared_ptr<const std::string> whole;
  if (fill && std::any_of(replacements.begin(), replacements.end(),
                          [&](const notes::edits::Replacement& r) { return sliced(r.text); })) {
    if (replacements.size() == 1) {
      // The whole text is made around the one long text put in, in its place, and the rest is
      // read from it: a long text is held once.
      notes::edits::Replacement& r = replacements.front();
      const std::size_t put_size = r.text.size();
      std::string made = std::move(r.text);
      made.insert(0, std::string_view(text).substr(0, r.from));
      made.append(std::string_view(text).substr(r.to));
      whole = std::make_shared<const std::string>(std::move(made));
      const std::string_view put = std::string_view(*whole).substr(r.from, put_size);
      const std::size_t cut = BodyFill::slice_end(put, 0, BodyFill::kFirstBytes);
      r.text = std::string(put.substr(0, cut));
      rests[0] = BodyFill::Rest{QTextCursor(), whole, r.from + cut, r.from + put_size};
    } else {
      whole = std::make_shared<const std::string>(notes::edits::apply(text, replacements));
      for (std::size_t i = 0; i < replacements.size(); ++i) {
        std::string& put = replacements[i].text;
        if (!sliced(put)) continue;
        const std::size_t cut = BodyFill::slice_end(put, 0, BodyFill::kFirstBytes);
        auto rest = std::make_shared<std::string>(std::move(put));
        put = rest->substr(0, cut);
        rests[i] = BodyFill::Rest{QTextCursor(), std::move(rest), cut};
      }
    }
  }
  TextPlaces places(editor.document(), [&] { return std::string_view(text); });
  // Where the caret, the selection's other end and the top of the view stand, as byte offsets.
  const QTextCursor caret = editor.textCursor();
  const std::size_t position = places.byte_of(caret.position());
  const std::size_t anchor = places.byte_of(caret.anchor());
  QScrollBar* bar = editor.verticalScrollBar();
  const QTextBlock top = editor.document()->findBlockByLineNumber(bar->value());
  const int lines_into_top = top.isValid() ? bar->value() - top.firstLineNumber() : 0;
  const std::size_t top_byte = top.isValid() ? places.byte_of(top.position()) : 0;
  const int horizontal = editor.horizontalScrollBar()->value();

  // Most of a long text taken away (another writer shortened the note to a few lines): the
  // document gets the short text whole, which costs a small part of Qt's removal of each of the
  // long text's lines. Its undo history goes with the long text.
  constexpr std::size_t kLongGone = 1 << 20, kShortLeft = 64 * 1024;
  const notes::edits::Replacement& first = replacements.front();
  if (replacements.size() == 1 && !whole && first.to - first.from >= kLongGone &&
      text.size() - (first.to - first.from) + first.text.size() <= kShortLeft) {
    editor.setPlainText(QString::fromStdString(notes::edits::apply(text, replacements)));
  } else {
    // A cursor of its own, so the editor's caret is only carried along by the document; from the
    // last replacement to the first, so the earlier offsets still hold.
    QTextCursor c(editor.document());
    c.beginEditBlock();
    for (std::size_t i = replacements.size(); i-- > 0;) {
      const notes::edits::Replacement& r = replacements[i];
      // The replacements after it changed the text only after it: its places still hold.
      c.setPosition(places.unit_of(r.from));
      c.setPosition(places.unit_of(r.to), QTextCursor::KeepAnchor);
      c.insertText(QString::fromStdString(r.text));
      // Where its rest goes: moved along by the replacements before it, made after.
      if (rests[i]) rests[i]->at = c;
    }
    c.endEditBlock();
  }

  // The document moves a caret standing where text went in to after that text; lines added
  // after the caret's line leave it where it was. The view keeps its first line in sight.
  std::string after;
  TextPlaces now_places(editor.document(), [&] { return std::string_view(after = editor_utf8(editor)); });
  auto pos = [&](std::size_t byte) { return now_places.unit_of(notes::edits::carry(byte, replacements)); };
  const int want_position = pos(position), want_anchor = pos(anchor);
  const QTextCursor now = editor.textCursor();
  if (now.position() != want_position || now.anchor() != want_anchor) {
    QTextCursor moved(editor.document());
    moved.setPosition(want_anchor);
    moved.setPosition(want_position, QTextCursor::KeepAnchor);
    editor.setTextCursor(moved);
  }
  if (top.isValid()) {
    const QTextBlock new_top = editor.document()->findBlock(pos(top_byte));
    if (new_top.isValid()) bar->setValue(new_top.firstLineNumber() + lines_into_top);
  }
  editor.horizontalScrollBar()->setValue(horizontal);
  if (whole) {
    std::vector<BodyFill::Rest> later;
    for (auto& rest : rests)
      if (rest) later.push_back(std::move(*rest));
    fill->later(std::move(later), std::move(whole));
  }
}

}  // namespace ui::notes
