/*
 * Adapters through which a state reaches the window and, past it, the other states. A state calls
 * its Host, and the adapter looks up the window's member at that moment and forwards the call, so
 * a save asked for by the suggestions ends in the editing state. The adapters hold nothing but a
 * reference to the window; flags, lanes and inputs stay with their owners and are often lent by
 * reference, so a write through a Host changes the owner's own value. A forwarded call needs its
 * target state to exist already.
 */
#pragma once
// The window's side of the state objects: each implements one state's Host interface over the
// window, so a hook the window does not give is a compile error. Made before the states and gone
// after them (Moravel::hosts_); included only where the window is built.
#include <QLineEdit>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ui/ai/state.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/notes/editing.hpp"
#include "ui/notes/suggestions.hpp"
#include "ui/photos/state.hpp"
#include "ui/scribble/state.hpp"
#include "ui/settings/state.hpp"
#include "ui/trash/state.hpp"
#include "ui/window/moravel.hpp"

namespace ui::window {

// Being nested in Moravel, these classes may use its private members, such as ai_ and editing_,
// without friend declarations.
struct Moravel::Hosts {
  class Editing final : public notes::EditingState::Host {
   public:
    // Only the reference is stored: Hosts is built in Moravel's initializer list, while the
    // pointers to the states are still null.
    explicit Editing(Moravel& view) : view_(view) {}
    const std::optional<std::string>& current() const override { return view_.current(); }
    void set_current(std::optional<std::string> id) override { view_.set_current(std::move(id)); }
    const ListFilter& filter() const override { return view_.filter; }
    Clock::time_point now() const override { return view_.clock(); }
    ground::PictureCopies& pictures() override { return view_.pictures(); }
    // Opening a note clears the panel flag directly; AiState::close_panel is not called.
    void opened() override { view_.ai_->panel_open = false; }
    // Both are set because the narrow layout shows the editor only on the Notes screen with
    // narrow_editor true; a wide window needs the screen alone.
    void show_editor() override {
      view_.screen = View::Notes;
      view_.narrow_editor = true;
    }
    void current_changed() override { emit view_.current_changed(); }
    void analyse() override { view_.ai_->start_analysis(); }
    void count_words() override { view_.update_word_count(); }
    std::optional<QRectF> editor_bounds() const override { return view_.editor_bounds; }
    // Counts the scribble editor and the photo viewer only. The drawer, the toast and the
    // assistant's panel do not make this true.
    bool overlay_open() const override {
      return !view_.scribble_->editor().isNull() || view_.photos_->selected_photo().has_value();
    }
    void refresh_suggestions() override { view_.suggestions_->refresh(); }
    void clear_suggestions() override { view_.suggestions_->clear(); }
    // The shown toast goes only if the caller's test accepts its text; another message stays. The
    // test for a shown toast comes first because shown() is dereferenced after it.
    void withdraw_toast(const std::function<bool(const std::string&)>& gone) override {
      if (view_.toast.shown() && gone(view_.toast.shown()->text)) view_.toast.withdraw();
    }

   private:
    Moravel& view_;
  };

  // The editing road as the suggestions see it.
  class Suggestions final : public notes::SuggestionsState::Host {
   public:
    explicit Suggestions(Moravel& view) : view_(view) {}
    const QPointer<QPlainTextEdit>& body_input() const override { return view_.editing_->body_input; }
    const std::optional<std::string>& current() const override { return view_.current(); }
    // The editing state's own flag, not a copy: setting it here marks the open note for the
    // editing state as well.
    bool& dirty() override { return view_.editing_->dirty; }
    Lane& text_reads() override { return view_.editing_->text_reads; }
    std::shared_ptr<const std::string> body() override { return view_.editing_->body_shared(); }
    const store::Note* open_note() const override { return view_.current_note(); }
    void save() override { view_.editing_->save_current(); }
    void replace_body(const std::string& body) override { view_.editing_->replace_body(body); }
    void follow_write(const store::Note& note) override { view_.editing_->follow_own_write(note); }

