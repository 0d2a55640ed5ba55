/*
 * Builds the settings page as a scrolling column of cards and keeps it in step with the session
 * and the settings state. The widgets are made once, in the constructor; refresh() then rewrites
 * texts, highlights and visibility from the current state. It runs at the end of construction,
 * each time the page is shown, and on session changes to the screen or sync while the page is
 * visible. Clicks travel the other way, as calls on SettingsState, so the page holds no setting
 * itself, only the language choice and width mode it last drew.
 */
#include "ui/settings/page.hpp"
#include "ui/settings/state.hpp"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/fsutil.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "ui/ai/state.hpp"
#include "ui/settings/logic.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::settings {

namespace {

void set_text(QLabel* label, const QString& text) {
  // A draw that changes nothing leaves the label alone.
  if (label->text() != text) label->setText(text);
}

QLabel* text_label(int px, uint32_t colour, int weight = 400) {
  auto* label = new QLabel;
  // Plain text matters because some of these labels show paths, peer names and error messages,
  // which Qt could otherwise take for rich text and interpret as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(
      QString("color: %1; font-size: %2px; font-weight: %3;").arg(rgb(colour).name()).arg(px).arg(weight));
  return label;
}

QHBoxLayout* row_layout(QVBoxLayout* card, int gap) {
  auto* row = new QHBoxLayout;
  // The card already has its own padding, so a row adds none.
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(gap);
  card->addLayout(row);
  return row;
}

}  // namespace

// An 8 x 8 px dot, green when linked and grey when not, followed by the client's name.
class LinkDot : public QWidget {
 public:
  LinkDot(const QString& id, const QString& name, QWidget* parent = nullptr) : QWidget(parent), name_(name) {
    setObjectName(id);
    setFixedHeight(20);
    // The name starts at 14 px, after the 8 px dot and a 6 px gap; 4 px are left spare at its end.
    setMinimumWidth(14 + fontMetrics().horizontalAdvance(name) + 4);
  }
  void set_linked(bool linked) {
    // refresh() calls this at each draw, so an unchanged state must not cost a repaint.
    if (linked == linked_) return;
    linked_ = linked;
    update();
  }
  bool linked() const { return linked_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(linked_ ? 0x30d158 : 0x8e8e93));
    // Centres the dot vertically: at the fixed height of 20 it spans 6 to 14.
    p.drawEllipse(QRectF(0, height() / 2.0 - 4, 8, 8));
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(rgb(0xc7c7cc));
    p.drawText(QRect(14, 0, width() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, name_);
  }

 private:
  QString name_;
  bool linked_ = false;
};

// A tile with the application icon of one set (drawn at 64 px) and its label; the chosen one
// has an accent border, any one a light background while hovered. A click chooses it.
class IconTile : public QWidget {
 public:
  // The tile keeps a reference to the settings state, which must outlive it. `value` is the name
  // handed to set_icon() on a click, and also what the painting uses to choose the picture.
  IconTile(settings::SettingsState& settings, const QString& id, std::string value, QWidget* parent = nullptr)
      : QWidget(parent), settings_(settings), value_(std::move(value)) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(104, 112);
  }
  // Called at each draw of the page with the label in the current language; it repaints only when
  // the label or the selection differs.
  void set(const QString& label, bool selected) {
    if (label == label_ && selected == selected_) return;
    label_ = label;
    selected_ = selected;
    update();
  }
  bool selected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The 2 px border is drawn centred on this outline, so the 1 px inset keeps its outer half
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hovered_) {
      QPainterPath path;
      path.addRoundedRect(box, 14, 14);
      p.fillPath(path, rgb(0x2e2e30));
    }
    if (selected_) {
      p.setPen(QPen(rgb(0x2f6bff), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box, 14, 14);
    }
    // Only "blanche" asks for the white icon; any other value gets the dark one.
    auto icon = ground::app_icon(value_ == "blanche", 128);
    // Centred across the tile: (104 - 64) / 2 leaves 20 px on each side. The image is scaled into
    // this square, hence the smooth transform set above.
    p.drawImage(QRectF((width() - 64) / 2.0, 10, 64, 64), *icon);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(rgb(0xc7c7cc));
    // The label begins at 10 + 64 + 8 = 82 px, below the icon, and has 112 - 82 - 6 = 24 px of
    // height.
    p.drawText(QRect(0, 10 + 64 + 8, width(), height() - 82 - 6), Qt::AlignHCenter | Qt::AlignTop, label_);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The button must be released inside the tile, so a press can be called off by dragging away.
    // The tile does not mark itself as selected here: the highlight comes from set(), once
    // refresh() has read the setting back.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) settings_.set_icon(value_);
  }
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }

 private:
  settings::SettingsState& settings_;
  std::string value_;
  QString label_;
  bool selected_ = false;
  bool hovered_ = false;
};

