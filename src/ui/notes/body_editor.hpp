#pragma once
// The body editor: a plain-text editor holding the open note's body in editor form (spacer
// lines under picture references). Its text is read and written as UTF-8 with byte offsets, the
// form the rest of the program speaks; a paste of a picture goes to the view first.
#include <QPlainTextEdit>

#include <cstddef>
#include <string>

namespace ui::app {
class Moravel;
}

namespace ui {

class BodyEditor : public QPlainTextEdit {
 public:
  explicit BodyEditor(app::Moravel& view, QWidget* parent = nullptr);

  // The whole text as UTF-8: block breaks as line feeds, every other character as typed
  // (non-breaking spaces included).
  std::string utf8_text() const;
  // Byte offset in utf8_text() of the head of the selection (the end that moves).
  std::size_t cursor_byte() const;
  // Places the cursor, with an empty selection, at a byte offset of utf8_text() (clamped, moved
  // back to a character start).
  void set_cursor_byte(std::size_t byte);
  // Replaces the whole text; the view's `loading` flag is raised meanwhile, so nothing is marked
  // as edited.
  void set_text_quietly(const std::string& editor_form);
  // Height in px of one line: every line of the body is 25 px high.
  int line_height() const;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  // A paste of the clipboard first offers it to the view's picture paste; when that does not
  // take it (no picture), the ordinary plain-text paste runs.
  void insertFromMimeData(const QMimeData* source) override;

 private:
  app::Moravel& view_;
};

// utf8_text() of any plain-text editor.
std::string editor_utf8(const QPlainTextEdit& editor);
// What a plain-text editor gives back, as utf8_text(), after it was given this text: a carriage
// return or a CR LF pair becomes one line break, as do U+2029 and Qt's frame marks, and bytes
// that are not UTF-8 become U+FFFD.
std::string plain_text_round_trip(std::string_view text);

// The body editor of the view, made once by the view's constructor.
QPlainTextEdit* make_body_editor(app::Moravel& view);

}  // namespace ui
