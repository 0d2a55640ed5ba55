// TEMPORARY stand-ins for operations other screens are building at the same time (clipboard
// copy, tasks, due badge). Each goes as soon as the real one is merged.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>

#include <fmt/format.h>

#include "remember/remember.hpp"
#include "store/analysis.hpp"
#include "store/i18n.hpp"
#include "ui/ai/badge.hpp"
#include "ui/shell/app.hpp"

namespace ui::app {

void Moravel::copy_with_toast(const std::string& text, const std::string& label, Copied kind) {
  // Not deleted here: setMimeData hands it over to the clipboard.
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  // Clipboard managers that honour this KDE hint keep the copied value out of their history.
  if (kind == Copied::Secret) data->setData("x-kde-passwordManagerHint", "secret");
  QGuiApplication::clipboard()->setMimeData(data);
  show_toast(i18n::trs(fmt::format("{} copié", label), fmt::format("{} copied", label)));
  notify();
}

void Moravel::toggle_task(const std::string& id, std::size_t line) {
  // Only the open note can be changed, since body_text and replace_body take no id; another id
  // does nothing.
  if (current != id) return;
  replace_body(analysis::toggle_task(body_text(), line));
  reload();
  notify();
}

void Moravel::mark_all_done(const std::string& id) {
  if (current != id) return;
  std::string body = body_text();
  // The tasks are read once, before the first change, so their line numbers hold only as long as
  // set_task neither adds nor removes lines.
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
  // Callers must expect null when there is no label to show. Otherwise the badge belongs to
  // parent.
  if (!label) return nullptr;
  auto* w = new QLabel(QString::fromStdString(*label), parent);
  // The style sheet selects by this name, so the two must change together.
  w->setObjectName("echeance");
  w->setStyleSheet("QLabel#echeance { color: #6f9bff; background: #2c2c2e; border-radius: 8px;"
                   " padding: 1px 8px; font-size: 12px; }");
  return w;
}

}  // namespace ui::ai

