// The scribble editor over every screen: opening it on a stored picture and acting on its Done
// and Close.
#include <unistd.h>

#include "base/fsutil.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/scribble/state.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/jobs.hpp"

namespace ui::scribble {

using ground::run_on_worker;

ScribbleState::ScribbleState(ground::Session& session, Host& host) : session_(session), host_(host) {}

ScribbleState::~ScribbleState() {
  // An editor no screen took into its layout goes with the state.
  if (editor_ && !editor_->parent()) delete editor_.data();
}

// The open editor goes (once the event that closes it is over).
void ScribbleState::close_editor() {
  editor_->hide();
  editor_->deleteLater();
  editor_ = nullptr;
}

void ScribbleState::close() {
  if (editor_) editor_->close();
}

void ScribbleState::start(const std::string& image_id) {
  auto info = session_.store.image(image_id);
  if (!info || !*info) return;
  // A base file that cannot be opened: nothing opens. Its pixels are decoded for the editor on a
  // worker.
  auto base = fsutil::open_regular(session_.store.image_original_path(image_id));
  if (!base) return;
  ::close(base->fd);
  auto* editor = new Scribble(image_id, session_.pictures(), (*info)->strokes);
  connect(editor, &Scribble::scribble_event, this,
          [this, editor](const ScribbleEvent& e) { on_event(*editor, e); });
  // One editor at a time: an open one goes with its unsaved drawing.
  if (editor_) editor_->deleteLater();
  editor_ = editor;
  session_.notify();
}

void ScribbleState::on_event(Scribble& editor, const ScribbleEvent& event) {
  if (event.kind == ScribbleEvent::Kind::Done) {
    // Burning strokes into a large picture takes seconds: a worker with its own store connection
    // does it while the editor says it is saving, its drawing still shown.
    editor.set_saving(true);
    editor.drawing.strokes = event.strokes;
    run_on_worker(
        this, host_.picture_writes(),
        [dir = session_.store.dir(), id = editor.id, strokes = event.strokes]() -> Status {
          auto opened = store::Store::open(dir);
          if (!opened) return std::unexpected(opened.error());
          return opened->save_strokes(id, strokes);
        },
        [this, target = QPointer<Scribble>(&editor), strokes = event.strokes,
         id = editor.id](Status saved) {
          // New pixels in the displayed file: its small copy is made at once.
          if (saved) session_.pictures().make_small(id);
          finish_save(target, strokes, saved);
        });
    return;
  }
  if (editor_ == &editor) close_editor();
  host_.drawing_closed();
  session_.notify();
}

void ScribbleState::finish_save(QPointer<Scribble> editor, std::vector<store::Stroke> strokes,
                                const Status& saved) {
  if (!saved) session_.show_toast(saved.error().message());
  session_.reload();
  session_.wrote();
  if (!saved) {
    // The drawing stays in the editor, so nothing is lost: the user may try again or close.
    if (editor) {
      editor->set_saving(false);
      editor->drawing.strokes = std::move(strokes);
      editor->drawing_zone()->invalidate_layer();
    }
    session_.notify();
    return;
  }
  if (editor && editor_ == editor) close_editor();
  host_.drawing_closed();
  session_.notify();
}

}  // namespace ui::scribble