namespace {

// A card: background #1C1C1E, radius 12, padding 18, 10 px between its children.
QVBoxLayout* card(QVBoxLayout* column, const char* id) {
  auto* frame = new QFrame;
  frame->setObjectName(id);
  frame->setAttribute(Qt::WA_StyledBackground);
  // The rule is tied to the frame's object name because QLabel is itself a QFrame: a bare QFrame
  // rule would also give the background and rounded corners to the labels inside the card.
  frame->setStyleSheet(QString("QFrame#%1 { background: %2; border-radius: 12px; }").arg(id, rgb(0x1c1c1e).name()));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(10);
  column->addWidget(frame);
  // Callers get the layout inside the frame and fill the card through it; the frame itself already
  // belongs to the column.
  return layout;
}

}  // namespace

SettingsPage::SettingsPage(ground::Session& session, settings::SettingsState& settings, const ai::AiState& ai,
                           QWidget* parent)
    : QScrollArea(parent), session_(session), settings_(settings), ai_(ai) {
  // Must come first: it creates the column that the cards go into and that refresh() resizes.
  QVBoxLayout* column = build_column();
  column->addWidget(text(text_label(22, 0xffffff, 700), "Réglages", "Settings"));
  add_language_card(column);
  add_mcp_card(column);
  add_key_card(column);
  add_sync_card(column);
  add_import_card(column);
  add_data_card(column);
  add_icon_card(column);
  add_about_card(column);
  // Takes up spare height below the last card, so the cards are not spread apart.
  column->addStretch(1);

  // A hidden page ignores the signal, and showEvent() makes up for it. Passing `this` as context
  // ends the connection when the page is destroyed.
  connect(&session_, &ground::Session::changed, this, [this](Changes what) {
    if (what.any(Change::Screen | Change::Sync) && isVisible()) refresh();
  });
  // Comes after all the cards because refresh() dereferences the widget pointers they set. It also
  // gives the translated labels their first text.
  refresh();
}

QVBoxLayout* SettingsPage::build_column() {
  setObjectName("reglages");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selectors name this one widget, and the inner one below, so the transparent background
  // does not spread to the cards and inputs inside.
  setStyleSheet("QScrollArea#reglages { background: transparent; }");
  auto* inner = new QWidget;
  inner->setObjectName("reglages-contenu");
  inner->setStyleSheet("QWidget#reglages-contenu { background: transparent; }");
  auto* outer = new QHBoxLayout(inner);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget;
  column_->setObjectName("reglages-colonne");
  // The column takes the width up to the maximum that refresh() sets, and the trailing stretch
  // takes the rest, which keeps the column on the left in a wide window. The top alignment lets it
  // keep its own height.
  outer->addWidget(column_, 1, Qt::AlignTop);
  outer->addStretch(0);
  auto* column = new QVBoxLayout(column_);
  column->setSpacing(14);
  // Hands `inner` over to the scroll area, which owns it from here on, once its layout is in
  // place.
  setWidget(inner);
  viewport()->setAutoFillBackground(false);
  return column;
}

QLabel* SettingsPage::text(QLabel* label, const char* fr, const char* en) {
  // Only the pointers are stored, so both texts must live as long as the page, as string literals
  // do. The label stays empty until refresh() fills it.
  texts_.push_back({label, {fr, en}});
  return label;
}

