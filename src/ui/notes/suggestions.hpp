#pragma once
// The suggestions of the open note: its bullet runs that could become tasks, the passwords found
// in it, the sections it could be split into, what the user answered to them (runs dismissed,
// splits put off, the password shown in clear), and the banners' actions that follow from them.
// Made by the window; the banners, the editor and its overlays draw from it and change it
// only through these actions. The editing road (the open note, its inputs, saving) is the
// EditingState's and is reached through the Host interface.
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/analysis.hpp"
#include "store/records.hpp"
#include "store/secrets.hpp"
#include "ui/ground/lane.hpp"
#include "ui/ground/session_parts.hpp"

class QPlainTextEdit;

namespace ui::notes {

struct Suggestions;

class SuggestionsState : public QObject {
  Q_OBJECT

 public:
  // What the suggestions need of the editing road; the window implements it.
  class Host {
   public:
    virtual ~Host() = default;
    // The body editor (made once by the window) and the id of the open note.
    virtual const QPointer<QPlainTextEdit>& body_input() const = 0;
    virtual const std::optional<std::string>& current() const = 0;
    // The open note holds unsaved edits; a split whose new notes cannot all be stored sets it.
    virtual bool& dirty() = 0;
    // The lane a long body is read on (closed by the window before it goes).
    virtual ground::Lane& text_reads() = 0;
    // The body editor's text in stored form, shared (made at most once per change of the text).
    virtual std::shared_ptr<const std::string> body() = 0;
    // The open note as the screens draw it; null when none is open.
    virtual const store::Note* open_note() const = 0;
    // Writes the open note's pending edits.
    virtual void save() = 0;
    // Replaces the body with a stored body in place and saves at once.
    virtual void replace_body(const std::string& body) = 0;
    // The view's copies follow a note record just written, and the sync node is told.
    virtual void follow_write(const store::Note& note) = 0;
  };

  // `host` outlives this state.
  SuggestionsState(ground::SessionParts session, Host& host, QObject* parent = nullptr);

  // ---- What the banners and the overlays draw
  // The bullet runs [start, end) of the stored body that could become tasks.
  const std::vector<std::pair<std::size_t, std::size_t>>& bullets() const { return bullets_; }
  const std::vector<secrets::Credential>& credentials() const { return credentials_; }
  // The sections a split would make; none when no split is proposed.
  const std::optional<std::vector<analysis::Section>>& split() const { return split_; }
  // The stored form the suggestions were computed from.
  const std::string& body() const;
  // Whether they were computed from this editor text (Host::body); never after a note was
  // opened until they are read again.
  bool read_from(const std::shared_ptr<const std::string>& text) const;
  // The body editor's highlighter (hashtags, picture reference lines): made by the first refresh.
  QObject* decorations() const { return decorations_; }
  // The bullet runs dismissed, by note id and start, and the notes whose split was put off.
  const std::set<std::pair<std::string, std::size_t>>& dismissed_bullets() const { return dismissed_bullets_; }
  const std::set<std::string>& split_later() const { return split_later_; }
  // The fingerprint of the password shown in clear (the pointer is over its pill).
  const std::optional<std::string>& revealed_secret() const { return revealed_secret_; }

  // ---- Following the text
  // Recomputes the open body's bullet runs, credentials and split proposal from the editor's
  // text (stored form) and makes sure the body's highlighter exists. A long body is read on a
  // worker: the suggestions follow once it has read the newest text.
  void refresh();
  // Makes the suggestions those of the text shown now, at once (before an action uses their
  // offsets).
  void settle();
  // Drops the suggestions of the note shown before (a long body's own come from the worker).
  void clear();

  // ---- The password shown in clear; none of these redraws
  void reveal_secret(const std::string& fingerprint);
  // Hides it when it is that one.
  void conceal_secret(const std::string& fingerprint);
  void conceal_secrets();

  // ---- The banners' actions, each followed by a redraw
  void dismiss_bullets(const std::string& note_id, std::size_t start);
  void postpone_split(const std::string& note_id);
  // Records the answer on a detected value in the open note's marks (hide: it is a password).
  // Saves pending edits first; memory changes only once the store took the answer, else the
  // error is shown.
  void mark_secret(const std::string& value, bool hide);
  // Turns the bullet lines [start, end) of the stored body into open tasks and saves.
  void convert_bullets(std::size_t start, std::size_t end);
  // Makes a note of every proposed section after the first, filed by its hashtags, then cuts the
  // open note down to its first section. Nothing is cut unless every new note was saved.
  void split_note();

 private:
  // `generation`: the editor text's generation `body` is the stored form of, 0 when not known.
  void apply(std::shared_ptr<const std::string> body, uint64_t generation, Suggestions&& read);
  uint64_t text_generation() const;

  ground::SessionParts session_;
  Host& host_;
  std::vector<std::pair<std::size_t, std::size_t>> bullets_;
  std::vector<secrets::Credential> credentials_;
  std::optional<std::vector<analysis::Section>> split_;
  // The text they were read from: the editor's own for a short body, else the worker's copy of
  // it, which leaves the editor's text free to be edited in place.
  std::shared_ptr<const std::string> source_;
  uint64_t source_generation_ = 0;
  QPointer<QObject> decorations_;
  std::set<std::pair<std::string, std::size_t>> dismissed_bullets_;
  std::set<std::string> split_later_;
  std::optional<std::string> revealed_secret_;
  // Suggestions read on a worker: the text generation they are read for, whether one runs.
  uint64_t generation_ = 0;
  bool running_ = false;
};

}  // namespace ui::notes
