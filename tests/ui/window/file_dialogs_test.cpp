// The open dialog of the import as a person uses it: its texts in the interface's language (the
// kind of each entry in the detailed list too), a typed folder that Enter opens, and the Open
// button and a double click that choose.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <optional>

#include "support/pointer.hpp"
#include "ui/settings/state.hpp"
#include "support/window.hpp"
#include "ui/ground/file_dialogs.hpp"

namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

class OpenDialog : public WindowTest {
 protected:
  void SetUp() override {
    (void)other->set_meta("lang", "fr");
    open_view();
    testenv::write_file(files / "Archives" / "recette.md", "# Crêpes\n");
    testenv::write_file(files / "liste.txt", "pain\n");
  }
  void TearDown() override {
    // Deleting a dialog deletes the windows it owns (its completer's pop-up) too.
    std::vector<QPointer<QFileDialog>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(w)) dialogs.emplace_back(dialog);
    for (auto& dialog : dialogs) delete dialog.data();
    WindowTest::TearDown();
  }
  // Opens the import's dialog; its answer lands in `chosen`.
  QFileDialog* open() {
    ui::ground::system_file_dialogs()->open_paths("Importer",
                                                  [this](std::vector<std::string> paths) { chosen = paths; });
    settle();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
  }
  // The view of the folder's entries that the dialog shows (its list or its detail view).
  static QAbstractItemView* entries(QFileDialog* dialog) {
    auto* list = dialog->findChild<QListView*>("listView");
    auto* tree = dialog->findChild<QTreeView*>("treeView");
    return list && list->isVisible() ? static_cast<QAbstractItemView*>(list) : tree;
  }
  // Waits until the dialog's list shows the folder's entries.
  void wait_listed(QFileDialog* dialog, int rows) {
    auto* list = dialog->findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(settle([&] { return list->model()->rowCount(list->rootIndex()) == rows; }, 5s));
  }
  // Opens the dialog on the test's folder, its two entries listed.
  void open_in_files(QFileDialog*& dialog) {
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(files.path().string()));
    wait_listed(dialog, 2);
  }
  static QString button_text(QFileDialog* dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
    return box && box->button(which) ? box->button(which)->text() : QString();
  }

  testenv::TempDir files;
  std::optional<std::vector<std::string>> chosen;
};

TEST_F(OpenDialog, ItsTextsFollowTheInterfaceLanguage) {
  QFileDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(button_text(dialog, QDialogButtonBox::Cancel).toStdString(), "Annuler");
  EXPECT_EQ(button_text(dialog, QDialogButtonBox::Open).toStdString(), "&Ouvrir");
  EXPECT_EQ(dialog->labelText(QFileDialog::FileName).toStdString(), "&Nom de fichier :");
  EXPECT_EQ(dialog->labelText(QFileDialog::LookIn).toStdString(), "Voir dans :");

  dialog->reject();

  // The next dialog after a change of language speaks the new one.
  app->settings().set_language("en");
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->labelText(QFileDialog::LookIn).toStdString(), "Look in:");
  EXPECT_EQ(button_text(dialog, QDialogButtonBox::Cancel).toStdString(), "Cancel");
  dialog->reject();
  app->settings().set_language("fr");
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(button_text(dialog, QDialogButtonBox::Cancel).toStdString(), "Annuler");
}

TEST_F(OpenDialog, TheDetailedListNamesAFolderInTheInterfaceLanguage) {
  for (auto [language, kind] : {std::pair{"fr", "Dossier"}, std::pair{"en", "Folder"}}) {
    SCOPED_TRACE(language);
    app->settings().set_language(language);
    QFileDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_in_files(dialog));
    dialog->setViewMode(QFileDialog::Detail);
    auto* tree = dialog->findChild<QTreeView*>("treeView");
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->isVisible());
    // The kinds are found by the dialog's own worker: the folder's row shows one once it is known.
    auto folder_kind = [&] {
      for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row)
        if (tree->model()->index(row, 0, tree->rootIndex()).data().toString() == "Archives")
          return tree->model()->index(row, 2, tree->rootIndex()).data().toString();
      return QString();
    };
    ASSERT_TRUE(settle([&] { return !folder_kind().isEmpty(); }, 5s));
    EXPECT_EQ(folder_kind().toStdString(), kind);
    EXPECT_TRUE(drawn_texts(*tree).contains(kind)) << drawn_texts(*tree).join(" | ").toStdString();
    dialog->reject();
  }
}

TEST_F(OpenDialog, EnterOnATypedFolderOpensItAndOnlyOpenOrADoubleClickChooses) {
  QFileDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_in_files(dialog));
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);

  // The completion list opens while the name is typed; it takes the Enter.
  name->setFocus();
  const QString typed = QString::fromStdString((files / "Archives").string());
  QTest::keyClicks(name, typed.chopped(3));
  QWidget* completions = name->completer()->popup();
  ASSERT_TRUE(settle([&] { return completions->isVisible(); }, 3s));
  QTest::keyClicks(completions, typed.right(3));
  QTest::keyClick(completions, Qt::Key_Return);
  settle();
  EXPECT_FALSE(chosen) << "a folder typed then Enter was imported";
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), files / "Archives");
  EXPECT_TRUE(name->text().isEmpty());
  wait_listed(dialog, 1);

  // A double click on the file in the list chooses it.
  QAbstractItemView* list = entries(dialog);
  ASSERT_TRUE(list && list->isVisible());
  const QModelIndex file = list->model()->index(0, 0, list->rootIndex());
  ASSERT_EQ(file.data().toString(), "recette.md");
  const QPoint at = list->visualRect(file).center();
  click(list->viewport(), at);
  pointer::double_click(list->viewport(), at);
  ASSERT_TRUE(settle([&] { return chosen.has_value(); }, 2s));
  EXPECT_EQ(*chosen, std::vector<std::string>{(files / "Archives" / "recette.md").string()});
}

TEST_F(OpenDialog, TheOpenButtonChoosesASelectedFolderAsItIs) {
  QFileDialog* dialog = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_in_files(dialog));
  QAbstractItemView* list = entries(dialog);
  ASSERT_TRUE(list && list->isVisible());
  QModelIndex folder;
  for (int row = 0; row < 2; ++row)
    if (list->model()->index(row, 0, list->rootIndex()).data().toString() == "Archives")
      folder = list->model()->index(row, 0, list->rootIndex());
  ASSERT_TRUE(folder.isValid());
  click(list->viewport(), list->visualRect(folder).center());
  auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
  QPushButton* open_button = box->button(QDialogButtonBox::Open);
  ASSERT_NE(open_button, nullptr);
  ASSERT_TRUE(open_button->isEnabled());
  click(open_button);
  ASSERT_TRUE(settle([&] { return chosen.has_value(); }, 2s));
  EXPECT_EQ(*chosen, std::vector<std::string>{(files / "Archives").string()});
}

}  // namespace