QPushButton* SettingsPage::pill(const char* id, const char* fr, const char* en, bool primary) {
  // The button starts with the current language's text and is registered so that refresh() can
  // change it later. The texts must be literals here too, as in text().
  auto* button = ground::pill_button(id, i18n::tr(fr, en), primary);
  labels_.push_back({button, {fr, en}});
  return button;
}

QLabel* SettingsPage::paragraph(QVBoxLayout* card, const char* fr, const char* en) {
  auto* label = text(text_label(13, 0x8e8e93), fr, en);
  card->addWidget(label);
  return label;
}

void SettingsPage::heading(QVBoxLayout* card, const char* fr, const char* en) {
  card->addWidget(text(text_label(15, 0xffffff, 600), fr, en));
}

void SettingsPage::add_language_card(QVBoxLayout* column) {
  auto* lang = card(column, "carte-langue");
  heading(lang, "Langue", "Language");
  auto* lang_row = row_layout(lang, 8);
  const char* ids[3] = {"l-auto", "l-fr", "l-en"};
  const char* names[3] = {"Auto", "Français", "English"};
  const char* values[3] = {"auto", "fr", "en"};
  for (int i = 0; i < 3; ++i) {
    // These three names read the same in both languages, so they bypass pill() and are never
    // translated. They start without a highlight, which refresh() gives to the chosen one.
    lang_[i] = ground::pill_button(ids[i], names[i], false);
    // The click handler runs long after this loop has ended, so it captures its own copy of the
    // value.
    const std::string value = values[i];
    connect(lang_[i], &QPushButton::clicked, this, [this, value] { settings_.set_language(value); });
    lang_row->addWidget(lang_[i]);
  }
  lang_row->addStretch(1);
}

void SettingsPage::add_mcp_card(QVBoxLayout* column) {
  auto* mcp = card(column, "carte-mcp");
  heading(mcp, "Connecteur MCP pour Claude", "MCP connector for Claude");
  paragraph(mcp,
            "Moravel inclut son propre serveur MCP : Claude peut chercher, lire, créer et modifier tes notes et tes "
            "tâches.",
            "Moravel ships its own MCP server: Claude can search, read, create and edit your notes and tasks.");
  auto* dots = row_layout(mcp, 16);
  desktop_ = new LinkDot("lien-desktop", "Claude Desktop");
  code_ = new LinkDot("lien-code", "Claude Code");
  dots->addWidget(desktop_);
  dots->addWidget(code_);
  dots->addStretch(1);
  auto* mcp_row = row_layout(mcp, 8);
  auto* connect_button = pill("brancher", "Brancher à Claude", "Connect to Claude", true);
  auto* copy_button = pill("copier-cmd", "Copier la commande", "Copy command", false);
  mcp_row->addWidget(connect_button);
  mcp_row->addWidget(copy_button);
  mcp_row->addStretch(1);
  command_ = text_label(13, 0x8e8e93);
  command_->setObjectName("commande");
  command_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  const auto exe = fsutil::current_exe();
  // The command is worked out once, and the label and the copy button share the same string, so
  // what is copied is what is shown. An unknown executable path becomes an empty string here.
  const std::string command = settings::link_command(exe ? exe->string() : std::string());
  command_->setText(q(command));
  mcp->addWidget(command_);
  connect(connect_button, &QPushButton::clicked, this, [this] { settings_.connect_claude(); });
  // The handler holds a copy of the command, since the local one ends with this function.
  connect(copy_button, &QPushButton::clicked, this, [this, command] { settings_.copy_link_command(command); });
}

