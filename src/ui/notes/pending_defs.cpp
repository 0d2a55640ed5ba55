// TEMPORARY stand-ins for operations other screens are building at the same time (clipboard
// copy, pictures, scribble, tasks, due badge). Each goes as soon as the real one is merged.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include <fmt/format.h>

#include "remember/remember.hpp"
#include "store/analysis.hpp"
#include "store/i18n.hpp"
#include "ui/ai/badge.hpp"
#include "ui/notes/picture_overlay.hpp"
#include "ui/photos/ai_words.hpp"
#include "ui/shell/app.hpp"

namespace ui::app {

void Moravel::copy_with_toast(const std::string& text, const std::string& label, Copied kind) {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  if (kind == Copied::Secret) data->setData("x-kde-passwordManagerHint", "secret");
  QGuiApplication::clipboard()->setMimeData(data);
  show_toast(i18n::trs(fmt::format("{} copié", label), fmt::format("{} copied", label)));
  notify();
}

void Moravel::open_photo(const std::string& image_id) {
  selected_photo = image_id;
  notify();
}

void Moravel::describe_photo(const std::string&) {}

void Moravel::start_scribble(const std::string&) {}

void Moravel::toggle_task(const std::string& id, std::size_t line) {
  if (current != id) return;
  replace_body(analysis::toggle_task(body_text(), line));
  reload();
  notify();
}

void Moravel::mark_all_done(const std::string& id) {
  if (current != id) return;
  std::string body = body_text();
  for (const auto& t : analysis::tasks(body))
    if (!t.done) body = analysis::set_task(body, t.line, analysis::TaskState::Done);
  replace_body(body);
  show_toast(i18n::tr("Toutes les tâches sont faites", "All tasks done"));
  reload();
  notify();
}

}  // namespace ui::app

namespace ui::ai {

QWidget* due_badge(std::string_view due, timeutil::Date today, const timeutil::LocalTime&, QWidget* parent) {
  auto label = remember::due_label(due, today, i18n::is_english());
  if (!label) return nullptr;
  auto* w = new QLabel(QString::fromStdString(*label), parent);
  w->setObjectName("echeance");
  w->setStyleSheet("QLabel#echeance { color: #6f9bff; background: #2c2c2e; border-radius: 8px;"
                   " padding: 1px 8px; font-size: 12px; }");
  return w;
}

}  // namespace ui::ai

namespace ui::photos {

QWidget* ai_words_button(const QString& id, bool busy, std::function<void()> on_click, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(busy ? i18n::tr("Claude regarde…", "Claude is looking…")
                                                   : i18n::tr("Mots par Claude", "Words by Claude")),
                            parent);
  b->setObjectName(id);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton#%1 { background: rgba(0,0,0,166); color: white; border: none;"
                           " border-radius: 11px; padding: 3px 8px; font-size: 12px; font-weight: 500; }")
                       .arg(id));
  QObject::connect(b, &QPushButton::clicked, b, [busy, on_click = std::move(on_click)] {
    if (!busy && on_click) on_click();
  });
  return b;
}

}  // namespace ui::photos

namespace ui {

QImage inline_picture_image(app::Moravel& view, const store::ImageInfo& info) {
  return QImage(QString::fromStdString(view.store.image_path(info.id).string()));
}

}  // namespace ui
