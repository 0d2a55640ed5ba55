#include "ui/notes/overlay_layer.hpp"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "store/secrets.hpp"
#include "ui/notes/banners.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/notes/overlays.hpp"
#include "ui/notes/picture_overlay.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/notes/suggestions.hpp"
#include "ui/photos/state.hpp"
#include "ui/ground/session.hpp"
#include "ui/notes/editing.hpp"

namespace ui::notes {
namespace {

// The rectangles (viewport coordinates) covering UTF-16 positions [from, to) of a block, one per
// visual line it spans.
std::vector<QRectF> range_rects(const BodyEditor& editor, const QTextBlock& block, int from, int to) {
  std::vector<QRectF> out;
  const QRectF r = editor.block_rect(block);
  QTextLayout* layout = block.layout();
  if (!layout) return out;
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    const int ls = line.textStart(), le = ls + line.textLength();
    const int a = std::max(from, ls), b = std::min(to, le);
    if (a > b || (a == b && from != to)) continue;
    const qreal x1 = line.cursorToX(a), x2 = line.cursorToX(b);
    out.emplace_back(r.left() + x1, r.top() + line.y(), x2 - x1, line.height());
  }
  return out;
}

template <class T, class Make>
T* pooled(std::vector<T*>& pool, std::size_t index, Make make) {
  if (index == pool.size()) pool.push_back(make());
  return pool[index];
}

}  // namespace

InlineLayer::InlineLayer(const NotesStates& states, BodyEditor& editor)
    : QObject(editor.viewport()), states_(states), editor_(editor) {
  setObjectName("place-calques");
  clock_.start();
  spots_ = new QTimer(this);
  spots_->setInterval(40);
  connect(spots_, &QTimer::timeout, this, [this] { tick(); });
  // A scroll moves the overlays at once, before the viewport paints the new lines.
  connect(&editor_, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
    if (dy != 0) rebuild();
  });
  connect(editor_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { rebuild(); });
  editor_.viewport()->installEventFilter(this);
  // A password shown in clear never outlives its note.
  connect(&states_.session, &ground::Session::current_changed, this, [this] { states_.suggestions.conceal_secrets(); });
}

bool InlineLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_.viewport() && event->type() == QEvent::Resize) rebuild();
  return false;
}

QWidget* InlineLayer::divider_band() {
  QWidget* area = editor_.parentWidget();
  QWidget* holder = area ? area->parentWidget() : nullptr;
  if (!holder) return nullptr;
  if (!band_ || band_->parentWidget() != holder) {
    // The dividers go with the band they were children of.
    delete band_.data();
    dividers_.clear();
    band_ = new QWidget(holder);
    band_->setObjectName("place-separations");
    band_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Right above the body area, under whatever the holder stacks over it (the remembering panel).
    const QObjectList siblings = holder->children();
    for (qsizetype i = siblings.indexOf(area) + 1; i < siblings.size(); ++i)
      if (auto* w = qobject_cast<QWidget*>(siblings[i]); w && w != band_) {
        band_->stackUnder(w);
        break;
      }
  }
  QWidget* viewport = editor_.viewport();
  QRect r(viewport->mapTo(holder, QPoint(0, 0)), viewport->size());
  r.setLeft(r.left() - notes::inlines::kDividerMargin);
  if (band_->geometry() != r) band_->setGeometry(r);
  return band_;
}

void InlineLayer::tick() {
  const float t = static_cast<float>(clock_.elapsed() % notes::inlines::kSpotCycleMs) / notes::inlines::kSpotCycleMs;
  for (auto* pill : pills_)
    if (pill->isVisible() && pill->masked()) pill->set_phase(t);
}

namespace {

// Touched lines longer than this are not read on the UI thread.
constexpr std::size_t kReadAtOnce = 128 * 1024;

}  // namespace

// One rebuild: the viewport as it was read at its start, the text it placed over, and the
// overlays it used so far (the rest are hidden at its end).
struct InlineLayer::Pass {
  QWidget* viewport = nullptr;
  int view_height = 0;
  float text_width = 0;
  int line_height = 0;
  std::optional<float> room;
  std::shared_ptr<const std::string> text;
  std::set<std::string> pictures_used;
  std::size_t pills_used = 0, chips_used = 0, dividers_used = 0;
};

