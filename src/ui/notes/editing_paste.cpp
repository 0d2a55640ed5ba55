// The picture paste of the editing road. The interface thread only looks at the clipboard's list
// of formats; the bytes of another program's picture come over an X connection of the worker's
// own, and decoding and storing run there too. The end is applied on the interface thread.
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/fsutil.hpp"
#include "base/text.hpp"
#include "platform/images.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/body_fill.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/notes/tag_popup.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/notes/editing.hpp"
#include "ui/ground/clipboard_gate.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/ground/paste.hpp"
#include "ui/ground/x_selection.hpp"

namespace ui::notes {

namespace {

std::string toast_unreadable(const Error& e) {
  if (e.message() == kPictureNotHandedOver)
    return i18n::tr("L'autre programme n'a pas remis l'image.", "The other program did not hand the picture over.");
  return fmt::format("{}{}", i18n::tr("Image illisible : ", "Unreadable image: "), e.message());
}

// How long a paste runs before its toast says it is on its way: an answer within this time needs
// no word.
constexpr auto kBusyAfter = std::chrono::milliseconds(400);

}  // namespace

void EditingState::cancel_pastes() {
  for (const PasteJob& job : pastes_) job.work->cancel = true;
}

std::pair<uint64_t, std::shared_ptr<PasteWork>> EditingState::begin_paste(QTextCursor text_at) {
  PasteJob job{++paste_serial_, *host_.current(), body_input->textCursor(), std::move(text_at),
               std::make_shared<PasteWork>()};
  const uint64_t id = job.id;
  auto work = job.work;
  pastes_.push_back(std::move(job));
  ++pastes_waiting;
  paste_started(id);
  return {id, work};
}

bool EditingState::paste_image() {
  if (ground::ClipboardGate::other_owner(QClipboard::Clipboard)) return paste_from_other_program(false);
  auto source = paste_source();
  if (!source) return false;
  // Bytes at hand are checked by their header here: bytes that are no picture at all leave the
  // paste to the text. The others are only known once the worker has them.
  if (source->kind == PasteSource::Kind::Bytes) {
    const std::string_view bytes(source->bytes.constData(), static_cast<std::size_t>(source->bytes.size()));
    if (auto size = images::dimensions(bytes); !size) {
      session_.toast(toast_unreadable(std::move(size).error().context("unreadable image")));
      session_.notify();
      return false;
    }
  }
  if (!host_.current()) new_note();
  if (!host_.current()) return false;
  // The cursor's place is kept: it moves with the edits made while the worker runs.
  auto [id, work] = begin_paste(QTextCursor());
  run_on_worker(
      this, picture_writes,
      [dir = session_.store.dir(), note_id = *host_.current(), source = std::move(*source), work] {
        auto result = store_paste(dir, note_id, source, work->cancel);
        std::lock_guard hold(work->lock);
        work->result = std::move(result);
        return true;
      },
      [this, id](bool) { paste_done(id); });
  return true;
}

void EditingState::paste_done(uint64_t id) {
  auto it = std::find_if(pastes_.begin(), pastes_.end(), [&](const PasteJob& j) { return j.id == id; });
  if (it == pastes_.end()) return;  // already applied when the window closed
  PasteJob job = std::move(*it);
  pastes_.erase(it);
  std::optional<Result<std::optional<store::ImageInfo>>> result;
  {
    std::lock_guard hold(job.work->lock);
    result = std::move(job.work->result);
  }
  if (!result || (*result && !**result)) {  // cancelled: nothing was stored
    --pastes_waiting;
    paste_ended();
    return;
  }
  if (!*result) return pasted(job.note_id, job.at, std::unexpected(std::move(*result).error()));
  pasted(job.note_id, job.at, std::move(***result));
}

void EditingState::finish_pastes() {
  if (pastes_.empty()) return;
  for (const PasteJob& job : pastes_) job.work->cancel = true;
  // A picture still on its way is dropped at once; one already past its last cancel point is
  // being written and is waited for, so its reference is saved with the note. Text that has
  // arrived goes in.
  clipboard_reads.wait();
  picture_writes.wait();
  std::vector<uint64_t> ids;
  for (const PasteJob& job : pastes_) ids.push_back(job.id);
  for (uint64_t id : ids) {
    auto it = std::find_if(pastes_.begin(), pastes_.end(), [&](const PasteJob& j) { return j.id == id; });
    if (it == pastes_.end()) continue;
    bool first_step = false;  // a paste from another program that has not gone past its reading
    {
      std::lock_guard hold(it->work->lock);
      first_step = it->work->fetched.has_value();
    }
    if (first_step)
      selection_fetched(id, true);
    else
      paste_done(id);
  }
}

bool EditingState::paste_from_other_program(bool primary) {
  const QClipboard::Mode mode = primary ? QClipboard::Selection : QClipboard::Clipboard;
  if (!ground::ClipboardGate::other_owner(mode)) return false;
  if (!host_.current()) new_note();
  if (!host_.current() || !body_input) return true;  // nowhere to paste: nothing to do
  // Without a selection the text goes where the caret stands, before anything typed there
  // meanwhile; a selection is replaced.
  QTextCursor text_at = body_input->textCursor();
  text_at.setKeepPositionOnInsert(!text_at.hasSelection());
  auto [id, work] = begin_paste(text_at);
  run_on_worker(
      this, clipboard_reads,
      [display = qEnvironmentVariable("DISPLAY").toStdString(),
       selection = std::string(primary ? "PRIMARY" : "CLIPBOARD"), patience = paste_patience, work] {
        SelectionPaste fetched = fetch_selection(display, selection, patience, work->cancel);
        // A long text's conversion would hold the interface up; one that goes in in slices is
        // converted a slice at a time.
        QString text = fetched.kind == SelectionPaste::Kind::Text && !notes::BodyFill::sliceable(fetched.text)
                           ? QString::fromStdString(fetched.text)
                           : QString();
        std::lock_guard hold(work->lock);
        work->fetched = std::move(fetched);
        work->text = std::move(text);
        return true;
      },
      [this, id](bool) { selection_fetched(id, false); });
  return true;
}

void EditingState::selection_fetched(uint64_t id, bool closing) {
  auto it = std::find_if(pastes_.begin(), pastes_.end(), [&](const PasteJob& j) { return j.id == id; });
  if (it == pastes_.end()) return;  // already ended when the window closed
  std::optional<SelectionPaste> fetched;
  QString editor_text;
  {
    std::lock_guard hold(it->work->lock);
    fetched = std::move(it->work->fetched);
    it->work->fetched.reset();
    editor_text = std::move(it->work->text);
  }
  using Kind = SelectionPaste::Kind;
  if (fetched && fetched->kind == Kind::Picture && !closing) {
    // The picture is fetched (from its owner or its file), decoded and stored as paste_image's.
    auto work = it->work;
    run_on_worker(
        this, picture_writes,
        [dir = session_.store.dir(), note_id = it->note_id, source = std::move(fetched->picture), work] {
          auto result = store_paste(dir, note_id, source, work->cancel);
          std::lock_guard hold(work->lock);
          work->result = std::move(result);
          return true;
        },
        [this, id](bool) { paste_done(id); });
    return;
  }
  PasteJob job = std::move(*it);
  pastes_.erase(it);
  --pastes_waiting;
  paste_ended();
  if (!fetched) return;
  if (fetched->kind == Kind::Text) return paste_text(job, fetched->text, editor_text);
  if (fetched->kind != Kind::Failed || closing) return;
  session_.toast(ground::paste_failure_text(*fetched));
  session_.notify();
}

void EditingState::paste_text(PasteJob& job, const std::string& text, const QString& q) {
  if (text.empty()) return;
  if (host_.current() == job.note_id && !job.text_at.isNull() && body_input &&
      job.text_at.document() == body_input->document()) {
    const QTextCursor caret = body_input->textCursor();
    const bool caret_there = caret.position() == job.text_at.position() && caret.anchor() == job.text_at.anchor();
    QTextCursor at = job.text_at;
    if (at.keepPositionOnInsert()) {
      // Its anchor went along with what was typed there meanwhile: only its position counts.
      at = QTextCursor(body_input->document());
      at.setPosition(job.text_at.position());
    }
    auto* editor = dynamic_cast<BodyEditor*>(body_input.data());
    if (editor && notes::BodyFill::sliceable(text)) {
      // A long text goes in in slices, the window answering meanwhile.
      editor->fill().paste(at, std::make_shared<const std::string>(text));
      editor->completer()->close();
      return;
    }
    at.insertText(q);
    if (caret_there) {
      body_input->setTextCursor(at);
      body_input->ensureCursorVisible();
    }
    if (editor && caret_there) editor->completer()->inserted(q);
    return;
  }
  // Another note is open now: the text goes at the end of the stored one.
  if (auto note = session_.store.note(job.note_id); note && *note && !(*note)->deleted) {
    (*note)->body += text;
    (void)session_.store.save_note(**note);
    session_.reload();
    session_.wrote();
    session_.notify();
  }
}

void EditingState::paste_started(uint64_t id) {
  QTimer::singleShot(kBusyAfter, this, [this, id] {
    if (std::none_of(pastes_.begin(), pastes_.end(), [&](const PasteJob& j) { return j.id == id; })) return;
    paste_busy_ = true;
    session_.toast(paste_busy_text());
    session_.notify();
  });
}

void EditingState::paste_ended() {
  if (!pastes_.empty() || !paste_busy_) return;
  paste_busy_ = false;
  host_.withdraw_toast([](const std::string& text) { return text == paste_busy_text(); });
  session_.notify();
}

void EditingState::pasted(const std::string& note_id, QTextCursor at, Result<store::ImageInfo> image) {
  --pastes_waiting;
  paste_ended();
  if (!image) {
    session_.toast(toast_unreadable(image.error()));
    session_.notify();
    return;
  }
  // The window stored this picture: its small copy is made now, ahead of any showing.
  host_.pictures().make_small(image->id);
  if (host_.current() == note_id && !at.isNull() && at.document() == body_input->document()) {
    // The caret follows the block only when it still stands where the paste was made.
    const QTextCursor caret = body_input->textCursor();
    const bool caret_there = caret.position() == at.position() && caret.anchor() == at.anchor();
    at.insertText(QString::fromStdString(notes::inlines::pasted_block(image->id, spacer_count(image->id))));
    if (caret_there) body_input->setTextCursor(at);
    pasted_image = image->id;
    // The stored picture's reference is saved now, not after a pause in typing: a kill in between
    // would leave the picture without its place in the note.
    autosave();
  } else {
    // Another note is open now: the reference goes at the end of the body as stored now, in the
    // transaction that reads it.
    auto written = session_.store.change_note(note_id, [&](store::Note& note) -> Result<bool> {
      if (note.deleted && host_.current() != note_id) return false;
      note.body += notes::inlines::pasted_block(image->id, 0);
      return true;
    });
    if (!written) {
      session_.toast(not_saved_text(written.error().message()));
    } else if (*written) {
      follow_own_write(**written, std::nullopt, session_.store.last_note_rev());
      if (host_.current() == note_id && !dirty) apply_stored((*written)->title, (*written)->body);
    }
  }
  session_.reload();
  session_.wrote();
  session_.notify();
}

}  // namespace ui::notes
