#pragma once
// The picture paste: where the clipboard's picture is, and the work that fetches, decodes and
// stores it on a worker thread while the interface goes on.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTextCursor>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "store/records.hpp"

namespace ui::inline ground {

// Where a pasted picture is: in this process (bytes, or an image object this process put on the
// clipboard), in a copied file, or still with the other program that owns the X clipboard.
struct PasteSource {
  enum class Kind : uint8_t { Bytes, Image, File, Selection };
  Kind kind = Kind::Bytes;
  QByteArray bytes;                           // Bytes
  QImage image;                               // Image
  std::string path;                           // File
  std::string target;                         // Selection: the format asked of the clipboard's owner ("image/png")
  std::string display;                        // Selection: the X display the interface runs on
  std::chrono::milliseconds patience{10000};  // Selection: how long the owner may leave a read unanswered
};

// The clipboard's first usable picture entry, in the clipboard's order: a picture, or the first
// copied file with a picture extension that can be opened. Only the list of formats (and copied
// paths) is read here, never the bytes of another program's picture. None when nothing fits.
std::optional<PasteSource> paste_source();

// What another program's X selection gave a paste, read on a worker: nothing (nobody holds it,
// or it holds nothing to paste), its text, a picture still to be fetched and stored, or a failure.
struct SelectionPaste {
  enum class Kind : uint8_t { Nothing, Text, Picture, Failed };

  // What was being read when it failed: the list of formats, the text or the copied files.
  enum class Step : uint8_t { Formats, Text, Files };
  Kind kind = Kind::Nothing;
  std::string text;     // Text, as UTF-8
  PasteSource picture;  // Picture: a Selection or File source for store_paste
  Step step = Step::Formats;
  bool stalled = false;  // Failed: the owner did not answer in time
  std::string cause;     // Failed: the reader's message
};

// The toast of a paste from another program that failed: the step it stalled at, or the cause.
std::string paste_failure_text(const SelectionPaste& failed);

// Worker side of a paste from another program (any thread; touches no interface state): reads
// the formats the owner of `selection` ("CLIPBOARD" or "PRIMARY") on `display` offers, in its
// order, and chooses as the interface's paste does: the first picture or copied picture file
// (CLIPBOARD only, and only with `pictures`: a text field takes text alone), else the text, which
// is read here. Each read of the owner gives up after `patience` without an answer, or soon after
// `cancel` is set.
SelectionPaste fetch_selection(const std::string& display, const std::string& selection,
                               std::chrono::milliseconds patience, const std::atomic<bool>& cancel,
                               bool pictures = true);

// The message store_paste fails with when the owner of the clipboard did not hand its picture
// over in time.
inline constexpr std::string_view kPictureNotHandedOver = "the other program did not hand the picture over";

// The toast of a paste still under way.
std::string paste_busy_text();

// What one paste shares between the interface and its worker.
struct PasteWork {
  std::atomic<bool> cancel{false};  // set by the interface: stop before any file is written
  std::mutex lock;
  std::optional<SelectionPaste> fetched;  // a paste from another program: what its first step read
  QString text;                           // a fetched text in the editor's form, made on the worker
  std::optional<Result<std::optional<store::ImageInfo>>> result;  // left by the worker when done
};

// A paste waiting for its picture or another program's text; UI thread only.
struct PasteJob {
  uint64_t id = 0;
  std::string note_id;
  QTextCursor at;       // where a picture's block goes; moves with the edits made meanwhile
  QTextCursor text_at;  // where text goes: before any typed there meanwhile, which came after it
  std::shared_ptr<PasteWork> work;
};

// Worker side of a paste (any thread; touches no interface state): reads the picture's bytes,
// decodes them and stores the picture through a store connection of its own on `data_dir`.
// None when `cancel` was set before any file was written. A picture that cannot be read or
// decoded fails with "unreadable image" and its cause, and nothing is written.
Result<std::optional<store::ImageInfo>> store_paste(const std::filesystem::path& data_dir, const std::string& note_id,
                                                    const PasteSource& source, const std::atomic<bool>& cancel);

}  // namespace ui::inline ground
