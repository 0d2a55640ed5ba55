// Every screen at every width a person gives the window, 420 to 1920 px in steps of 20, in both
// languages, through real resizes of the one window: no screen or question makes the window wider
// than it was made; each visible enabled button is the widget that a click at its centre reaches;
// no control or text is cut by what holds it or covered by a widget lying over it; nothing that
// wraps or elides scrolls sideways; the note's text keeps room to be read in the wide layout. The
// run prints a table of the widths and screens with what it found in each.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

#include "remember/remember.hpp"
#include "ui/photos/state.hpp"
#include "ui/settings/state.hpp"
#include "ui/trash/state.hpp"
#include "store/i18n.hpp"
#include "support/pointer.hpp"
#include "support/window.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/window/root_layout.hpp"
#include "ui/ground/widgets.hpp"
#include "ui/timeline/logic.hpp"

namespace {

using ui::ground::View;

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "mot ";
  return out;
}

// Where `w` lies in the window, and whether a holder cuts it there: nullopt when it is scrolled
// out of (or partly out of) a scroll area's view along the direction that area scrolls, else
// the holder that cuts it (null when none does).
std::optional<const QWidget*> cut_by(const QWidget* w) {
  const QWidget* top = w->window();
  QRect seen(w->mapTo(top, QPoint(0, 0)), w->size());
  const QRect whole = seen;
  for (const QWidget* holder = w->parentWidget(); holder; holder = holder->parentWidget()) {
    const QRect bounds(holder->mapTo(top, QPoint(0, 0)), holder->size());
    const QRect left = seen.intersected(bounds);
    if (left == seen) continue;
    const auto* area =
        holder->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(holder->parentWidget()) : nullptr;
    if (area && area->viewport() == holder) {
      // Cut where the area scrolls: the person scrolls to see the rest.
      if (left.isEmpty()) return std::nullopt;
      const bool across = left.left() != seen.left() || left.right() != seen.right();
      if (!across || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return std::nullopt;
    }
    if (left != whole) return holder;
  }
  return nullptr;
}

// A widget seen from a point: whether the topmost widget there is `w`, inside it, or (when `w`
// lets the mouse through) a holder of it.
bool on_top_at(QWidget* w, QPoint at) {
  QWidget* got = pointer::topmost(w, at);
  return pointer::within(got, w) || (w->testAttribute(Qt::WA_TransparentForMouseEvents) && pointer::within(w, got));
}

// The rectangle a label draws its text in.
QRect text_rect(const QLabel* label) {
  const QRect box = label->contentsRect();
  int flags = static_cast<int>(label->alignment());
  if (label->wordWrap()) flags |= Qt::TextWordWrap;
  return label->fontMetrics().boundingRect(box, flags, label->text()).intersected(box);
}

// What is wrong with what the person sees under `root`, one line each.
std::vector<std::string> faults_under(QWidget* root) {
  std::vector<std::string> out;
  auto say = [&](const QWidget* w, const std::string& what) {
    out.push_back(pointer::describe(w).toStdString() + " " + what);
  };
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.push_back(root);
  for (QWidget* w : all) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
    auto* button = qobject_cast<QAbstractButton*>(w);
    auto* label = qobject_cast<QLabel*>(w);
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (!button && !edit && !(label && !label->text().isEmpty())) continue;
    const auto cut = cut_by(w);
    if (!cut) continue;  // scrolled out of view: nothing to judge there
    if (*cut) say(w, "is cut by " + pointer::describe(*cut).toStdString());
    if ((button || edit) && w->isEnabled() && !on_top_at(w, w->rect().center()))
      say(w, "is under " + pointer::describe(pointer::topmost(w, w->rect().center())).toStdString());
    if (button && !button->text().isEmpty() && (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) &&
        button->width() < button->sizeHint().width())
      say(w, fmt::format("cuts its label ({} px of {})", button->width(), button->sizeHint().width()));
    if (label && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text())) {
      const QRect box = label->contentsRect();
      // An eliding label cuts its text with "…" on purpose.
      const bool elides = dynamic_cast<ui::ground::ElidingLabel*>(label) != nullptr;
      if (!elides && !label->wordWrap() && label->fontMetrics().horizontalAdvance(label->text()) > box.width())
        say(w, fmt::format("cuts its text \"{}\" ({} px of {})", label->text().toStdString(), box.width(),
                           label->fontMetrics().horizontalAdvance(label->text())));
      if (label->wordWrap() && label->heightForWidth(label->width()) > label->height())
        say(w, fmt::format("cuts its wrapped text ({} px high of {})", label->height(),
                           label->heightForWidth(label->width())));
      const QRect t = text_rect(label).adjusted(1, 1, -1, -1);
      if (t.isValid())
        for (QPoint p : {t.center(), t.topLeft(), t.topRight(), t.bottomLeft(), t.bottomRight()})
          if (!on_top_at(w, p)) {
            say(w, "has its text under " + pointer::describe(pointer::topmost(w, p)).toStdString());
            break;
          }
    }
  }
  return out;
}

