#pragma once
// Long text given to the body editor's document in slices between events, so that the window
// answers while a long note opens, a long text is pasted or another writer's long rewrite comes
// in. The document takes the first slice at once and the rest at its place later, a few slices
// a turn of the event loop; keys and clicks meanwhile work on the part already there. Until the
// last slice is in, whole() is the text the document will hold then: what saves, merges and
// comparisons read, so none of them ever takes a document that is still filling for the note.
#include <QObject>
#include <QTextCursor>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace ui::notes {

class BodyFill : public QObject {
 public:
  // Texts at least twice this long go in in slices, the first of about kFirstBytes (the lines in
  // view and more), the next ones of about this, then of the size that takes a turn's share.
  static constexpr std::size_t kSliceBytes = 64 * 1024;
  static constexpr std::size_t kFirstBytes = 16 * 1024;

  // `quietly` runs a write of the program, not the person, so that its owner marks no edit: each
  // slice goes in through it, and `edited` is called once a paste's first slice is in and
  // whole() holds it. `ended` runs once the last slice is in.
  using Quietly = std::function<void(const std::function<void()>&)>;
  BodyFill(QPlainTextEdit& editor, Quietly quietly, std::function<void()> edited, std::function<void()> ended);
  // The fill of an editor's document; null when it has none.
  static BodyFill* of(const QPlainTextEdit& editor);

  // Whether slices are still to come.
  bool running() const { return !pieces_.empty(); }
  // Whether a slice still to come would join an undo step (a paste, a program edit).
  bool undoable() const;
  // Whether a text can go in in slices: long enough and held exactly by the document (see
  // kept_exactly).
  static bool sliceable(std::string_view text);
  // Where the slice of `text` that starts at `from` ends: before the first line feed at least
  // `size` bytes on, else at the text's end. A slice never ends inside a line, so a line the
  // person is typing in is never cut by what comes after it.
  static std::size_t slice_end(std::string_view text, std::size_t from, std::size_t size);

  // Replaces the document's text with `text` (editor form, sliceable). Undo is off until the
  // last slice is in: the text is a new one, and no undo may take back one of its slices.
  void load(std::shared_ptr<const std::string> text);
  // Puts `text` (sliceable) where `at` stands, its selection replaced, as the person's edit: one
  // undo step unless another edit falls between two slices. When the caret stood at `at` it
  // follows the text's end, in view; text typed meanwhile at the text's end stays after it.
  void paste(QTextCursor at, std::shared_ptr<const std::string> text);
  // A program edit just made in one undo step put only the first part of some texts in: each
  // `Rest` is the part [from, end) of `text`, to go in after `at` (the end of what went in),
  // joined to that undo step. `whole` is the document's text once they are in (a rest may be a
  // part of it).
  struct Rest {
    QTextCursor at;
    std::shared_ptr<const std::string> text;
    std::size_t from = 0;
    std::size_t end = std::string::npos;
  };
  void later(std::vector<Rest> rests, std::shared_ptr<const std::string> whole);
  // The caret goes to the document's end (Ctrl+End) while slices are to come: the rest that goes
  // in at that end is the note's end, so what is typed there stays after it, and a caret at the
  // document's end goes along with each slice, in view.
  void follow_end();
  // Puts every slice still to come in now.
  void finish();
  // Forgets the slices still to come: the document's text is replaced.
  void drop();

  // The document's text as editor_utf8() gives it, once every slice is in: made at most once
  // per edit of the person's, shared otherwise.
  std::shared_ptr<const std::string> whole();
  // A number that moves whenever whole() changes, never the same for two texts it gave or for a
  // text it gives and one the document held when no slice was to come.
  uint64_t whole_generation() const;
  // Whether whole() gives its text without making it: no slice is to come, or the document did
  // not change since it was made.
  bool whole_made() const;
  // Whether whole() holds a zero-width space (U+200B).
  bool whole_has_zero_width() const;

 private:
  struct Piece {
    QTextCursor at;  // where the next slice goes
    std::shared_ptr<const std::string> text;
    std::size_t from = 0;        // bytes of `text` already in
    std::size_t end = 0;         // where the part of `text` to put in ends
    std::size_t zero_width = 0;  // zero-width spaces in the part still to come
    enum class Kind { Load, Paste, Edit } kind = Kind::Load;
    uint64_t after = 0;   // the document's generation after its last slice
    bool to_end = false;  // a caret at the document's end goes along with its slices
  };
  void start();
  // Puts the next slice of the first piece in, about `size` bytes.
  void next_slice(std::size_t size);
  // Slices for about a turn's share of time, then back to the event loop.
  void turn();
  void end();
  uint64_t generation() const;
  QPlainTextEdit& editor_;
  Quietly quietly_;
  std::function<void()> edited_, ended_;
  std::vector<Piece> pieces_;
  QTimer timer_;
  // The slice size that takes about a turn's share of time, learnt from the slices before.
  std::size_t slice_bytes_ = kSliceBytes;
  // whole_ is the text once every slice is in, for the document's text of generation
  // whole_checked_; whole_since_ is the generation it was made for (whole_generation()).
  std::shared_ptr<const std::string> whole_;
  uint64_t whole_checked_ = 0, whole_since_ = 0;
  bool undo_was_on_ = true;
  bool undo_off_ = false;
};

}  // namespace ui::notes
