#include "ui/notes/banner_strip.hpp"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/notes/body_editor.hpp"
#include "ui/notes/editing.hpp"
#include "ui/notes/screen.hpp"
#include "ui/notes/suggestions.hpp"
#include "ui/scribble/state.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::notes {

std::vector<notes::Banner> current_banners(const ground::Session& session, const notes::EditingState& editing,
                                           const notes::SuggestionsState& suggestions) {
  const store::Note* note = session.current_note();
  notes::Inputs in;
  in.note = note;
  in.trashed_elsewhere = note && editing.open_in_trash && editing.open_in_trash->id == note->id;
  in.pasted_image = editing.pasted_image;
  in.bullets = &suggestions.bullets();
  in.credentials = &suggestions.credentials();
  in.split = &suggestions.split();
  in.dismissed_bullets = &suggestions.dismissed_bullets();
  in.split_later = &suggestions.split_later();
  in.seconds_open = editing.seconds_open();
  return notes::banners(in);
}

// The strip's item in the editor's column: the column gives it a width and asks its height there;
// the strip then spreads into the column's side margins as far as its buttons need. Past the cap
// the scroll area keeps that height and the banners scroll in it.
class StripItem : public QWidgetItem {
 public:
  StripItem(BannerStrip& strip, QScrollArea& frame) : QWidgetItem(&frame), strip_(strip), frame_(frame) {}
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    if (isEmpty()) return 0;
    const int full = strip_.heightForWidth(width + 2 * strip_.reach(width));
    const int cap = strip_.cap();
    return cap > 0 ? std::min(full, cap) : full;
  }
  QSize sizeHint() const override {
    return isEmpty() ? QSize() : QSize(0, heightForWidth(std::max(1, frame_.width())));
  }
  QSize minimumSize() const override { return isEmpty() ? QSize() : QSize(0, 0); }
  QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& r) override {
    if (isEmpty()) return;
    int reach = strip_.reach(r.width());
    // When the banners scroll, the scroll bar takes its width from theirs: they reach further.
    if (strip_.heightForWidth(r.width() + 2 * reach) > r.height()) reach = strip_.reach(r.width() - strip_.bar_width());
    frame_.setGeometry(r.adjusted(-reach, 0, reach, 0));
    strip_.fit();
  }

 private:
  BannerStrip& strip_;
  QScrollArea& frame_;
};

BannerStrip::BannerStrip(const NotesStates& states, QWidget* parent)
    : QWidget(parent),
      session_(states.session),
      editing_(states.editing),
      suggestions_(states.suggestions),
      scribble_(states.scribble) {
  setObjectName("place-bandeaux");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);
  // The column's item decides the strip's size; its own layout only places the banners in it.
  column_->setSizeConstraint(QLayout::SetNoConstraint);
  frame_ = new QScrollArea(parent);
  frame_->setObjectName("place-bandeaux-defil");
  frame_->setFrameShape(QFrame::NoFrame);
  frame_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frame_->setStyleSheet("QScrollArea#place-bandeaux-defil { background: transparent; }");
  frame_->setWidgetResizable(false);
  frame_->setWidget(this);
  frame_->viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  frame_->hide();
}

void BannerStrip::add_to(QVBoxLayout* column) { column->addItem(new StripItem(*this, *frame_)); }

int BannerStrip::cap() const {
  const QWidget* page = frame_->parentWidget();
  return page && page->height() > 0 ? page->height() / 2 : 0;
}

void BannerStrip::fit() {
  int w = frame_->width();
  if (heightForWidth(w) > frame_->height()) w -= bar_width();
  w = std::max(1, w);
  resize(w, heightForWidth(w));
}

int BannerStrip::bar_width() const { return frame_->verticalScrollBar()->sizeHint().width(); }

bool BannerStrip::eventFilter(QObject* watched, QEvent* event) {
  // A button the keys reach is scrolled into view.
  if (event->type() == QEvent::FocusIn)
    if (auto* w = qobject_cast<QWidget*>(watched)) frame_->ensureWidgetVisible(w, 0, 4);
  return QWidget::eventFilter(watched, event);
}

void BannerStrip::set_margin(int margin) {
  if (margin == margin_) return;
  margin_ = margin;
  frame_->updateGeometry();
}

int BannerStrip::reach(int place_width) const { return notes::banner_reach(place_width, widest_button_, margin_); }