// What the width does wrong under `root`, one line each: a scroll area that scrolls sideways or
// was scrolled so (every text here wraps or is cut with "…"), a line edit the person is not in
// that shows the end of its text with its first letters scrolled out, the editor's header cutting
// its folder or date, a Timeline card cut by what holds it or too narrow for its texts, and, in
// the wide layout, a note body under 320 px.
std::vector<std::string> width_faults_under(QWidget* root, bool narrow) {
  std::vector<std::string> out;
  auto say = [&](const QWidget* w, const std::string& what) {
    out.push_back(pointer::describe(w).toStdString() + " " + what);
  };
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.push_back(root);
  for (QWidget* w : all) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      const QScrollBar* bar = area->horizontalScrollBar();
      if (bar->isVisible()) say(w, fmt::format("shows a horizontal scroll bar (0 to {} px)", bar->maximum()));
      if (bar->value() != 0) say(w, fmt::format("is scrolled {} px sideways", bar->value()));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->hasFocus() && !edit->displayText().isEmpty()) {
      // Where the text starts: the caret's place less the width of the text before it.
      const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
      const int start =
          caret.center().x() - edit->fontMetrics().horizontalAdvance(edit->displayText().left(edit->cursorPosition()));
      if (start < edit->contentsRect().left() - 1)
        say(w, fmt::format("shows \"{}\" with its first {} px scrolled out", edit->displayText().toStdString(),
                           edit->contentsRect().left() - start));
    }
    if (w->objectName().startsWith("carte-")) {
      if (const auto cut = cut_by(w); cut && *cut) say(w, "is cut by " + pointer::describe(*cut).toStdString());
      const int least = 2 * ui::timeline::kCardPadding + ui::timeline::kCardTextMin;
      if (w->width() < least) say(w, fmt::format("is {} px wide, its texts need {}", w->width(), least));
    }
    // The editor's header keeps its folder and its last change whole (the folder is at most two
    // segments, the date a short one): they are cut only where the header has no room left.
    if (w->objectName() == "dossier" || w->objectName() == "modifiee")
      if (auto* label = qobject_cast<QLabel*>(w); label && label->text() != label->toolTip())
        say(w, fmt::format("shows \"{}\" of \"{}\"", label->text().toStdString(), label->toolTip().toStdString()));
    if (!narrow && w->objectName() == "corps")
      if (auto* body = qobject_cast<QPlainTextEdit*>(w); body && body->viewport()->width() < 320)
        say(w, fmt::format("keeps {} px for the note's text", body->viewport()->width()));
  }
  return out;
}

class Sweep : public WindowTest {
 public:  // for the screens' lambdas
  void SetUp() override {
    ASSERT_TRUE(other->set_meta("lang", "fr"));
    // A note that calls for every banner: a password, bullets, two topics, and a pasted picture.
    // Its long paragraph wraps at every width.
    const std::string paragraph =
        "Le développement d'une application de notes demande beaucoup d'attention aux détails, surtout quand la "
        "fenêtre change de largeur et que le texte doit se replier proprement sans jamais couper les premières "
        "lettres. ";
    mixed = add_note("Accessibilité du clavier et des lecteurs d'écran",
                     "# Réunion #travail\n" + words(40) + "\n" + paragraph + paragraph + paragraph +
                         "\nmot de passe : Tr0ub4dour&3\n- pain\n- lait\n- œufs\n# Courses\n" + words(40));
    ASSERT_TRUE(other->set_points(mixed.id, "fp",
                                  {{"Appeler la banque au sujet du prêt immobilier", "2026-03-06", "a_faire"},
                                   {"Garder les reçus de la pharmacie pour le remboursement", "", "a_retenir"}}));
    auto image = other->add_image(mixed.id, png_bytes(800, 600));
    ASSERT_TRUE(image.has_value());
    picture = image->id;
    add_note("Courses", "- [ ] pain\n- [x] lait\n- [ ] rendez-vous chez le dentiste demain 9h #maison", "Maison");
    add_note("Projet", "Relire le plan #travail\n- [ ] envoyer le devis vendredi", "Travail");
    auto gone = add_note("Ancienne", "brouillon à jeter");
    ASSERT_TRUE(other->delete_note(gone.id));
    open_window(1320, 840);
  }

