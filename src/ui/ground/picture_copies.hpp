#pragma once
// The copies of pictures that the screens draw, and the threads that make them. A photo of
// 4000 x 3000 takes most of a second to decode, so no copy is ever made on the interface thread:
// a widget asks for the copy it needs, gets it at once when it is there and otherwise draws a
// placeholder until `ready` names its picture.
//
// - The small copy (shorter side 256 px) serves the Photos wall and the timeline cards. It is
//   made from the displayed picture on a worker, written to the user's cache folder under a name
//   made from the picture file's identity (copy_cache.hpp) and read from there after a restart.
// - A fitted copy (the picture drawn into a given box) serves the viewer, the pictures inside a
//   note's text and the scribble editor; it is made from the whole picture on a worker and kept
//   in memory while it is drawn.
//
// The file's identity is checked again whenever a record's modified time moves: a file written
// anew (strokes burnt in, a picture received by sync) gets new copies, and a change of words
// keeps them. Three lanes of workers: small copies already in the cache folder are read on one,
// small copies to be made on another, and fitted copies (what the viewer shows) on the third, so
// a thousand-photo wall never queues ahead of the viewer. UI thread only, except make_small.
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/records.hpp"
#include "ui/ground/copy_cache.hpp"
#include "ui/ground/lane.hpp"

namespace ui::inline ground {

// How much a copy is needed, most pressing first. What the person looks at comes first: the viewer
// and the scribble editor, then what is on screen, then a picture the window just stored, then what
// lies just outside the screen; among equal needs the copy asked for last goes first, since what
// was asked last is what the screen shows now, and what scrolled away waits.
enum class Need : uint8_t {
  Now = 0,     // the viewer's picture, the scribble editor's
  Shown = 1,   // drawn on screen
  Stored = 2,  // a picture the window just stored: its small copy is made ahead of any showing
  Near = 3,    // just outside the visible part of a list
};
// A need as the rank of a job in a lane of picture copies (lower runs first).
inline uint8_t rank_of(Need need) { return static_cast<uint8_t>(need); }

// How a picture fills a box: cropped to cover it, shrunk to fit inside it, or stretched to it.
enum class Fit { Cover, Contain, Fill };
// Which file of a picture: the displayed one ("{id}.png", strokes burnt in) or the base one
// ("{id}.orig.png", as first received; the scribble editor draws over it).
enum class Which { Displayed, Base };

// A small copy as asked for. Ready: the copy. Not ready: being made, and `image` is the copy of
// the file this one replaces when there was one (else null). Failed: the file cannot be read or
// its pixels do not decode.
struct SmallCopy {
  QImage image;
  bool ready = false;
  bool failed = false;
};

class PictureCopies : public QObject {
  Q_OBJECT

 public:
  // The path of a picture's file; empty for an id that names none.
  using PathOf = std::function<std::filesystem::path(std::string_view id, Which which)>;
  // Threads of each lane.
  struct Lanes {
    int reads = 1;  // small copies read back from the cache folder
    int small = 2;  // small copies made from the whole picture
    int whole = 2;  // fitted copies made from the whole picture
  };
  // The lanes for this machine's number of cores.
  static Lanes default_lanes();

  // Copies of the pictures at `path_of`; small copies kept in `folder` (none: in memory only).
  PictureCopies(PathOf path_of, std::optional<std::filesystem::path> folder, Lanes lanes = default_lanes(),
                QObject* parent = nullptr);
  // Ends the background work (see end_background_work).
  ~PictureCopies() override;
  PictureCopies(const PictureCopies&) = delete;
  PictureCopies& operator=(const PictureCopies&) = delete;

  // The pixel size of the picture's displayed file, read from its header once per file; none
  // when the file cannot be read or is no picture the readers know.
  std::optional<QSize> size(const store::ImageInfo& info);
  // The same by id alone, for a picture whose record is not at hand (the size last read).
  std::optional<QSize> size(std::string_view id);
  // The size of the picture's base file, its file looked at again.
  std::optional<QSize> base_size(std::string_view id);

