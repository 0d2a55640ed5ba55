// The Photos screen's state: the viewer's picture, the inputs, and the words written from them.
#include "ui/photos/state.hpp"

#include <QLineEdit>
#include <QTimer>

#include "store/i18n.hpp"
#include "ui/photos/logic.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::photos {

PhotosState::PhotosState(ground::SessionParts session, Host& host, QObject* parent)
    : QObject(parent), session_(std::move(session)), host_(host) {
  using i18n::tr;
  photo_search = ground::line_input("photo-recherche", tr("Chercher (mots, note…)", "Search (words, note…)"));
  photo_word = ground::line_input("photo-mot", tr("Ajouter un mot…", "Add a word…"));
  connect(photo_search, &QLineEdit::textChanged, this, [this] { session_.notify(); });
  // Enter, with or without a modifier, adds the typed words to the viewed picture.
  connect(photo_word, &QLineEdit::returnPressed, this, [this] { add_photo_words(); });
}

PhotosState::~PhotosState() {
  for (QWidget* w : std::initializer_list<QWidget*>{photo_search, photo_word})
    if (w && !w->parent()) delete w;
}

void PhotosState::open_photo(const std::string& image_id) {
  host_.viewer_opens();
  selected_photo_ = image_id;
  session_.notify();
  if (photo_word) {
    photo_word->clear();
    // The input is placed in the viewer by the redraw: the focus follows once it is there.
    QTimer::singleShot(0, photo_word, [input = photo_word] {
      if (input) input->setFocus(Qt::OtherFocusReason);
    });
  }
}

void PhotosState::close_photo() {
  selected_photo_.reset();
  session_.notify();
  host_.viewer_closed();
}

void PhotosState::open_photo_note(const std::string& note_id) {
  selected_photo_.reset();
  host_.open_note(note_id);
  session_.notify();
}

void PhotosState::add_photo_words() {
  if (!selected_photo_ || !photo_word) return;
  const std::string id = *selected_photo_;
  const std::string typed = photo_word->text().toStdString();
  auto info = session_.store.image(id);
  if (!info || !*info) return;
  std::vector<std::string> words = (*info)->words;
  split_words(words, typed);
  if (session_.store.set_image_words(id, words)) {
    photo_word->clear();
    session_.reload();
    session_.wrote();
  }
  session_.notify();
}

void PhotosState::remove_photo_word(const std::string& image_id, const std::string& word) {
  auto info = session_.store.image(image_id);
  if (!info || !*info) return;
  std::vector<std::string> words = (*info)->words;
  std::erase(words, word);
  (void)session_.store.set_image_words(image_id, words);
  session_.reload();
  session_.wrote();
  session_.notify();
}

}  // namespace ui::photos
