#pragma once
// The scribble editor open over every screen: opening it on a stored picture and acting on its
// Done (the strokes burnt in and stored on a worker) and Close. Owned by the window; lent the
// session and its own Host.
#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

#include "base/error.hpp"
#include "store/records.hpp"
#include "ui/ground/lane.hpp"

namespace ui::inline ground {
class Session;
}

namespace ui::scribble {

class Scribble;
struct ScribbleEvent;

class ScribbleState : public QObject {
  Q_OBJECT

 public:
  // What the scribble editor needs of the editing road; the window implements it.
  class Host {
   public:
    virtual ~Host() = default;
    // The lane the drawings are written on (the pictures' writes of the editing road).
    virtual ground::Lane& picture_writes() = 0;
    // The drawing was stored or left: the pasted-picture offer closes.
    virtual void drawing_closed() = 0;
  };

  ScribbleState(ground::Session& session, Host& host);
  ~ScribbleState() override;
  ScribbleState(const ScribbleState&) = delete;
  ScribbleState& operator=(const ScribbleState&) = delete;

  // The open scribble editor, drawn over everything; null when none is open.
  const QPointer<Scribble>& editor() const { return editor_; }
  // Opens the scribble editor on a stored picture, over every screen (an open editor is
  // replaced, its drawing dropped). A missing picture or base file: nothing happens.
  void start(const std::string& image_id);
  // The editor's Done (the editor says it is saving while a worker burns the strokes in and
  // stores them; then `finish_save`) and Close (nothing stored; the offer closes).
  void on_event(Scribble& editor, const ScribbleEvent& event);
  // The end of a Done, on the UI thread: reload and sync told; saved, the editor (when it is
  // still the one open) closes with the pasted-picture offer; failed, the editor stays open with
  // its strokes and the error is shown.
  void finish_save(QPointer<Scribble> editor, std::vector<store::Stroke> strokes, const Status& saved);
  // Closes the open editor as its Close button does.
  void close();

 private:
  void close_editor();
  ground::Session& session_;
  Host& host_;
  QPointer<Scribble> editor_;
};

}  // namespace ui::scribble