void InlineLayer::rebuild() {
  if (building_) return;
  building_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{building_};

  conceal_unhovered_secret();
  const store::Note* note = states_.session.current_note();
  Pass pass = read_view();
  if (note && editor_.isVisible()) {
    pass.room = picture_room(pass.viewport);
    // Credentials are detected over the whole text (their numbers count from its start), again
    // only when the text or the note's marks changed.
    pass.text = editor_utf8_shared(editor_);
    follow_credentials(pass.text);
    mark_secrets(*note, *pass.text);
    place_lines(pass);
    place_dividers(*note, pass);
  }
  hide_unused(pass);
  animate_spots(pass.pills_used);
}

// The revealed value stays shown only while the pointer rests on one of its pills; a pill
// hidden, moved or destroyed under the pointer gets no leave event.
void InlineLayer::conceal_unhovered_secret() {
  if (const std::optional<std::string>& revealed = states_.suggestions.revealed_secret()) {
    bool hovered = false;
    for (auto* pill : pills_)
      if (pill->isVisible() && pill->hovered() && pill->fingerprint() == *revealed) hovered = true;
    if (!hovered) states_.suggestions.conceal_secrets();
  }
}

InlineLayer::Pass InlineLayer::read_view() const {
  Pass pass;
  pass.viewport = editor_.viewport();
  pass.view_height = pass.viewport->height();
  pass.text_width = static_cast<float>(pass.viewport->width());
  pass.line_height = editor_.line_height();
  return pass;
}

std::optional<float> InlineLayer::picture_room(QWidget* viewport) const {
  std::optional<float> room;
  if (states_.session.editor_bounds) {
    const QRectF& b = *states_.session.editor_bounds;
    const QPoint origin = viewport->mapTo(viewport->window(), QPoint(0, 0));
    room = static_cast<float>(b.x() + b.width() - origin.x());
  }
  return room;
}

// The suggestions already detected them on the stored form of this very text.
std::optional<std::vector<secrets::Credential>> InlineLayer::credentials_from_suggestions(const std::string& text) {
  const notes::SuggestionsState& suggestions = states_.suggestions;
  // While a long text still comes in, its whole text is not made for this: the suggestions
  // read one made before, or read again once it is in.
  if (!whole_text_state(editor_).made) return std::nullopt;
  if (!suggestions.read_from(states_.editing.body_shared())) return std::nullopt;
  return notes::inlines::to_editor_offsets(suggestions.body(), text, suggestions.credentials());
}

void InlineLayer::follow_credentials(const std::shared_ptr<const std::string>& text) {
  // The editor's own text is not kept between rebuilds (its mirror then edits it in place):
  // the mirror tells what changed since.
  TextMirror* mirror = TextMirror::of(editor_.document());
  std::optional<TextMirror::Changed> changed;
  if (mirror && !seen_.text && !seen_.starts.empty() && seen_.generation != mirror->generation())
    changed = mirror->changed_since(seen_.generation);
  if (seen_.starts.empty() || (!seen_.text && seen_.generation != (mirror ? mirror->generation() : 0) && !changed)) {
    seen_.starts = notes::inlines::line_starts(*text);
    auto moved = credentials_from_suggestions(*text);
    seen_.waiting = !moved && text->size() > kReadAtOnce;
    seen_.found = moved           ? std::move(*moved)
                  : seen_.waiting ? std::vector<secrets::Credential>{}
                                  : secrets::detect(*text);
    seen_.marks_of.reset();
  } else if (changed || (seen_.text && text != seen_.text && *text != *seen_.text)) {
    // An edit: only the lines it touched are read again, when they are few.
    const bool read = changed ? notes::inlines::follow_edit(
                                    changed->before, *text,
                                    notes::inlines::touched_lines(changed->before, *text, changed->head, changed->tail),
                                    seen_.found, seen_.starts, kReadAtOnce)
                              : notes::inlines::follow_edit(*seen_.text, *text, seen_.found, seen_.starts, kReadAtOnce);
    if (!read) seen_.waiting = true;
    seen_.marks_of.reset();
  }
  seen_.text = mirror ? nullptr : text;
  seen_.generation = mirror ? mirror->generation() : 0;
  if (seen_.waiting) {
    if (auto moved = credentials_from_suggestions(*text)) {
      seen_.found = std::move(*moved);
      seen_.waiting = false;
      seen_.marks_of.reset();
    }
  }
}

