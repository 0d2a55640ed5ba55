#pragma once
// The Photos screen's state: the picture shown in the viewer, the search and word inputs, and the
// actions of the grid and the viewer (open, close, go to the note, add and remove words, ask the
// AI for words). Owned by the window; the grid, the viewer and the pictures inside a note's
// text draw from it and change it only through these actions.
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "remember/remember.hpp"
#include "ui/ground/lane.hpp"
#include "ui/ground/session_parts.hpp"

class QLineEdit;

namespace ui::photos {

class PhotosState : public QObject {
  Q_OBJECT

 public:
  // What the screen needs of the window beyond the session parts; the window implements it.
  class Host {
   public:
    virtual ~Host() = default;
    // The assistant's running jobs: "photo:{id}" while that picture is being described.
    virtual std::set<std::string>& ai_jobs() = 0;
    // The assistant's lane of requests, which closes before the window goes.
    virtual ground::Lane& ai_requests() = 0;
    // Where its requests go; they stop once the window goes.
    virtual remember::Endpoint ai_endpoint() const = 0;
    // The viewer takes the keys as it opens, and gives them back as it closes (the session keeps
    // the widget that held them).
    virtual void viewer_opens() = 0;
    virtual void viewer_closed() = 0;
    // Opens the note (saving the one being edited) on the Notes screen, the keys going to it.
    virtual void open_note(const std::string& note_id) = 0;
  };

  // Makes the inputs: Enter in the word input adds its words, a change of the search redraws.
  // `host` outlives this state.
  PhotosState(ground::SessionParts session, Host& host, QObject* parent = nullptr);
  // Inputs that no screen took into its layout go with it.
  ~PhotosState() override;

  // ---- Inputs: made by the constructor, never replaced; the grid and the viewer place them.
  QPointer<QLineEdit> photo_search;
  QPointer<QLineEdit> photo_word;

  // The picture the viewer shows; none while it is closed.
  const std::optional<std::string>& selected_photo() const { return selected_photo_; }

  // Opens the viewer on the picture: `selected_photo`, the word input emptied and focused.
  void open_photo(const std::string& image_id);
  // Closes the viewer; the word input keeps its text.
  void close_photo();
  // Closes the viewer and opens the note (saving the one being edited), on the Notes screen.
  void open_photo_note(const std::string& note_id);
  // Enter in the word input: the viewed picture's words followed by the typed pieces are stored;
  // the input is emptied when the write succeeded. Nothing without a viewed picture.
  void add_photo_words();
  // Stores the picture's words without every copy of `word`.
  void remove_photo_word(const std::string& image_id, const std::string& word);
  // Asks the AI for search words for the picture on a worker thread ("photo:{id}" in `ai_jobs`
  // meanwhile; a second start while it runs does nothing). Without an AI key: a toast.
  void describe_photo(const std::string& image_id);
  // Whether the AI is describing that picture now (its job is under way).
  bool describing(const std::string& image_id) const;
  // The end of that job, on the UI thread: the words appended to the picture's, or a toast.
  void photo_described(const std::string& job, const std::string& image_id,
                       const Result<std::vector<std::string>>& result);

  // The lane the describe requests run on.
  ground::Lane& ai_requests() { return host_.ai_requests(); }
  remember::Endpoint ai_endpoint() const { return host_.ai_endpoint(); }

 private:
  ground::SessionParts session_;
  Host& host_;
  std::optional<std::string> selected_photo_;
};

}  // namespace ui::photos
