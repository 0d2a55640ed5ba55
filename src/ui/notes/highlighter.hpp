#pragma once
// The body editor's one highlighter: hashtags in 0xf08a6c weight 500, picture reference lines in
// black. Both are line-local, so each changed line is recoloured by itself as the user types.
// Only the lines that can hold a decoration, or held one, are recoloured: a long text put in
// whole (a note opened, another writer's rewrite) costs a scan of its characters, not a pass of
// the highlighter over every line.
#include <QSyntaxHighlighter>

namespace ui {

class BodyHighlighter : public QSyntaxHighlighter {
 public:
  explicit BodyHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  // Recolours, after a change of the characters [position, position + added), the lines it
  // touched that hold a decoration or held one, and the first and last lines it touched.
  void on_change(int position, int added);
  bool recolouring_ = false;
};

}  // namespace ui
