#pragma once
// The Notes screen: the list pane beside the editor pane (or, in the narrow layout, one of the
// two), drawn from the session whenever it changes.
class QWidget;

namespace ui::inline ground {
class Session;
}
namespace ui::notes {
class EditingState;
}
namespace ui::notes {
class SuggestionsState;
}
namespace ui::ai {
class AiState;
}
namespace ui::photos {
class PhotosState;
}
namespace ui::scribble {
class ScribbleState;
}

namespace ui::notes {

// What the Notes screen draws from and acts on: the session, the open note's editing road and
// suggestions, and the states of what the screen places or opens (the assistant's panel and due
// view, the photo viewer, the scribble editor). The window lends them; they outlive the screen.
struct NotesStates {
  ground::Session& session;
  notes::EditingState& editing;
  notes::SuggestionsState& suggestions;
  ai::AiState& ai;
  photos::PhotosState& photos;
  scribble::ScribbleState& scribble;
};

// The screen's widget, placed by the root layout in its card; it lives as long as its parent.
QWidget* make_notes_screen(const NotesStates& states, QWidget* parent);

}  // namespace ui::notes