  // The small copy of the displayed picture; when it is not made yet, it is asked for at `need`
  // (or a waiting ask is made more pressing) and `ready` follows once it is there. Without
  // `make`, only a copy kept in the cache folder is read: none is made from the whole picture.
  SmallCopy small(const store::ImageInfo& info, Need need, bool make = true);
  // The displayed picture drawn into `box` logical px at the device ratio, by `fit`. Not made yet:
  // it is asked for at `need`, and meanwhile the nearest copy of the same fit already made
  // (another box, stretched quickly) or a null pixmap is returned. Null for a picture that does
  // not decode.
  QPixmap fitted(const store::ImageInfo& info, QSize box, qreal ratio, Fit fit, Need need);
  // The base picture stretched to `box` (the scribble editor's drawing), as fitted does.
  QPixmap base_fitted(std::string_view id, QSize box, qreal ratio, Need need);

  // Makes the small copy of the picture's displayed file now, ahead of any showing (a picture the
  // window has just stored or drawn over). Nothing when it exists. Callable from any thread.
  void make_small(const std::string& id);

  // Closes the lanes: the copies waiting are dropped and those being made (a few at most) are
  // waited for; none is asked afterwards. Their answers still waiting for the interface thread
  // are dropped with this object.
  void end_background_work();

  // How many times a whole picture was decoded so far (tests and benchmarks read it).
  int decodes() const { return decodes_.load(); }
  // The lanes (tests hold them busy).
  Lane& reads_lane() { return *reads_; }
  Lane& small_lane() { return *small_lane_; }
  Lane& whole_lane() { return *whole_; }

 signals:
  // A copy of that picture was made (or found impossible): draw it again.
  void ready(const std::string& id);

 private:
  struct FitKey {
    QSize px;  // device pixels
    qreal ratio;
    Fit fit;
    bool operator==(const FitKey&) const = default;
  };
  enum class SmallState : uint8_t { Unknown, Making, Ready, Failed };
  struct Held;
  using HeldList = std::list<Held>;
  struct Fitted {
    FitKey key;
    QPixmap pixmap;
    HeldList::iterator held;
  };
  struct Entry {
    std::string id;
    Which which = Which::Displayed;
    bool checked = false;              // the file was looked at
    std::optional<int64_t> modified;   // the record's modified time then; none: look again
    std::optional<FileIdentity> file;  // none: no readable file
    bool size_read = false;
    std::optional<QSize> size;
    SmallState small_state = SmallState::Unknown;
    QImage small;
    std::optional<HeldList::iterator> small_held;
    QImage older;                 // the previous file's small copy, drawn until this file's is made
    std::vector<Fitted> fitted;   // newest first
    std::vector<FitKey> fitting;  // being made
    bool whole_failed = false;    // the pixels did not decode
  };
  struct Held {
    Entry* entry;
    bool small;  // else the fitted copy of `key`
    FitKey key;
    qint64 bytes;
  };

  Entry& entry(std::string_view id, Which which);
  // Looks at the file again when the record's modified time moved (always for none); a file
  // written anew drops every copy of the older one (its small copy is kept as `older`).
  void check(Entry& e, std::optional<int64_t> modified);
  std::optional<QSize> read_size(Entry& e);
  // Asks for the small copy; false (nothing asked) without `make` when no copy is kept.
  bool ask_small(Entry& e, Need need, bool make = true);
  QPixmap fitted_of(Entry& e, QSize box, qreal ratio, Fit fit, Need need);
  void small_made(const std::string& id, const FileIdentity& file, QImage image);
  void fitted_made(const std::string& id, Which which, const FileIdentity& file, FitKey key, QImage image,
                   QImage small);
  void hold(Entry& e, bool small, FitKey key, qint64 bytes);
  void touch(HeldList::iterator it);
  void release(Entry& e);
  void drop_fitted(Entry& e);
  std::string job_key(const Entry& e, const FitKey* key) const;

  PathOf path_of_;
  std::optional<std::filesystem::path> folder_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
  HeldList held_;  // most recently drawn first
  qint64 held_bytes_ = 0;
  std::atomic<int> decodes_{0};
  // Last members: they go first, waiting for the running jobs before the rest is gone.
  std::unique_ptr<Lane> reads_;
  std::unique_ptr<Lane> small_lane_;
  std::unique_ptr<Lane> whole_;
};

}  // namespace ui::inline ground