void SettingsPage::add_key_card(QVBoxLayout* column) {
  auto* key = card(column, "carte-cle");
  heading(key, "Clé API Claude (facultatif)", "Claude API key (optional)");
  paragraph(key,
            "Avec ta clé, Claude lit la note ouverte et fait briller le bouton ✨ quand il y a des choses à retenir "
            "(rendez-vous, promesses, dates). Les mots de passe confirmés sont masqués avant l'envoi.",
            "With your key, Claude reads the open note and lights the ✨ button when there are things to remember "
            "(appointments, promises, dates). Confirmed passwords are masked before sending.");
  auto* key_row = row_layout(key, 8);
  auto* key_chip = ground::chip();
  // The input is held by the settings state and only placed here; adding it to the chip's layout
  // makes it a child widget of the page. That is why save_key() below needs no text passed to it.
  key_chip->layout()->addWidget(settings_.key_input);
  key_row->addWidget(key_chip, 1);
  auto* save = pill("cle-garder", "Enregistrer", "Save", true);
  key_row->addWidget(save);
  connect(save, &QPushButton::clicked, this, [this] { settings_.save_key(); });
  // Not registered in texts_, because its wording depends on whether a key is saved; refresh()
  // writes it.
  key_hint_ = text_label(13, 0x8e8e93);
  key_hint_->setObjectName("cle-etat");
  key->addWidget(key_hint_);
  // Has no text yet: refresh() shows it only while the assistant has an error.
  ai_error_ = text_label(12, 0xff453a);
  ai_error_->setObjectName("cle-erreur");
  key->addWidget(ai_error_);
}

void SettingsPage::add_sync_card(QVBoxLayout* column) {
  auto* sync = card(column, "carte-synchro");
  heading(sync, "Synchro entre appareils", "Sync between devices");
  paragraph(sync,
            "Tes notes restent chez toi, chiffrées de bout en bout. Un code relie tes appareils; un ordinateur "
            "toujours allumé peut servir de serveur pour synchroniser de partout.",
            "Your notes stay with you, end-to-end encrypted. A code links your devices; an always-on computer can "
            "be the server to sync from anywhere.");
  // Both faces are built and stay in the card. Changing between them is only a matter of
  // visibility in refresh(), so pairing or unpairing rebuilds nothing.
  sync->addWidget(build_paired());
  sync->addWidget(build_unpaired());
}

QWidget* SettingsPage::build_paired() {
  // Has no parent until add_sync_card() puts it in the card, and no margins of its own, so both
  // faces line up with the card's other content.
  paired_ = new QWidget;
  paired_->setObjectName("synchro-jumele");
  auto* paired = new QVBoxLayout(paired_);
  paired->setContentsMargins(0, 0, 0, 0);
  paired->setSpacing(10);
  // The peers and the status line come from the state, not from a fixed pair of texts, so
  // refresh() fills them, and only while a vault is configured.
  peers_ = text_label(13, 0x8e8e93);
  peers_->setObjectName("synchro-serveur");
  paired->addWidget(peers_);
  sync_line_ = text_label(13, 0x8e8e93);
  sync_line_->setObjectName("synchro-etat");
  paired->addWidget(sync_line_);
  auto* paired_row = row_layout(paired, 8);
  auto* now = pill("synchro-maint", "Synchroniser", "Sync now", true);
  auto* leave = pill("quitter", "Se déjumeler", "Unpair", false);
  paired_row->addWidget(now);
  paired_row->addWidget(leave);
  paired_row->addStretch(1);
  connect(now, &QPushButton::clicked, this, [this] { settings_.sync_now(); });
  connect(leave, &QPushButton::clicked, this, [this] { settings_.unpair(); });
  return paired_;
}

QWidget* SettingsPage::build_unpaired() {
  unpaired_ = new QWidget;
  unpaired_->setObjectName("synchro-libre");
  auto* unpaired = new QVBoxLayout(unpaired_);
  unpaired->setContentsMargins(0, 0, 0, 0);
  unpaired->setSpacing(10);
  // This build runs no pairing server of its own: devices share a vault code from the command
  // line, or pair here with a server run elsewhere that shows a one-time code.
  paragraph(unpaired,
            "Pour relier tes appareils, lance « moravel code » sur l'un et « moravel rejoindre CODE » sur "
            "l'autre. Un serveur de synchro qui affiche un code de jumelage : écris ici son adresse et ce code.",
            "To link your devices, run « moravel code » on one and « moravel rejoindre CODE » on the other. "
            "A sync server that shows a pairing code: type its address and that code here.");
  auto* server_chip = ground::chip();
  // As with the key, the address and code inputs are held by the settings state, and pair() is
  // called without arguments.
  server_chip->layout()->addWidget(settings_.server_input);
  unpaired->addWidget(server_chip);
  auto* code_row = row_layout(unpaired, 8);
  auto* code_chip = ground::chip();
  code_chip->setMinimumWidth(160);
  code_chip->layout()->addWidget(settings_.code_input);
  // The stretch factor gives the code field the width that the button leaves free.
  code_row->addWidget(code_chip, 1);
  auto* join = pill("rejoindre", "Jumeler", "Pair", true);
  code_row->addWidget(join);
  connect(join, &QPushButton::clicked, this, [this] { settings_.pair(); });
  return unpaired_;
}

