#pragma once
// The hashtag menu of the body editor: opened 300 ms after a trigger insertion when the word at
// the cursor is a hashtag being typed, refreshed while it stays open; Up and Down choose, Enter
// and Tab complete, Escape, a move of the caret or the loss of focus closes.
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "ui/notes/tags.hpp"

class QKeyEvent;
class QListWidget;
class QPlainTextEdit;
class QTimer;

namespace ui::notes {

class TagCompleter : public QObject {
 public:
  TagCompleter(QPlainTextEdit& editor, std::shared_ptr<const std::vector<notes::tags::TagCount>> known_tags);
  // Called by the editor before it handles a key: true when the open menu took the key.
  bool key_before(QKeyEvent* event);
  // Called after the editor handled a key that may have inserted or removed text.
  void key_after(QKeyEvent* event);
  // Called after a paste or other insertion of that text.
  void inserted(const QString& text);
  // Asks for completions at the cursor now and shows or hides the menu.
  void update_now();
  // Completes with the chosen item; false when the menu is closed.
  bool accept();
  void close();
  bool is_open() const;
  QListWidget* popup() const;
  const std::vector<notes::tags::CompletionItem>& items() const { return items_; }

 private:
  // The caret moved: when no edit moved it (a click), the menu closes and a pending one is
  // dropped, as for the keys that move the caret.
  void caret_moved();

  QPlainTextEdit& editor_;
  notes::tags::TagCompletionProvider provider_;
  QTimer* wait_ = nullptr;
  QPointer<QListWidget> popup_;
  std::vector<notes::tags::CompletionItem> items_;  // offsets in line_
  std::string line_;                         // the caret's line when the menu was filled
  int line_position_ = 0;                    // where that line starts in the document
  int revision_ = -1;                        // the document's revision when the menu was last scheduled or filled
};

}  // namespace ui::notes