  // The note with its four banners open, the split one being due.
  void open_mixed() {
    app->editing().open_note(mixed.id);
    app->editing().pasted_image = picture;
    const auto at = app->editing().opened_at;
    app->clock = [at] { return at + std::chrono::seconds(200); };
    app->refresh_tick();
    ASSERT_TRUE(settle([&] { return find("b-sujets") && find("b-mdp") && find("b-puces") && find("b-image"); }));
  }

  store::Note mixed;
  std::string picture;
};

TEST_F(Sweep, NoScreenWidensTheWindowOrCutsWhatItShowsAtAnyWidth) {
  struct Screen {
    const char* name;
    std::function<void(Sweep&)> open;
    const char* root;  // the overlay the person sees alone, or "" for the whole window
    bool narrow_only = false;
  };
  const std::vector<Screen> screens = {
      {"Timeline", [](Sweep& t) { t.app->show_timeline(); }, ""},
      {"Notes", [](Sweep& t) { t.open_mixed(); }, ""},
      {"Trash question",
       [](Sweep& t) {
         t.open_mixed();
         t.click("supprimer");
       },
       ""},
      {"Notes list",
       [](Sweep& t) {
         t.open_mixed();
         t.app->narrow_back();
       },
       "", true},
      {"Memory panel",
       [](Sweep& t) {
         t.open_mixed();
         t.click("contexte-bouton");
       },
       "contexte-boite"},
      {"Due",
       [](Sweep& t) {
         t.open_mixed();
         t.app->narrow_back();
         t.app->select_due_tab();
       },
       ""},
      {"Tasks", [](Sweep& t) { t.app->show_tasks_view(); }, ""},
      {"Photos", [](Sweep& t) { t.app->show_photos(); }, ""},
      {"Viewer",
       [](Sweep& t) {
         t.app->show_photos();
         t.app->photos().open_photo(t.picture);
       },
       "visionneuse"},
      {"Scribble", [](Sweep& t) { t.app->scribble().start(t.picture); }, "gribouillage"},
      {"Trash", [](Sweep& t) { t.app->show_trash(); }, ""},
      {"Empty trash?",
       [](Sweep& t) {
         t.app->show_trash();
         settle();
         t.click("vider");
       },
       ""},
      {"Purge?",
       [](Sweep& t) {
         t.app->show_trash();
         settle();
         t.click("purger-0");
       },
       ""},
      {"Settings", [](Sweep& t) { t.app->show_settings(); }, ""},
      {"Drawer",
       [](Sweep& t) {
         t.app->show_timeline();
         settle();
         t.click("menu");
       },
       "tiroir", true},
  };
  // Up in French, down in English: each width is reached from a narrower one and from a wider one.
  std::vector<int> widths;
  for (int w = 420; w <= 1920; w += 20) widths.push_back(w);
  std::map<std::string, std::map<std::string, std::string>> table;  // column -> screen -> cell
  std::vector<std::string> columns;
  int faults = 0;
  for (const char* lang : {"fr", "en"}) {
    app->settings().set_language(lang);
    for (int width : widths) {
      const std::string column = fmt::format("{} {}", width, lang);
      columns.push_back(column);
      resize(width, 840);
      for (const Screen& s : screens) {
        if (s.narrow_only && !app->narrow) continue;
        SCOPED_TRACE(s.name + (" at " + column));
        app->photos().close_photo();
        if (app->scribble().editor()) app->scribble().editor()->close();
        app->close_drawer();
        app->ai().close_panel();
        app->editing().cancel_trash();
        app->trash().cancel_empty_trash();
        app->trash().cancel_purge();
        app->select_notes_tab();
        settle();
        // The window as the person left it, even after a screen that widened it.
        resize(width, 840);
        s.open(*this);
        settle();
        QWidget* root = *s.root ? find(s.root) : top();
        std::vector<std::string> found;
        if (window->width() != width) found.push_back(fmt::format("the window is made {} px wide", window->width()));
        if (!root || !root->isVisible()) {
          found.push_back(std::string(s.root) + " is not shown");
        } else {
          for (auto& f : faults_under(root)) found.push_back(std::move(f));
          for (auto& f : width_faults_under(root, app->narrow)) found.push_back(std::move(f));
        }
        table[column][s.name] = found.empty() ? "ok" : std::to_string(found.size());
        for (const auto& f : found) ADD_FAILURE() << s.name << " at " << column << ": " << f;
        faults += static_cast<int>(found.size());
      }
    }
    std::reverse(widths.begin(), widths.end());
  }
  // The table, for the record of a run: a line a width, a column a screen.
  std::string printed = fmt::format("{:<9}", "");
  for (const Screen& s : screens) printed += fmt::format("{:>15}", s.name);
  printed += "\n";
  for (const auto& c : columns) {
    printed += fmt::format("{:<9}", c);
    for (const Screen& s : screens) {
      auto it = table[c].find(s.name);
      printed += fmt::format("{:>15}", it == table[c].end() ? "-" : it->second);
    }
    printed += "\n";
  }
  std::cout << printed;
  EXPECT_EQ(faults, 0);
}

}  // namespace

