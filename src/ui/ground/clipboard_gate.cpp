/*
 * Text fields' pastes and the context menu are taken over here whenever the X selection belongs to
 * another client, and left to Qt otherwise. An application-wide event filter catches the paste
 * keys, the middle click and the context menu; a paste goes through paste_into, which fetches on a
 * lane and inserts on the interface thread. Separately, each change of the clipboard's owner
 * clears the kept offer and has look read the new one, which the Paste entry consults. Both
 * answers come back through run_on_worker to the interface thread, so the members they change need
 * no lock.
 */
#include "ui/ground/clipboard_gate.hpp"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "store/i18n.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/ground/paste.hpp"
#include "ui/ground/x_selection.hpp"

namespace ui::inline ground {
namespace {

// A label of Qt's own line edit menu, in Qt's catalogue's language, with its keys after a tab.
QString gate_menu_label(const char* text, std::optional<QKeySequence::StandardKey> key = std::nullopt) {
  QString label = QCoreApplication::translate("QLineEdit", text);
  if (!key) return label;
  const QString keys = QKeySequence(*key).toString(QKeySequence::NativeText);
  // Text after a tab is shown in the menu's shortcut column; it is only a label and binds no keys.
  return keys.isEmpty() ? label : label + QLatin1Char('\t') + keys;
}

// Whether the owner's formats hold a text, a picture, copied files.
ClipboardGate::Offer offer_of(const std::vector<std::string>& targets) {
  ClipboardGate::Offer offer;
  offer.seen = true;
  // Each format may set its own flag: "text/plain;charset=utf-8" with "text/uri-list" gives text
  // and files but no picture. A list with no known format still counts as seen.
  for (const std::string& t : targets) {
    if (t == "UTF8_STRING" || t == "STRING" || t == "TEXT" || t.starts_with("text/plain")) offer.text = true;
    if (t.starts_with("image/")) offer.picture = true;
    if (t == "text/uri-list") offer.files = true;
  }
  return offer;
}

}  // namespace

ClipboardGate::ClipboardGate(std::function<void(std::string)> toast, QObject* parent)
    : QObject(parent), toast_(std::move(toast)) {
  QCoreApplication::instance()->installEventFilter(this);
  // Only the clipboard's offer is kept, so changes of the middle-click selection are passed over.
  connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) owner_changed();
  });
  // What was on the clipboard before the gate existed brings no change signal, so it is read once
  // here.
  owner_changed();
}

ClipboardGate::~ClipboardGate() { end_background_work(); }

bool ClipboardGate::other_owner(QClipboard::Mode mode) {
  if (QGuiApplication::platformName() != "xcb") return false;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return false;
  // This also holds while nobody owns the selection; look then learns that it is empty.
  return !(mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard());
}

bool ClipboardGate::can_paste_text() const {
  if (!other_owner(QClipboard::Clipboard)) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
  }
  // False from a change of owner until the read arrives, so a menu built in between has Paste
  // disabled.
  return offer_.text;
}

bool ClipboardGate::can_paste_anything() const {
  if (!other_owner(QClipboard::Clipboard)) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && (data->hasText() || data->hasImage() || data->hasUrls());
  }
  return offer_.text || offer_.picture || offer_.files;
}

void ClipboardGate::owner_changed() {
  // The count moves before look starts, since look captures it to recognise its own answer.
  ++generation_;
  offer_ = Offer{};
  if (other_owner(QClipboard::Clipboard)) look();
}

void ClipboardGate::look() {
  // One read at a time: an owner that changes again meanwhile is read once that one ends.
  if (looking_) {
    look_again_ = true;
    return;
  }
  looking_ = true;
  ground::xsel::Request request;
  request.display = qEnvironmentVariable("DISPLAY").toStdString();
  request.selection = "CLIPBOARD";
  request.idle_timeout = patience;
  run_on_worker(
      this, reads_, [request, cancel = cancel_] { return ground::xsel::read_targets(request, *cancel); },
      [this, generation = generation_](Result<std::vector<std::string>> targets) {
        looking_ = false;
        // The answer belongs to an earlier owner and is discarded. However many changes came
        // during the read, one new read covers them, and none is needed if this process has taken
        // the clipboard since.
        if (look_again_) {
          look_again_ = false;
          if (other_owner(QClipboard::Clipboard)) look();
          return;
        }
        // Reached with a differing count when this process took the clipboard during the read:
        // owner_changed moved the count but asked for no new look.
        if (generation != generation_) return;
        // The failures are told apart by the wording of their messages, so a change to that
        // wording in the reader has to be made here too.
        if (targets) {
          offer_ = offer_of(*targets);
        } else if (targets.error().message().starts_with("the clipboard holds no")) {
          // An owner that does not list its formats: its text is asked for as such.
          offer_ = offer_of({"UTF8_STRING"});
        } else if (targets.error().message() == ground::xsel::kEmpty) {
          // Sets only `seen`: the clipboard is known to be empty, whereas after an unanswered read
          // `seen` stays false.
          offer_ = Offer{true};
        }
        // An owner that did not answer offers nothing that could be pasted now.
      });
}