void InlineLayer::mark_secrets(const store::Note& note, const std::string& text) {
  if (seen_.marks_of != note.secrets) {
    if (seen_.fingerprints.size() > 4096) seen_.fingerprints.clear();
    seen_.marks = notes::inlines::secret_marks(text, seen_.found, note.secrets, &seen_.fingerprints, &seen_.starts);
    std::stable_sort(seen_.marks.begin(), seen_.marks.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    seen_.marks_of = note.secrets;
  }
}

// Start at the first laid-out line; a picture whose reference line scrolled out while its
// spacer lines still show is drawn from that reference line.
QTextBlock InlineLayer::first_block_to_place() const {
  QTextBlock block = editor_.first_visible_block();
  for (QTextBlock back = block; back.isValid() && notes::inlines::is_spacer_line(back.text().toStdString());) {
    back = back.previous();
    if (back.isValid()) block = back;
  }
  return block;
}

void InlineLayer::place_lines(Pass& pass) {
  for (QTextBlock block = first_block_to_place(); block.isValid(); block = block.next()) {
    const QRectF r = editor_.block_rect(block);
    if (r.top() > pass.view_height) break;
    if (!block.isVisible() || block.length() <= 1) continue;
    const std::string line = block.text().toStdString();
    if (notes::inlines::is_spacer_line(line)) continue;

    if (auto id = notes::inlines::parse_inline_image_ref(line)) {
      place_picture(std::string(*id), r, pass);
      continue;
    }
    place_marks(block, line, pass);
  }
}

void InlineLayer::place_picture(const std::string& pid, const QRectF& r, Pass& pass) {
  const store::ImageInfo* info = states_.session.mirror.find_image(pid);
  if (!info) return;
  auto size = states_.editing.image_size(pid);
  if (!size) return;
  if (!states_.session.pictures().size(*info)) return;  // its file is gone or no picture
  const float origin_x = static_cast<float>(r.left());
  const auto box = notes::inlines::picture_box(static_cast<uint32_t>(std::max(0, size->first)),
                                               static_cast<uint32_t>(std::max(0, size->second)), pass.text_width,
                                               pass.room ? std::optional<float>(*pass.room - origin_x) : std::nullopt);
  auto& slot = pictures_[pid];
  if (!slot)
    slot = new PictureOverlay(states_.session.pictures(), states_.photos, states_.scribble, pid, pass.viewport);
  slot->set(*info, QSize(static_cast<int>(box.w), static_cast<int>(box.h)),
            states_.photos.describing(pid));
  slot->move(static_cast<int>(origin_x), static_cast<int>(r.top()) + 3);
  slot->show();
  slot->raise();
  pass.pictures_used.insert(pid);
}

void InlineLayer::place_marks(const QTextBlock& block, const std::string& line, Pass& pass) {
  const auto b = static_cast<std::size_t>(block.blockNumber());
  if (b >= seen_.starts.size()) return;
  const std::size_t line_start = seen_.starts[b];
  const std::size_t line_end = b + 1 < seen_.starts.size() ? seen_.starts[b + 1] : pass.text->size() + 1;
  auto mark = std::lower_bound(seen_.marks.begin(), seen_.marks.end(), line_start,
                               [](const notes::inlines::SecretMark& m, std::size_t at) { return m.start < at; });
  for (; mark != seen_.marks.end() && mark->start < line_end; ++mark) {
    const int from = static_cast<int>(notes::inlines::utf16_of_byte(line, mark->start - line_start));
    const int to = static_cast<int>(notes::inlines::utf16_of_byte(line, std::min(mark->end - line_start, line.size())));
    const auto rects = range_rects(editor_, block, from, to);
    if (rects.empty()) continue;
    if (mark->kind == notes::inlines::SecretMark::Kind::Pill)
      place_pills(*mark, rects, pass);
    else
      place_chip(*mark, rects.back(), pass);
  }
}

// One pill over each visual line the value spans.
void InlineLayer::place_pills(const notes::inlines::SecretMark& mark, const std::vector<QRectF>& rects, Pass& pass) {
  const bool masked = states_.suggestions.revealed_secret() != mark.fingerprint;
  for (const QRectF& piece : rects) {
    auto* pill = pooled(pills_, pass.pills_used++,
                        [&] { return new SecretPill(states_.session, states_.suggestions, pass.viewport); });
    const auto g = notes::inlines::pill_rect(static_cast<float>(piece.left()), static_cast<float>(piece.top()),
                                             static_cast<float>(piece.right()), static_cast<float>(piece.height()));
    pill->set(mark.number, mark.value, mark.fingerprint, masked);
    pill->setGeometry(static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(g.w), static_cast<int>(g.h));
    pill->show();
    pill->raise();
  }
}

// The chip sits right after the end of the value.
void InlineLayer::place_chip(const notes::inlines::SecretMark& mark, const QRectF& end, Pass& pass) {
  auto* chip = pooled(chips_, pass.chips_used++, [&] { return new CopyChip(states_.session, pass.viewport); });
  chip->set(mark.number, mark.value, mark.credential, static_cast<int>(end.height()) - 2);
  chip->move(static_cast<int>(end.right()) + 12, static_cast<int>(end.top()) + 1);
  chip->show();
  chip->raise();
}

// Split dividers: above the first line of every proposed section but the first.
void InlineLayer::place_dividers(const store::Note& note, Pass& pass) {
  const notes::SuggestionsState& suggestions = states_.suggestions;
  const bool put_off = suggestions.split_later().contains(note.id);
  QWidget* band = nullptr;
  if (notes::split_due(states_.editing.seconds_open(), put_off, suggestions.split().has_value()) &&
      (band = divider_band())) {
    std::vector<std::size_t> starts;
    for (const auto& s : *suggestions.split()) starts.push_back(s.start);
    for (const auto& d : notes::inlines::divider_lines(*pass.text, starts)) {
      const QTextBlock b = editor_.document()->findBlockByNumber(static_cast<int>(d.line));
      if (!b.isValid()) continue;
      const QRectF r = editor_.block_rect(b);
      if (r.bottom() < 0 || r.top() > pass.view_height) continue;
      const float middle = notes::inlines::divider_middle(static_cast<float>(r.top()),
                                                          static_cast<float>(pass.line_height), d.blank_before);
      auto* divider = pooled(dividers_, pass.dividers_used++, [&] { return new SplitDivider(band); });
      divider->setGeometry(0, static_cast<int>(middle - notes::inlines::kDividerHeight / 2),
                           static_cast<int>(pass.text_width) + notes::inlines::kDividerMargin,
                           static_cast<int>(notes::inlines::kDividerHeight));
      divider->show();
      divider->raise();
    }
  }
}

void InlineLayer::hide_unused(const Pass& pass) {
  for (auto& [id, widget] : pictures_)
    if (widget && !pass.pictures_used.contains(id)) widget->hide();
  std::erase_if(pictures_, [](const auto& e) { return !e.second; });
  for (std::size_t i = pass.pills_used; i < pills_.size(); ++i) pills_[i]->hide();
  for (std::size_t i = pass.chips_used; i < chips_.size(); ++i) chips_[i]->hide();
  for (std::size_t i = pass.dividers_used; i < dividers_.size(); ++i) dividers_[i]->hide();
  if (band_) band_->setVisible(pass.dividers_used > 0);
}

// The spots move only while a masked pill shows.
void InlineLayer::animate_spots(std::size_t pills_used) {
  bool animate = false;
  for (std::size_t i = 0; i < pills_used; ++i) animate = animate || pills_[i]->masked();
  if (animate && !spots_->isActive()) spots_->start();
  if (!animate) spots_->stop();
}

}  // namespace ui::notes
