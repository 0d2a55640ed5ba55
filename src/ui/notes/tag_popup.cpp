#include "ui/notes/tag_popup.hpp"

#include <QKeyEvent>

#include <algorithm>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/ground/qt_text.hpp"

namespace ui::notes {

TagCompleter::TagCompleter(QPlainTextEdit& editor, std::shared_ptr<const std::vector<notes::tags::TagCount>> known_tags)
    : QObject(&editor), editor_(editor), provider_(std::move(known_tags)) {
  wait_ = new QTimer(this);
  wait_->setSingleShot(true);
  wait_->setInterval(static_cast<int>(notes::tags::TagCompletionProvider::delay().count()));
  connect(wait_, &QTimer::timeout, this, [this] { update_now(); });
  connect(&editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] { caret_moved(); });
}

void TagCompleter::caret_moved() {
  // Typing moves the caret too, and changes the text: the key's own handling follows it then.
  if ((is_open() || wait_->isActive()) && editor_.document()->revision() == revision_) close();
}

QListWidget* TagCompleter::popup() const { return popup_.data(); }

bool TagCompleter::is_open() const { return popup_ && popup_->isVisible(); }

bool TagCompleter::key_before(QKeyEvent* event) {
  if (!is_open()) return false;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int n = popup_->count();
      int row = popup_->currentRow() + (event->key() == Qt::Key_Down ? 1 : -1);
      popup_->setCurrentRow((row % n + n) % n);
      return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: return accept();
    case Qt::Key_Escape: close(); return true;
    default: return false;
  }
}

void TagCompleter::key_after(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return inserted(QString());
  if (!event->text().isEmpty() && event->text().at(0).isPrint()) return inserted(event->text());
  // A move of the cursor or any other key closes the menu.
  if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) close();
}

void TagCompleter::inserted(const QString& text) {
  // A long insertion (a paste) is no hashtag being typed: it is not read whole.
  constexpr qsizetype kLongest = 256;
  if (text.size() > kLongest || !notes::tags::TagCompletionProvider::is_completion_trigger(text.toStdString())) {
    wait_->stop();
    return close();
  }
  if (is_open()) return update_now();
  revision_ = editor_.document()->revision();
  wait_->start();
}

void TagCompleter::update_now() {
  // A hashtag never crosses a line and the one typed ends at the caret: only the end of the
  // caret's line before it is read, so a line of megabytes is not copied at each key.
  constexpr int kBefore = 1024;
  const QTextCursor at = editor_.textCursor();
  const QTextBlock block = at.block();
  const int column = at.position() - block.position();
  const TextMirror* mirror = TextMirror::of(editor_.document());
  const bool from_mirror = mirror && mirror->raw().size() >= at.position();
  const QString whole = from_mirror ? QString() : block.text();
  const QStringView line =
      from_mirror ? QStringView(mirror->raw()).mid(block.position(), column) : QStringView(whole).left(column);
  int from = std::max(0, column - kBefore);
  if (from > 0 && line[from].isLowSurrogate()) ++from;
  line_ = line.mid(from).toString().toStdString();
  line_position_ = block.position() + from;
  items_ = provider_.completions(line_, line_.size());
  // A hashtag that starts where the part read starts may go on before it: none is offered.
  if (from > 0 && !items_.empty() && items_.front().start == 0) items_.clear();
  revision_ = editor_.document()->revision();
  if (items_.empty()) return close();
  if (!popup_) {
    popup_ = new QListWidget(editor_.window());
    popup_->setObjectName("completion-tags");
    popup_->setFocusPolicy(Qt::NoFocus);
    popup_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popup_->setStyleSheet(
        "QListWidget#completion-tags { background: #2c2c2e; color: #ffffff; border: 1px solid #333335;"
        " border-radius: 8px; font-size: 13px; padding: 2px; }"
        "QListWidget#completion-tags::item { padding: 3px 8px; }"
        "QListWidget#completion-tags::item:selected { background: rgba(47,107,255,90); }");
    connect(popup_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      popup_->setCurrentItem(item);
      accept();
    });
  }
  popup_->clear();
  for (const auto& item : items_) popup_->addItem(q(item.label + "   " + item.label_detail));
  popup_->setCurrentRow(0);
  const int row_h = popup_->sizeHintForRow(0);
  popup_->resize(220, row_h * static_cast<int>(items_.size()) + 8);
  // Under the caret, or above it when the editor has no room below; never outside the editor.
  editor_.ensureCursorVisible();
  const QRect caret = editor_.cursorRect();
  const int room = editor_.viewport()->height();
  int y = caret.bottom() + 4;
  if (y + popup_->height() > room) y = std::max(0, caret.top() - 4 - popup_->height());
  const int x = std::clamp(caret.left(), 0, std::max(0, editor_.viewport()->width() - popup_->width()));
  popup_->move(editor_.viewport()->mapTo(editor_.window(), QPoint(x, y)));
  popup_->show();
  popup_->raise();
}

bool TagCompleter::accept() {
  if (!is_open()) return false;
  const int row = popup_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= items_.size()) return false;
  const notes::tags::CompletionItem item = items_[static_cast<std::size_t>(row)];
  close();
  QTextCursor c = editor_.textCursor();
  c.setPosition(line_position_ + static_cast<int>(notes::inlines::utf16_of_byte(line_, item.start)));
  c.setPosition(line_position_ + static_cast<int>(notes::inlines::utf16_of_byte(line_, item.end)),
                QTextCursor::KeepAnchor);
  c.insertText(q(item.new_text));
  editor_.setTextCursor(c);
  return true;
}

void TagCompleter::close() {
  wait_->stop();
  if (popup_) popup_->hide();
}

}  // namespace ui::notes
