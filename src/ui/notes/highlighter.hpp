#pragma once
// The body editor's one highlighter: hashtags in 0xf08a6c weight 500, picture reference lines in
// black. Both are line-local, so each changed line is recoloured by itself as the user types.
#include <QSyntaxHighlighter>

namespace ui {

class BodyHighlighter : public QSyntaxHighlighter {
 public:
  explicit BodyHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;
};

}  // namespace ui
