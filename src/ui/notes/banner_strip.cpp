#include "ui/notes/banner_strip.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/notes/body_editor.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/qt_text.hpp"
#include "ui/shell/theme.hpp"
#include "ui/shell/widgets.hpp"

namespace ui {

std::vector<banners::Banner> current_banners(app::Moravel& view) {
  const store::Note* note = view.current ? view.find_note(*view.current) : nullptr;
  banners::Inputs in;
  in.note = note;
  in.pasted_image = view.pasted_image;
  in.bullets = &view.bullet_suggestions;
  in.credentials = &view.credential_suggestions;
  in.split = &view.split_sections;
  in.dismissed_bullets = &view.dismissed_bullets;
  in.split_later = &view.split_later;
  in.seconds_open = view.seconds_open();
  return banners::banners(in);
}

BannerStrip::BannerStrip(app::Moravel& view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName("place-bandeaux");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);
  hide();
}

void BannerStrip::refresh() {
  std::vector<banners::Banner> wanted = current_banners(view_);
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
  for (const auto& b : shown_) column_->addWidget(build(b));
  setVisible(!shown_.empty());
}

QWidget* BannerStrip::build(const banners::Banner& b) {
  auto* box = new QFrame;
  box->setObjectName(q(b.id));
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QString("QFrame#%1 { background: #2c2c2e; border-radius: 10px; }").arg(q(b.id)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(10);
  auto* part = new QWidget;
  part->setMinimumWidth(180);
  auto* pl = new QHBoxLayout(part);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(8);
  auto* icon = new QLabel;
  icon->setPixmap(theme::icon(b.icon, 16, rgb(b.color), devicePixelRatioF()));
  auto* message = new QLabel(q(b.message));
  message->setObjectName(q(b.id + "-texte"));
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setStyleSheet("color: #c7c7cc; font-size: 13px;");
  pl->addWidget(icon, 0, Qt::AlignVCenter);
  pl->addWidget(message, 1);
  row->addWidget(part, 1);
  for (const banners::Button* button : {&b.accept, &b.decline}) {
    auto* pill = app::pill_button(q(button->id), q(button->label), button->primary);
    const banners::Action action = button->action;
    connect(pill, &QPushButton::clicked, this, [this, b, action, id = view_.current.value_or("")] { run(b, action, id); });
    row->addWidget(pill, 0, Qt::AlignVCenter);
  }
  return box;
}

void BannerStrip::run(const banners::Banner& b, banners::Action action, const std::string& note_id) {
  using banners::Action;
  switch (action) {
    case Action::Scribble: view_.open_scribble(b.text); break;
    case Action::DismissPicture: view_.dismiss_pasted_image(); break;
    case Action::HideSecret: view_.mark_secret(b.text, true); break;
    case Action::KeepSecret: view_.mark_secret(b.text, false); break;
    case Action::ConvertBullets: view_.convert_bullets(b.start, b.end); break;
    case Action::DismissBullets: view_.dismiss_bullets(note_id, b.start); break;
    case Action::Split: view_.split_note(); break;
    case Action::PostponeSplit: view_.postpone_split(note_id); break;
  }
  // The clicked button goes away with its banner; the keys go back to the text being written.
  return_focus_to_body(view_);
}

}  // namespace ui