void SettingsPage::add_import_card(QVBoxLayout* column) {
  auto* import = card(column, "carte-import");
  heading(import, "Importer", "Import");
  paragraph(import,
            "Standard Notes (sauvegarde décryptée), Google Keep (Takeout), Evernote (.enex), Simplenote, Obsidian, "
            "Joplin, Bear, Notion, Notesnook ou tout dossier de fichiers Markdown/texte. Fichier, dossier ou .zip. "
            "Réimporter met à jour sans doublons.",
            "Standard Notes (decrypted backup), Google Keep (Takeout), Evernote (.enex), Simplenote, Obsidian, "
            "Joplin, Bear, Notion, Notesnook or any folder of Markdown/text files. File, folder or .zip. "
            "Re-importing updates without duplicates.");
  auto* import_row = row_layout(import, 8);
  auto* choose = pill("importer", "Choisir un fichier ou un dossier…", "Choose a file or folder…", true);
  import_row->addWidget(choose);
  import_row->addStretch(1);
  // The page only passes the click on; choosing the files and importing them is up to the settings
  // state.
  connect(choose, &QPushButton::clicked, this, [this] { settings_.import_files(); });
}

void SettingsPage::add_data_card(QVBoxLayout* column) {
  auto* data = card(column, "carte-donnees");
  heading(data, "Données", "Data");
  paragraph(data,
            "Tout est sur cet appareil. Exporte une copie complète (notes, corbeille, photos) en .zip; « Importer » "
            "la relit sans doublons.",
            "Everything is on this device. Export a full copy (notes, trash, photos) as a .zip; « Import » reads it "
            "back without duplicates.");
  auto* data_row = row_layout(data, 8);
  auto* export_button = pill("exporter", "Exporter tout…", "Export everything…", true);
  data_row->addWidget(export_button);
  data_row->addStretch(1);
  connect(export_button, &QPushButton::clicked, this, [this] { settings_.export_all(); });
  data_dir_ = text_label(13, 0x8e8e93);
  data_dir_->setObjectName("dossier-donnees");
  // Lets the user select the path and copy it out of the page.
  data_dir_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Written once and left out of refresh(), so the page takes the store's directory as fixed for
  // its lifetime.
  data_dir_->setText(q(session_.store.dir().string()));
  data->addWidget(data_dir_);
}

void SettingsPage::add_icon_card(QVBoxLayout* column) {
  auto* icon = card(column, "carte-icone");
  heading(icon, "Icône de l'app", "App icon");
  auto* tiles = row_layout(icon, 12);
  // The last argument is the setting's value, not a caption: it must match what set_icon() takes,
  // and "blanche" is also compared when painting. The captions arrive with the first refresh().
  dark_ = new IconTile(settings_, "icone-sombre", "sombre");
  white_ = new IconTile(settings_, "icone-blanche", "blanche");
  tiles->addWidget(dark_);
  tiles->addWidget(white_);
  tiles->addStretch(1);
}

void SettingsPage::add_about_card(QVBoxLayout* column) {
  auto* about = card(column, "carte-apropos");
  heading(about, "À propos", "About");
  auto* version = text_label(13, 0xc7c7cc);
  // The version line is the same in both languages, so it is set once and kept in no member.
  version->setText(settings::kVersionLine);
  about->addWidget(version);
  // Kept as a member because its text is translated, which refresh() does directly rather than
  // through texts_.
  author_ = text_label(13, 0x8e8e93);
  author_->setObjectName("auteur");
  about->addWidget(author_);
}