// In the narrowest wide window the remembering panel is wider than the editor: it reaches left
// over the list, whole in the window, its button still at the editor's corner; when the narrow
// layout goes back to the list, it goes with the editor.
TEST_F(Sweep, TheRememberingPanelReachesOverTheListAndLeavesWithTheEditor) {
  resize(static_cast<int>(ui::window::kWideLeast), 840);
  open_mixed();
  click("contexte-bouton");
  ASSERT_TRUE(settle([&] { return shown("contexte-boite"); }));
  QWidget* panel = find("contexte-boite");
  QWidget* page = find("editeur-note");
  const QRect on_window(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
  const QRect editor(page->mapTo(window.get(), QPoint(0, 0)), page->size());
  EXPECT_GT(panel->width(), editor.width());
  EXPECT_LT(on_window.left(), editor.left());
  EXPECT_TRUE(window->rect().contains(on_window));
  QWidget* button = find("contexte-bouton");
  const QRect b(button->mapTo(window.get(), QPoint(0, 0)), button->size());
  EXPECT_TRUE(editor.contains(b));
  EXPECT_TRUE(faults_under(panel).empty());

  resize(420, 840);
  app->editing().open_note(mixed.id);
  settle();
  if (!shown("contexte-boite")) click("contexte-bouton");
  ASSERT_TRUE(settle([&] { return shown("contexte-boite"); }));
  app->narrow_back();
  ASSERT_TRUE(settle([&] { return !shown("editeur-note"); }));
  EXPECT_FALSE(shown("place-memoire"));
  EXPECT_FALSE(shown("contexte-boite"));
}

// In the narrowest window the move-to-trash question fits the editor's header, clear of the
// remembering panel's button, and its "yes" clicked through the window moves the note to the
// trash, in both languages.
TEST_F(Sweep, TheTrashQuestionFitsANarrowEditorAndItsYesMovesTheNote) {
  resize(420, 840);
  for (const char* lang : {"fr", "en"}) {
    SCOPED_TRACE(lang);
    app->settings().set_language(lang);
    const store::Note note = add_note(std::string("À jeter ") + lang, "brouillon");
    ASSERT_TRUE(other->set_points(note.id, "fp", {{"Rappeler le garagiste", "", "a_retenir"}}));
    app->reload();
    app->editing().open_note(note.id);
    ASSERT_TRUE(settle([&] { return shown("contexte-bouton"); }));
    click("supprimer");
    ASSERT_TRUE(settle([&] { return shown("supprimer-oui") && shown("supprimer-non") && shown("question"); }));
    for (const auto& f : faults_under(find("editeur-note"))) ADD_FAILURE() << f;
    QWidget* yes = find("supprimer-oui");
    EXPECT_EQ(static_cast<QPushButton*>(yes)->text().toStdString(), lang == std::string("fr") ? "Oui" : "Yes");
    click("supprimer-oui");
    ASSERT_TRUE(settle([&] { return !app->current().has_value(); }));
    auto stored = other->note(note.id);
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    EXPECT_TRUE((*stored)->deleted);
  }
}
