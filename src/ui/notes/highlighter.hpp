#pragma once
// The body editor's one highlighter: hashtags in 0xf08a6c weight 500, picture reference lines in
// black. Both are line-local, so each changed line is recoloured by itself as the user types.
// Only the lines that can hold a decoration, or held one, are recoloured: a long text put in
// whole (a note opened, another writer's rewrite) costs a scan of its characters, not a pass of
// the highlighter over every line.
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTimer>

namespace ui::notes {

class BodyHighlighter : public QSyntaxHighlighter {
 public:
  explicit BodyHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  // Recolours, after a change of the characters [position, position + added), the lines it
  // touched that hold a decoration or held one, and the first and last lines it touched.
  // A change of many lines (a big paste, a note opened) recolours its first and last lines now
  // and the rest in slices between events, so the window answers while they are scanned.
  void on_change(int position, int added);
  // Recolours the lines [first, last] that need it; stops after `most` lines and gives the
  // position of the next one, or -1 when `last` was reached.
  int recolour(QTextBlock first, const QTextBlock& last, int most);
  void next_slice();
  bool recolouring_ = false;
  // The lines still to scan, [later_from_, later_to_]; moved along by the edits made meanwhile.
  QTextCursor later_from_, later_to_;
  QTimer later_;
};

}  // namespace ui::notes