void SettingsPage::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // Changes signalled while the page was hidden were skipped, so it has to catch up here.
  refresh();
}

// Can be run at any time after construction and repeated freely: it derives everything from the
// current state and compares before most writes, so a second run in a row changes next to nothing.
void SettingsPage::refresh() {
  const bool en = i18n::is_english();
  // i18n::tr() is asked again at each draw, which is how a change of language reaches labels
  // already built.
  for (auto& [label, pair] : texts_) set_text(label, i18n::tr(pair.first, pair.second));
  for (auto& [button, pair] : labels_) {
    const QString t = i18n::tr(pair.first, pair.second);
    if (button->text() != t) button->setText(t);
  }
  // shown_narrow_ starts out empty, which differs from both true and false, so the first draw
  // always sets the margins. Later draws touch the layout only when the width mode changes.
  if (shown_narrow_ != session_.narrow) {
    shown_narrow_ = session_.narrow;
    const int side = session_.narrow ? 14 : 32;
    column_->layout()->setContentsMargins(side, 24, side, 24);
    // The margins lie inside the column, so they are added to its maximum: 760 + 2 * 32 = 824 px
    // when wide and 760 + 2 * 14 = 788 px when narrow. The cards themselves stay within 760 px
    // either way.
    column_->setMaximumWidth(760 + 2 * side);
  }
  // Compares the stored choice, not the language in force, so "auto" highlights its own button.
  // Here too the empty first value forces the initial styling, and a value outside the three would
  // highlight none.
  if (shown_language_ != settings_.language()) {
    shown_language_ = settings_.language();
    const char* values[3] = {"auto", "fr", "en"};
    for (int i = 0; i < 3; ++i) ground::style_pill(lang_[i], settings_.language() == values[i]);
  }
  desktop_->set_linked(settings_.desktop_linked());
  code_->set_linked(settings_.code_linked());

  set_text(key_hint_, q(settings::key_hint(settings_.has_ai_key(), en)));
  ai_error_->setVisible(ai_.error.has_value());
  // Without an error the label keeps its old text, which is harmless because it has just been
  // hidden.
  if (ai_.error) set_text(ai_error_, q(*ai_.error));

  // The cached answer: read again when the page opens, after this window's pairing or unpairing
  // and when the sync node's status moves (a vault joined or left by another process).
  const bool paired = settings_.vault_configured();
  // The two faces are set from the same value, so exactly one of them is shown.
  paired_->setVisible(paired);
  unpaired_->setVisible(!paired);
  // The pairing fields are on the page where the language is chosen: their hints follow it.
  const QString server_hint = q(settings::server_placeholder(en)), code_hint = q(settings::code_placeholder(en));
  // Only the placeholder is touched, so whatever the user has typed stays in the field.
  if (settings_.server_input->placeholderText() != server_hint) settings_.server_input->setPlaceholderText(server_hint);
  if (settings_.code_input->placeholderText() != code_hint) settings_.code_input->setPlaceholderText(code_hint);
  // Without a vault the peers and the status are not asked for; the hidden face keeps its old
  // texts until the next draw that finds one.
  if (paired) {
    set_text(peers_, q(settings::paired_line(settings_.manual_peers(), en)));
    const std::string line = settings_.sync_status_line();
    // An empty status hides the label, so the layout leaves no blank row above the buttons.
    sync_line_->setVisible(!line.empty());
    set_text(sync_line_, q(line));
  }

  // One flag drives both tiles, so exactly one of them is highlighted.
  const bool white = settings_.white_icon();
  dark_->set(i18n::tr("Sombre", "Dark"), !white);
  white_->set(i18n::tr("Blanche", "White"), white);
  set_text(author_, i18n::tr("Par l'équipe Moravel", "By the Moravel team"));
}

QWidget* make_settings_page(ground::Session& session, settings::SettingsState& settings, const ai::AiState& ai,
                            QWidget* parent) {
  // The caller gets a plain QWidget and needs nothing of the page's class. Ownership follows
  // `parent` as usual in Qt, and the three references must outlive the page, which keeps them.
  return new SettingsPage(session, settings, ai, parent);
}

}  // namespace ui::settings
