#pragma once
// The overlay layer of the body editor ("place-calques"): places the pictures, masked pills,
// copy chips and split dividers over the lines laid out in the viewport, from the session and the states,
// and keeps them glued to their text while it scrolls (they move before the viewport paints).
// One timer drives the spots of every masked pill.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "store/records.hpp"
#include "store/secrets.hpp"
#include "ui/notes/overlays.hpp"
#include "ui/notes/screen.hpp"
#include <set>
#include <string>
#include <vector>

class QRectF;
class QTextBlock;
class QTimer;

namespace ui::notes {

class BodyEditor;
class CopyChip;
class PictureOverlay;
class SecretPill;
class SplitDivider;

class InlineLayer : public QObject {
  Q_OBJECT

 public:
  InlineLayer(const NotesStates& states, BodyEditor& editor);
  // Places every overlay for the open note and the editor's current layout.
  void rebuild();

  const std::vector<SecretPill*>& pills() const { return pills_; }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void tick();
  // The band the split dividers are drawn in: over the editor's viewport and the margin left of
  // it, in the widget holding the body area, right above that area. None before the editor is
  // placed in a screen.
  QWidget* divider_band();

  // The steps of a rebuild, in the order it runs them.
  struct Pass;
  void conceal_unhovered_secret();
  Pass read_view() const;
  std::optional<float> picture_room(QWidget* viewport) const;
  std::optional<std::vector<secrets::Credential>> credentials_from_suggestions(const std::string& text);
  void follow_credentials(const std::shared_ptr<const std::string>& text);
  void mark_secrets(const store::Note& note, const std::string& text);
  QTextBlock first_block_to_place() const;
  void place_lines(Pass& pass);
  void place_picture(const std::string& pid, const QRectF& r, Pass& pass);
  void place_marks(const QTextBlock& block, const std::string& line, Pass& pass);
  void place_pills(const notes::inlines::SecretMark& mark, const std::vector<QRectF>& rects, Pass& pass);
  void place_chip(const notes::inlines::SecretMark& mark, const QRectF& end, Pass& pass);
  void place_dividers(const store::Note& note, Pass& pass);
  void hide_unused(const Pass& pass);
  void animate_spots(std::size_t pills_used);

  NotesStates states_;
  BodyEditor& editor_;
  std::map<std::string, QPointer<PictureOverlay>> pictures_;
  std::vector<SecretPill*> pills_;
  std::vector<CopyChip*> chips_;
  std::vector<SplitDivider*> dividers_;  // children of band_
  QPointer<QWidget> band_;
  QTimer* spots_ = nullptr;
  QElapsedTimer clock_;
  // The editor text last seen (only its mirror's generation when it has one), its line starts,
  // credentials and what they get under the marks.
  struct Seen {
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
    uint64_t generation = 0;
    std::vector<std::size_t> starts;
    std::vector<secrets::Credential> found;
    // Lines too long to read at once were touched: their credentials come with the suggestions
    // that the worker reads.
    bool waiting = false;
    std::optional<store::SecretMarks> marks_of;
    std::vector<notes::inlines::SecretMark> marks;
    std::map<std::string, std::string> fingerprints;  // value -> fingerprint
  } seen_;
  bool building_ = false;
};

}  // namespace ui::notes
