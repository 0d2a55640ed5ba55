// The main view's side of the scribble editor: opening it on a stored picture and acting on its
// Done and Close.
#include "base/fsutil.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/shell/app.hpp"

namespace ui::app {

void Moravel::start_scribble(const std::string& image_id) {
  auto info = store.image(image_id);
  if (!info || !*info) return;
  auto bytes = fsutil::read_file(store.image_original_path(image_id));
  if (!bytes) return;
  auto* editor = new ui::scribble::Scribble(image_id, *bytes, (*info)->strokes);
  connect(editor, &ui::scribble::Scribble::scribble_event, this,
          [this, editor](const ui::scribble::ScribbleEvent& e) { on_scribble_event(*editor, e); });
  // One editor at a time: an open one goes with its unsaved drawing.
  if (scribble) scribble->deleteLater();
  scribble = editor;
  notify();
}

void Moravel::on_scribble_event(ui::scribble::Scribble& editor, const ui::scribble::ScribbleEvent& event) {
  if (event.kind == ui::scribble::ScribbleEvent::Kind::Done) {
    auto saved = store.save_strokes(editor.id, event.strokes);
    if (!saved) show_toast(saved.error().message());
    reload();
    if (sync_node) sync_node->changed(store);
    if (!saved) {
      // The drawing stays in the editor, so nothing is lost: the user may try again or close.
      editor.drawing.strokes = event.strokes;
      editor.drawing_zone()->invalidate_layer();
      notify();
      return;
    }
  }
  if (scribble == &editor) {
    scribble->hide();
    scribble->deleteLater();
    scribble = nullptr;
  }
  pasted_image.reset();
  notify();
}

}  // namespace ui::app