   private:
    Moravel& view_;
  };

  class Settings final : public settings::SettingsState::Host {
   public:
    explicit Settings(Moravel& view) : view_(view) {}
    // Lends the optional itself, so the caller can also fill or reset it.
    std::optional<synchro::Node>& sync_node() override { return view_.sync_node; }
    const synchro::NodeOptions& node_options() const override { return view_.node_options; }
    void key_changed() override { view_.ai_->start_analysis(); }
    void copy(const std::string& text, const std::string& label) override { view_.copy_with_toast(text, label); }

   private:
    Moravel& view_;
  };

  class Photos final : public photos::PhotosState::Host {
   public:
    explicit Photos(Moravel& view) : view_(view) {}
    // The assistant's own set, and below it its own lane: what the photos put there is seen by the
    // assistant too.
    std::set<std::string>& ai_jobs() override { return view_.ai_->jobs; }
    Lane& ai_requests() override { return view_.ai_->requests; }
    remember::Endpoint ai_endpoint() const override { return view_.ai_->endpoint(); }
    // Pairs with viewer_closed: the focus kept here is given back there, unless open_note has made
    // the window forget it.
    void viewer_opens() override { view_.keep_focus_under_overlay(); }
    void viewer_closed() override { view_.give_focus_back(); }
    void open_note(const std::string& note_id) override {
      // The keys go to the note that opens, not back under the viewer.
      view_.forget_focus_under_overlay();
      view_.editing_->open_note(note_id);
      // Only the screen is set here; narrow_editor stays as the editing state's open_note leaves
      // it.
      view_.screen = View::Notes;
    }

   private:
    Moravel& view_;
  };

  // The note open in the editor as the Trash sees it.
  class Trash final : public trash::TrashState::Host {
   public:
    explicit Trash(Moravel& view) : view_(view) {}
    void save_if_open_in_trash(const std::string& id) override { view_.editing_->save_if_open_in_trash(id); }
    void restored_from_trash(const std::string& id) override { view_.editing_->restored_from_trash(id); }
    void purged_from_trash(const std::optional<std::string>& id) override { view_.editing_->purged_from_trash(id); }

   private:
    Moravel& view_;
  };

  // The key, the open note's edits and the task lines as the assistant sees them.
  class Ai final : public ai::AiState::Host {
   public:
    explicit Ai(Moravel& view) : view_(view) {}
    std::optional<std::string> ai_key() override { return view_.settings_->ai_key(); }
    std::optional<std::string> read_ai_key() override { return view_.settings_->read_ai_key(); }
    bool note_dirty() const override { return view_.editing_->dirty; }
    void toggle_task(const std::string& id, std::size_t line, const analysis::Task& drawn) override {
      view_.editing_->toggle_task(id, line, drawn);
    }
    // A missing title input counts as not typed in, so the pointer is tested before its focus is
    // asked for.
    bool title_typed_in() const override {
      const auto& title = view_.editing_->title_input;
      return title && title->hasFocus();
    }

   private:
    Moravel& view_;
  };

  class Scribble final : public scribble::ScribbleState::Host {
   public:
    explicit Scribble(Moravel& view) : view_(view) {}
    Lane& picture_writes() override { return view_.editing_->picture_writes; }
    // Empties the pasted image held by the editing state, so that it does not outlast the drawing.
    void drawing_closed() override { view_.editing_->pasted_image.reset(); }

   private:
    Moravel& view_;
  };

  explicit Hosts(Moravel& view)
      : editing(view), suggestions(view), settings(view), photos(view), trash(view), ai(view), scribble(view) {}

  // TrashState keeps a reference to its Host, so these members must stay at one address; Moravel
  // holds the whole struct through a unique_ptr.
  Editing editing;
  Suggestions suggestions;
  Settings settings;
  Photos photos;
  Trash trash;
  Ai ai;
  Scribble scribble;
};

}  // namespace ui::window
