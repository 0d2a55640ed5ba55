// The main view's side of the scribble editor: opening it on a stored picture and acting on its
// Done and Close.
#include <unistd.h>

#include "base/fsutil.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/ground/app.hpp"
#include "ui/ground/jobs.hpp"

namespace ui::app {

namespace {

// The open editor goes (once the event that closes it is over).
void close_editor(Moravel& app) {
  app.scribble->hide();
  app.scribble->deleteLater();
  app.scribble = nullptr;
}

}  // namespace

void Moravel::start_scribble(const std::string& image_id) {
  auto info = store.image(image_id);
  if (!info || !*info) return;
  // A base file that cannot be opened: nothing opens. Its pixels are decoded for the editor on a
  // worker.
  auto base = fsutil::open_regular(store.image_original_path(image_id));
  if (!base) return;
  ::close(base->fd);
  auto* editor = new ui::scribble::Scribble(image_id, pictures(), (*info)->strokes);
  connect(editor, &ui::scribble::Scribble::scribble_event, this,
          [this, editor](const ui::scribble::ScribbleEvent& e) { on_scribble_event(*editor, e); });
  // One editor at a time: an open one goes with its unsaved drawing.
  if (scribble) scribble->deleteLater();
  scribble = editor;
  notify();
}

void Moravel::on_scribble_event(ui::scribble::Scribble& editor, const ui::scribble::ScribbleEvent& event) {
  if (event.kind == ui::scribble::ScribbleEvent::Kind::Done) {
    // Burning strokes into a large picture takes seconds: a worker with its own store connection
    // does it while the editor says it is saving, its drawing still shown.
    editor.set_saving(true);
    editor.drawing.strokes = event.strokes;
    run_on_worker(
        this, editing_->picture_writes,
        [dir = store.dir(), id = editor.id, strokes = event.strokes]() -> Status {
          auto opened = store::Store::open(dir);
          if (!opened) return std::unexpected(opened.error());
          return opened->save_strokes(id, strokes);
        },
        [this, target = QPointer<ui::scribble::Scribble>(&editor), strokes = event.strokes,
         id = editor.id](Status saved) {
          // New pixels in the displayed file: its small copy is made at once.
          if (saved) pictures().make_small(id);
          scribble_saved(target, strokes, saved);
        });
    return;
  }
  if (scribble == &editor) close_editor(*this);
  editing_->pasted_image.reset();
  notify();
}

void Moravel::scribble_saved(QPointer<ui::scribble::Scribble> editor, std::vector<store::Stroke> strokes,
                             const Status& saved) {
  if (!saved) show_toast(saved.error().message());
  reload();
  if (sync_node) sync_node->changed(store);
  if (!saved) {
    // The drawing stays in the editor, so nothing is lost: the user may try again or close.
    if (editor) {
      editor->set_saving(false);
      editor->drawing.strokes = std::move(strokes);
      editor->drawing_zone()->invalidate_layer();
    }
    notify();
    return;
  }
  if (editor && scribble == editor) close_editor(*this);
  editing_->pasted_image.reset();
  notify();
}

}  // namespace ui::app
