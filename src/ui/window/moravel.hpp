#pragma once
// The window's session: the ground session with the states of the screens composed on it. It
// makes each state object, lends it the session's parts and its own Host (hosts.hpp), and gives
// the session what it asks of them (the open note's road, the questions, the settings caches).
// Screens are handed the session and the states they draw from, never this class.
#include <memory>
#include <optional>
#include <string>

#include "ui/ai/state.hpp"
#include "ui/ground/session.hpp"
#include "ui/notes/editing.hpp"
#include "ui/notes/suggestions.hpp"
#include "ui/photos/state.hpp"
#include "ui/scribble/state.hpp"
#include "ui/settings/state.hpp"
#include "ui/timeline/state.hpp"
#include "ui/trash/state.hpp"

namespace ui::window {

class Moravel final : public Session {
  Q_OBJECT

 public:
  // Builds the session on an open store, the screens' states on it and the text inputs, then
  // starts it (Session::start). `start_sync` false leaves the sync node off (tests and benchmarks).
  explicit Moravel(store::Store opened, bool start_sync = true, QObject* parent = nullptr);
  ~Moravel() override;

  // ---- The screens' states
  // The editing road of the open note: its inputs, flags, save, open, replace, pastes, and the
  // writes of a note's task lines.
  ui::notes::EditingState& editing() { return *editing_; }
  const ui::notes::EditingState& editing() const { return *editing_; }
  // The suggestions of the open note: its bullet runs, passwords and split proposal.
  ui::notes::SuggestionsState& suggestions() { return *suggestions_; }
  // The Photos screen: the viewer's picture, its inputs and actions.
  ui::photos::PhotosState& photos() { return *photos_; }
  // The scribble editor open over everything, and its Done and Close.
  ui::scribble::ScribbleState& scribble() { return *scribble_; }
  // The settings page: its inputs, language, links, credential caches and actions.
  ui::settings::SettingsState& settings() { return *settings_; }
  // The Trash screen: its questions and actions.
  ui::trash::TrashState& trash() { return *trash_; }
  // The Timeline's rows, scroll place and slider drag.
  ui::timeline::TimelineState& timeline() { return *timeline_; }
  // The AI assistant: the open note's analysis, the deadline finder, the remembering panel.
  ui::ai::AiState& ai() { return *ai_; }

  // Escape: closes the topmost of what lies over the screen (the toast's whole text, the
  // scribble editor as its Close button does, the photo viewer, the drawer, the remembering
  // panel); false when nothing was open.
  bool close_topmost();

  void end_background_work() override;
  void open_note(const std::string& id) override;
  void save_open_note() override;

 protected:
  void apply_environment() override;
  const std::optional<store::Note>& note_open_in_trash() const override;
  void follow_open_note() override;
  bool retry_failed_save(bool announce) override;
  bool saving_on_worker(const std::string& id) const override;
  void drop_worker_connections() override;
  std::string follow_new_file(std::optional<store::Note> open_note) override;
  std::optional<std::string> work_under_way() const override;
  void screen_entered(View v) override;
  void close_questions_left() override;
  void vault_status_moved() override;
  void links_written() override;

 private:
  void create_inputs();
  // Each state's Host over this window (hosts.hpp): made before the states and gone after them.
  struct Hosts;
  std::unique_ptr<Hosts> hosts_;
  std::unique_ptr<ui::trash::TrashState> trash_;
  std::unique_ptr<ui::settings::SettingsState> settings_;
  std::unique_ptr<ui::photos::PhotosState> photos_;
  std::unique_ptr<ui::ai::AiState> ai_;
  std::unique_ptr<ui::notes::SuggestionsState> suggestions_;
  std::unique_ptr<ui::notes::EditingState> editing_;
  std::unique_ptr<ui::scribble::ScribbleState> scribble_;
  std::unique_ptr<timeline::TimelineState> timeline_;
};

}  // namespace ui::window