void ClipboardGate::paste_into(QLineEdit* field, QClipboard::Mode mode) {
  struct Asked {
    QString text;
    int start = 0;
    int length = 0;
  };
  // Remembers where the paste belongs. With "world" selected in "hello world", start is 6 and
  // length 5; if only the caret moves before the answer, that selection is restored and insert
  // replaces it.
  Asked asked{field->text(), field->hasSelectedText() ? field->selectionStart() : field->cursorPosition(),
              field->hasSelectedText() ? static_cast<int>(field->selectedText().size()) : 0};
  ++pastes_waiting;
  run_on_worker(
      this, reads_,
      [display = qEnvironmentVariable("DISPLAY").toStdString(),
       selection = std::string(mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD"), patience = patience,
       cancel = cancel_] { return fetch_selection(display, selection, patience, *cancel, /*pictures=*/false); },
      [this, target = QPointer<QLineEdit>(field), asked](SelectionPaste got) {
        // Counted down before any return, so failed pastes and those whose field is gone are
        // counted as arrived too.
        --pastes_waiting;
        using Kind = SelectionPaste::Kind;
        if (got.kind == Kind::Failed) {
          toast_(paste_failure_text(got));
          return;
        }
        // The field may have been deleted or made read-only while the worker was reading.
        if (got.kind != Kind::Text || !target || target->isReadOnly()) return;
        if (target->text() == asked.text) {
          if (asked.length > 0)
            target->setSelection(asked.start, asked.length);
          else
            target->setCursorPosition(asked.start);
        }
        target->insert(QString::fromStdString(got.text));
      });
}

QMenu* ClipboardGate::line_menu(QLineEdit* field) {
  // The entries of Qt's own menu, in its order and with its conditions, but for Paste, which is
  // decided from the last offer read rather than by asking the owner now.
  auto* menu = new QMenu(field);
  menu->setObjectName("qt_edit_menu");
  const bool editable = !field->isReadOnly();
  // Cut and Copy stay disabled where the echo mode hides what was typed; Delete does not depend on
  // it.
  const bool plain = field->echoMode() == QLineEdit::Normal;
  auto add = [&](const char* text, std::optional<QKeySequence::StandardKey> key, const char* id, bool enabled,
                 auto&& run) {
    QAction* action = menu->addAction(gate_menu_label(text, key));
    action->setObjectName(id);
    action->setEnabled(enabled);
    // The field is the receiver, so the connection ends with it, and the handlers may use `f`
    // without a check.
    connect(action, &QAction::triggered, field, run);
  };
  QPointer<QLineEdit> f(field);
  if (editable) {
    add("&Undo", QKeySequence::Undo, "edit-undo", field->isUndoAvailable(), [f] { f->undo(); });
    add("&Redo", QKeySequence::Redo, "edit-redo", field->isRedoAvailable(), [f] { f->redo(); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", field->hasSelectedText() && plain, [f] { f->cut(); });
  }
  add("&Copy", QKeySequence::Copy, "edit-copy", field->hasSelectedText() && plain, [f] { f->copy(); });
  if (editable) {
    add("&Paste", QKeySequence::Paste, "edit-paste", can_paste_text(), [this, f] {
      if (!f) return;
      // The owner is asked for again, as it may have changed between the menu's opening and the
      // click.
      if (other_owner(QClipboard::Clipboard))
        paste_into(f, QClipboard::Clipboard);
      else
        f->paste();
    });
    add("Delete", std::nullopt, "edit-delete", field->hasSelectedText(), [f] { f->del(); });
  }
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, "select-all",
      !field->text().isEmpty() && field->selectedText().size() != field->text().size(), [f] { f->selectAll(); });
  return menu;
}

// Raises the flag handed to every read before closing the lane: close joins the threads, and would
// otherwise wait for reads that were never told to stop. The flag is not lowered again and the
// lane takes no more jobs, so this is final.
void ClipboardGate::end_background_work() {
  *cancel_ = true;
  reads_.close();
}

// Returning true keeps the event from the field, so Qt's own handling, which would read the
// clipboard on this thread, does not run. The filter sees the events of every object in the
// application, hence the cheap test of the type first.
bool ClipboardGate::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::MouseButtonRelease && type != QEvent::ContextMenu) return false;
  auto* field = qobject_cast<QLineEdit*>(watched);
  // A read-only field's menu has no Paste entry: Qt reads nothing for it.
  if (!field || field->isReadOnly()) return false;
  if (type == QEvent::KeyPress) {
    if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) || !other_owner(QClipboard::Clipboard))
      return false;
    paste_into(field, QClipboard::Clipboard);
    return true;
  }
  if (type == QEvent::MouseButtonRelease) {
    // A middle click pastes the selection at the place its press put the caret.
    if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton || !other_owner(QClipboard::Selection))
      return false;
    // With no selection left, paste_into records a bare caret and the text is inserted there
    // instead of replacing what was selected.
    field->deselect();
    paste_into(field, QClipboard::Selection);
    return true;
  }
  if (!other_owner(QClipboard::Clipboard)) return false;
  QMenu* menu = line_menu(field);
  // popup returns at once and nobody keeps the pointer; without this, each menu would stay until
  // its field is destroyed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
  return true;
}

}  // namespace ui::inline ground
