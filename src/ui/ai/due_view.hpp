#pragma once
// The due view, shown in the Notes screen's list pane on its Due tab: the find-deadlines button
// ("analyser-tout", only with an AI key) and the list ("echeances") of every task line and AI
// point in seven date groups, rows "echeance-{n}" with their checkbox "echeance-case-{n}". Only
// the rows in view (plus 600 px) are built.
class QWidget;

namespace ui::inline ground {
class Session;
}
namespace ui::ai {
class AiState;
}

namespace ui::ai {

// The widget; it redraws itself from the mirror's due items whenever it is shown and the session
// changes.
QWidget* make_due_view(ground::Session& session, ai::AiState& ai, QWidget* parent = nullptr);

}  // namespace ui::ai
