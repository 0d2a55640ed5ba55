#include "ui/ground/file_dialogs.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTreeView>

#include <set>

namespace ui::inline ground {

namespace {

// Enter in the file name field on a typed folder opens that folder in the dialog, as in any open
// dialog, rather than choosing it. It watches the field and its completion list, which takes the
// keys while it is open (and hands Enter to the field past the field's event filters).
class EnterOpensFolder : public QObject {
 public:
  EnterOpensFolder(QFileDialog* dialog, QLineEdit* field) : QObject(dialog), dialog_(dialog), field_(field) {
    field->installEventFilter(this);
    // Installed after the completer's own filter on its list, so this one runs first.
    if (QCompleter* completer = field->completer()) completer->popup()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    QString typed = field_->text().trimmed();
    if (typed.isEmpty()) return false;
    if (typed == "~" || typed.startsWith("~/")) typed = QDir::homePath() + typed.mid(1);
    const QFileInfo info(dialog_->directory().absoluteFilePath(typed));
    if (!info.isDir()) return false;
    if (auto* list = qobject_cast<QWidget*>(watched); list && list != field_) list->hide();
    dialog_->setDirectory(info.absoluteFilePath());
    field_->clear();
    return true;
  }

 private:
  QFileDialog* dialog_;
  QLineEdit* field_;
};

// Qt's own open dialog in a form that takes files and folders together: several rows of the
// list may be selected, and "Open" takes the selected rows as they are, folders included,
// instead of entering a selected folder.
class PathsDialog : public QFileDialog {
 public:
  PathsDialog(QWidget* parent, const QString& prompt) : QFileDialog(parent, prompt) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    for (auto* list : findChildren<QListView*>()) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* tree : findChildren<QTreeView*>()) tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (auto* field = findChild<QLineEdit*>("fileNameEdit")) new EnterOpensFolder(this, field);
  }

  std::vector<std::string> chosen;

  void accept() override {
    std::vector<std::string> paths;
    std::set<QString> seen;
    for (auto* view : findChildren<QAbstractItemView*>()) {
      auto* model = qobject_cast<QFileSystemModel*>(view->model());
      if (!model || !view->selectionModel()) continue;
      for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
        const QString path = model->filePath(index);
        if (!path.isEmpty() && seen.insert(path).second) paths.push_back(path.toStdString());
      }
    }
    if (paths.empty()) {
      // A typed name: the dialog's own reading of it.
      for (const QString& path : selectedFiles())
        if (QFileInfo::exists(path) && seen.insert(path).second) paths.push_back(path.toStdString());
    }
    if (paths.empty()) return;
    chosen = std::move(paths);
    QDialog::accept();
  }
};

class SystemFileDialogs : public FileDialogs {
 public:
  void open_paths(const QString& prompt, std::function<void(std::vector<std::string>)> done) override {
    auto* dialog = new PathsDialog(QApplication::activeWindow(), prompt);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PathsDialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [guard, done = std::move(done)](int result) {
      if (!guard) return;
      done(result == QDialog::Accepted ? guard->chosen : std::vector<std::string>{});
    });
    dialog->open();
  }

  void save_path(const QString& folder, const QString& name,
                 std::function<void(std::optional<std::string>)> done) override {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!folder.isEmpty()) dialog->setDirectory(folder);
    dialog->selectFile(name);
    QPointer<QFileDialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [guard, done = std::move(done)](int result) {
      if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty()) return done(std::nullopt);
      done(guard->selectedFiles().front().toStdString());
    });
    dialog->open();
  }
};

}  // namespace

std::shared_ptr<FileDialogs> system_file_dialogs() { return std::make_shared<SystemFileDialogs>(); }

}  // namespace ui::inline ground
