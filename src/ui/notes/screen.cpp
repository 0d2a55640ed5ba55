#include "ui/notes/screen.hpp"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QWidget>

#include "ui/ground/session.hpp"
#include "ui/notes/editor_pane.hpp"
#include "ui/notes/list.hpp"
#include "ui/notes/logic.hpp"

namespace ui::notes {
namespace {

class NotesScreen : public QWidget {
 public:
  NotesScreen(const NotesStates& states, QWidget* parent) : QWidget(parent), session_(states.session) {
    setObjectName("notes");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list_ = new NoteList(states.session, states.editing, states.ai);
    editor_ = new EditorPane(states);
    // The editor column takes what the list leaves and asks for no width of its own, so the
    // window can always be made as narrow as the rail and the list (and then narrower still,
    // into the narrow layout).
    editor_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(list_);
    row->addWidget(editor_, 1);
    editor_->let_memory_lie_in(this);
    connect(&session_, &ground::Session::changed, this, [this](Changes what) {
      if (what.any(kListChanges | Change::OpenNote)) refresh();
    });
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    refresh();
  }

 private:
  void refresh() {
    if (!isVisible()) return;  // drawn again when shown
    const bool narrow = session_.narrow;
    const bool editor_only = narrow && session_.narrow_editor && session_.current();
    if (narrow) {
      list_->setMinimumWidth(0);
      list_->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
      list_->setFixedWidth(look::kListWidth);
    }
    list_->setVisible(!editor_only);
    editor_->setVisible(!narrow || editor_only);
    if (list_->isVisible()) list_->refresh();
    if (editor_->isVisible()) editor_->refresh();
  }

  ground::Session& session_;
  NoteList* list_ = nullptr;
  EditorPane* editor_ = nullptr;
};

}  // namespace

QWidget* make_notes_screen(const NotesStates& states, QWidget* parent) { return new NotesScreen(states, parent); }

}  // namespace ui::notes
