#pragma once
// The picture paste: where the clipboard's picture is, and the work that fetches, decodes and
// stores it on a worker thread while the interface goes on.
#include <QByteArray>
#include <QImage>
#include <QTextCursor>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "store/records.hpp"

namespace ui::app {

// Where a pasted picture is: in this process (bytes, or an image object this process put on the
// clipboard), in a copied file, or still with the other program that owns the X clipboard.
struct PasteSource {
  enum class Kind : uint8_t { Bytes, Image, File, Selection };
  Kind kind = Kind::Bytes;
  QByteArray bytes;     // Bytes
  QImage image;         // Image
  std::string path;     // File
  std::string target;   // Selection: the format asked of the clipboard's owner ("image/png")
  std::string display;  // Selection: the X display the interface runs on
};

// The clipboard's first usable picture entry, in the clipboard's order: a picture, or the first
// copied file with a picture extension that can be opened. Only the list of formats (and copied
// paths) is read here, never the bytes of another program's picture. None when nothing fits.
std::optional<PasteSource> paste_source();

// What one paste shares between the interface and its worker.
struct PasteWork {
  std::atomic<bool> cancel{false};  // set by the interface: stop before any file is written
  std::mutex lock;
  std::optional<Result<std::optional<store::ImageInfo>>> result;  // left by the worker when done
};

// A paste waiting for its picture; UI thread only.
struct PasteJob {
  uint64_t id = 0;
  std::string note_id;
  QTextCursor at;  // where the block goes; moves with the edits made meanwhile
  std::shared_ptr<PasteWork> work;
};

// Worker side of a paste (any thread; touches no interface state): reads the picture's bytes,
// decodes them and stores the picture through a store connection of its own on `data_dir`.
// None when `cancel` was set before any file was written. A picture that cannot be read or
// decoded fails with "unreadable image" and its cause, and nothing is written.
Result<std::optional<store::ImageInfo>> store_paste(const std::filesystem::path& data_dir, const std::string& note_id,
                                                    const PasteSource& source, const std::atomic<bool>& cancel);

}  // namespace ui::app