void BannerStrip::refresh() {
  std::vector<notes::Banner> wanted = current_banners(session_, editing_, suggestions_);
  if (wanted == shown_) return;
  while (auto* item = column_->takeAt(0)) {
    // Taken out at once (a click of one of its buttons may be running), deleted later.
    if (auto* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  shown_ = std::move(wanted);
  widest_button_ = 0;
  buttons_.clear();
  for (const auto& b : shown_) {
    QWidget* box = build(b);
    column_->addWidget(box);
    // Shown now, not on the layout's queued call: the column measures the strip with it.
    box->show();
  }
  for (QWidget* button : buttons_) widest_button_ = std::max(widest_button_, button->sizeHint().width());
  // The keys go from the title through the banners' buttons to the body, and back.
  QWidget* before = editing_.title_input;
  for (QWidget* button : buttons_) {
    if (before && before->window() == window()) setTabOrder(before, button);
    before = button;
  }
  if (before && editing_.body_input && editing_.body_input->window() == before->window())
    setTabOrder(before, editing_.body_input);
  frame_->setVisible(!shown_.empty());
  frame_->updateGeometry();
}

namespace {

// A banner box: the icon and the message, then the two buttons, placed by notes::place_banner
// for the box's width: beside the message while it keeps room, else on a line under it.
class BannerBox : public QFrame {
 public:
  BannerBox(const notes::Banner& b, QPushButton* accept, QPushButton* decline) : accept_(accept), decline_(decline) {
    setObjectName(q(b.id));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("QFrame#%1 { background: #2c2c2e; border-radius: 10px; }").arg(q(b.id)));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    icon_ = new QLabel(this);
    icon_->setPixmap(ground::theme::icon(b.icon, kIcon, rgb(b.color), devicePixelRatioF()));
    icon_->setFixedSize(kIcon, kIcon);
    message_ = new QLabel(q(b.message), this);
    message_->setObjectName(q(b.id + "-texte"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setStyleSheet("color: #c7c7cc; font-size: 13px;");
    accept_->setParent(this);
    decline_->setParent(this);
    // Measured from their style sheets (font size, padding) before the first layout asks.
    for (QWidget* w :
         {static_cast<QWidget*>(message_), static_cast<QWidget*>(accept_), static_cast<QWidget*>(decline_)})
      w->ensurePolished();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override {
    const int w = notes::kBannerPadding * 2 + kIcon + kIconGap + message_->sizeHint().width() + notes::kBannerGap +
                  accept_->sizeHint().width() + notes::kBannerGap + decline_->sizeHint().width();
    return {w, heightForWidth(w)};
  }
  // The box asks for no width of its own: at any width its parts find a place.
  QSize minimumSizeHint() const override { return {0, heightForWidth(0)}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QFrame::resizeEvent(e);
    arrange(width(), true);
  }

 private:
  static constexpr int kEnds = 8, kIcon = 16, kIconGap = 8;

  // The box's height at that width; with `place`, the parts are moved there too.
  int arrange(int width, bool place) const {
    using Buttons = notes::BannerPlacement::Buttons;
    const QSize a = accept_->sizeHint(), d = decline_->sizeHint();
    const auto p = notes::place_banner(width, a.width(), d.width());
    const int side = p.padding;
    const int text_w = std::max(1, p.message_width - kIcon - kIconGap);
    const int text_h = message_->heightForWidth(text_w);
    const int message_h = std::max(kIcon, text_h);
    const int button_h = std::max(a.height(), d.height());
    if (p.buttons == Buttons::Beside) {
      const int row = std::max(message_h, button_h);
      if (place) {
        const int mid = kEnds + row / 2;
        icon_->move(side, mid - kIcon / 2);
        message_->setGeometry(side + kIcon + kIconGap, mid - text_h / 2, text_w, text_h);
        accept_->setGeometry(side + p.accept_x, mid - a.height() / 2, p.accept_width, a.height());
        decline_->setGeometry(side + p.decline_x, mid - d.height() / 2, p.decline_width, d.height());
      }
      return kEnds + row + kEnds;
    }
    int top = kEnds, height = 0;
    if (place) {
      icon_->move(side, top + (message_h - kIcon) / 2);
      message_->setGeometry(side + kIcon + kIconGap, top + (message_h - text_h) / 2, text_w, text_h);
    }
    top += message_h + kEnds;
    if (p.buttons == Buttons::Below) {
      if (place) {
        accept_->setGeometry(side + p.accept_x, top, p.accept_width, a.height());
        decline_->setGeometry(side + p.decline_x, top, p.decline_width, d.height());
      }
      height = top + button_h + kEnds;
    } else {
      if (place) {
        accept_->setGeometry(side + p.accept_x, top, p.accept_width, a.height());
        decline_->setGeometry(side + p.decline_x, top + a.height() + kEnds, p.decline_width, d.height());
      }
      height = top + a.height() + kEnds + d.height() + kEnds;
    }
    return height;
  }

  QLabel* icon_;
  QLabel* message_;
  QPushButton* accept_;
  QPushButton* decline_;
};

}  // namespace

QWidget* BannerStrip::build(const notes::Banner& b) {
  QPushButton* pills[2] = {};
  int i = 0;
  for (const notes::Button* button : {&b.accept, &b.decline}) {
    auto* pill = ground::pill_button(q(button->id), q(button->label), button->primary);
    const notes::Action action = button->action;
    connect(pill, &QPushButton::clicked, this,
            [this, b, action, id = session_.current().value_or("")] { run(b, action, id); });
    pill->installEventFilter(this);
    pills[i++] = pill;
    buttons_.push_back(pill);
  }
  return new BannerBox(b, pills[0], pills[1]);
}

void BannerStrip::run(const notes::Banner& b, notes::Action action, const std::string& note_id) {
  using notes::Action;
  // A banner asks about the note open when it was built: a click that reaches it after another
  // note was opened (before the strip is rebuilt) answers nothing.
  if (note_id != session_.current().value_or("")) return;
  switch (action) {
    case Action::Scribble: scribble_.start(b.text); break;
    case Action::DismissPicture: editing_.dismiss_pasted_image(); break;
    case Action::HideSecret: suggestions_.mark_secret(b.text, true); break;
    case Action::KeepSecret: suggestions_.mark_secret(b.text, false); break;
    case Action::ConvertBullets: suggestions_.convert_bullets(b.start, b.end); break;
    case Action::DismissBullets: suggestions_.dismiss_bullets(note_id, b.start); break;
    case Action::Split: suggestions_.split_note(); break;
    case Action::PostponeSplit: suggestions_.postpone_split(note_id); break;
    case Action::RestoreNote: editing_.restore_open_note(); break;
    case Action::CloseTrashed: editing_.close_trashed_note(); break;
  }
  // The clicked button goes away with its banner; the keys go back to the text being written.
  editing_.return_focus_to_body();
}

}  // namespace ui::notes
