#pragma once
// File choice for import and export, behind a small interface: the system's dialogs in the
// program, answers given by the test in tests. Each call returns at once; the answer comes
// later, on the UI thread, through the callback (never for a dialog that is cancelled or fails
// in the save case; an empty list in the open case).
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui::inline ground {

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Asks for files and folders to import, several at once, in one dialog; `done` receives the
  // chosen paths in the order the dialog gives them, or none when it was cancelled.
  virtual void open_paths(const QString& prompt, std::function<void(std::vector<std::string>)> done) = 0;
  // Asks where to save, starting in `folder` (empty: the dialog's own choice) with `name`;
  // `done` receives the path, or none when the dialog was cancelled.
  virtual void save_path(const QString& folder, const QString& name,
                         std::function<void(std::optional<std::string>)> done) = 0;
};

// The system's file dialogs (Qt's own dialog for the open case, so that files and folders can be
// chosen together).
std::shared_ptr<FileDialogs> system_file_dialogs();

}  // namespace ui::inline ground
