// The editor in the whole window with two pictures (one drawn over), a masked password, a copy
// chip, the banners and the task section. Setting MORAVEL_SHOT_DIR saves the screenshot there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include "store/secrets.hpp"
#include "support/window.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/tag_popup.hpp"

namespace {

// Paints a diagonal gradient from `a` at the top left to `b` at the bottom right and returns the
// PNG-encoded bytes, which the test stores as an ordinary picture.
std::string picture_png(int w, int h, QColor a, QColor b) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  p.fillRect(image.rect(), g);
  // The painter has to finish with the image before it is saved; left alone, it would stay active
  // until the function returns.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

using EditorShots = WindowTest;

TEST_F(EditorShots, PicturesPasswordChipBannersAndTasks) {
  store::Store& st = *other;
  (void)st.set_meta("lang", "fr");
  // From here on this note hides the fixture's `other`, so the store is reached through `st`.
  auto other = store::Note::create("Liste", "#courses du mois", "Maison");
  (void)st.save_note(other);
  // Saved with a throwaway body first: the pictures need the note's id, and the real body needs
  // the pictures' ids.
  auto note = store::Note::create("Voyage à Lisbonne", "x", "Perso/Voyages");
  (void)st.save_note(note);
  auto first = st.add_image(note.id, picture_png(900, 420, QColor(40, 90, 160), QColor(220, 140, 60)));
  auto second = st.add_image(note.id, picture_png(600, 300, QColor(30, 120, 90), QColor(200, 200, 220)));
  ASSERT_TRUE(first && second);
  store::Stroke stroke{0xff3b30ff, 8, false, {{60, 60}, {200, 160}, {340, 90}, {480, 220}}};
  store::Stroke marker{0xffd60aff, 24, true, {{80, 240}, {520, 250}}};
  ASSERT_TRUE(st.save_strokes(second->id, {stroke, marker}).has_value());
  (void)st.set_image_words(first->id, {"tram", "alfama"});
  note.body =
      "# Voyage #voyage\n"
      "Vol du matin, hôtel près de l'Alfama.\n"
      "![capture](moravel:" +
      first->id +
      ")\n"
      "Wifi de l'hôtel\n"
      "mot de passe : Tr0ub4dour&3\n"
      "login: marie.dupont@example.org\n"
      "- [ ] réserver le tram 28 demain\n"
      "- [x] passeport\n"
      "- [ ] acheter un guide\n"
      "![capture](moravel:" +
      second->id +
      ")\n"
      "À voir :\n"
      "- Belém\n- Sintra\n- LX Factory\n"
      "\n"
      "# Courses #courses\n"
      "pain, lait, œufs\n"
      "mdp du casier : Zx9!qwerty42\n";
  // Only the first password is confirmed, so it is masked; the one on the last line stays
  // unanswered, for the password banner to ask about.
  note.secrets.yes.push_back(secrets::fingerprint("Tr0ub4dour&3"));
  (void)st.save_note(note);

  open_window(1320, 900);
  app->editing().open_note(note.id);
  // Set by hand, this raises the pasted-picture banner without going through the clipboard.
  app->editing().pasted_image = second->id;
  // 200 s after opening is past the 180 s the split banner waits. The time is captured by value
  // because the clock keeps being read after this line.
  const auto t = app->editing().opened_at;
  app->clock = [t] { return t + std::chrono::seconds(200); };
  redraw();
  shot("editor");
  // Further down: the picture drawn over, the bullets and the split divider.
  app->editing().body_input->verticalScrollBar()->setValue(app->editing().body_input->verticalScrollBar()->maximum());
  settle();
  shot("editor-bas");
  // The hashtag menu after "#" at the end of the note.
  app->editing().pasted_image.reset();
  app->editing().body_input->setFocus();
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClick(app->editing().body_input, Qt::Key_Return);
  QTest::keyClicks(app->editing().body_input, "#");
  auto* body = dynamic_cast<ui::notes::BodyEditor*>(app->editing().body_input.data());
  ASSERT_NE(body, nullptr);
  // The menu opens only after a short wait, so a screenshot taken right after the key would miss
  // it.
  ASSERT_TRUE(settle([&] { return body->completer()->is_open(); }));
  shot("completion");
}

}  // namespace
