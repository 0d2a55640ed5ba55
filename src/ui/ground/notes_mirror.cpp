// The window's copy of the store: the full and the change reading, the points rows, and the due
// rows and badge kept in line with them.
#include "ui/ground/notes_mirror.hpp"

#include <algorithm>
#include <initializer_list>
#include <tuple>

#include "ui/ground/splice.hpp"

namespace ui::inline ground {

namespace {

// More rows than this written since the last reading: everything is read again, which then
// costs less than applying them one by one.
constexpr int64_t kMostChanges = 2000;

// The order of `notes`: pinned first, then larger modified first (the store breaks ties of
// modified by row, which the window cannot see).
bool comes_before(const store::Note& a, const store::Note& b) {
  if (a.pinned != b.pinned) return a.pinned;
  return a.modified > b.modified;
}
bool same_place(const store::Note& a, const store::Note& b) { return a.pinned == b.pinned && a.modified == b.modified; }

}  // namespace

NotesMirror::NotesMirror(store::Store& store, WorkCounts& work) : store_(store), work_(work) {}

void NotesMirror::reload() { (void)reload_reading(false); }

std::vector<NotesMirror::LongRow> NotesMirror::reload_unless_long() { return reload_reading(true); }

void NotesMirror::forget_reading() {
  read_valid_ = false;
  ++reading_;
  read_ahead_.clear();
  read_long_here_ = false;
}

std::vector<NotesMirror::LongRow> NotesMirror::reload_reading(bool leave_long) {
  // Read first: a write committed while this reload reads moves the version again.
  const int64_t version = store_.data_version();
  const timeutil::Date today = timeutil::today_local();
  if (trash_failed_) trash_made_ = false;
  std::vector<LongRow> left;
  const Reading reading = read_changes(today, leave_long && !read_long_here_ ? &left : nullptr);
  if (reading == Reading::LeftLong) return left;
  ++work_.reloads;
  seen_data_version_ = version;
  read_long_here_ = false;
  const bool only_changes = reading == Reading::Applied;
  if (only_changes)
    trash_version_ = seen_data_version_;  // the changes read hold every commit up to that version
  else
    read_all(today);
  ++generation_;

  photo_total_ = photo_count(images_by_note_, [this](std::string_view id) { return facts_.index_of(id).has_value(); });
  trash_total_ = trashed_.size();
  // The same counts as Store::hashtag_counts and folder_rows, kept per note.
  *known_tags_ = facts_.tag_counts();
  folders_ = facts_.folder_rows();
  auto read_marks = store_.point_marks();
  auto marks = read_marks ? std::move(*read_marks) : std::map<std::string, std::string>{};
  const bool same_marks = marks == marks_;
  marks_ = std::move(marks);
  rebuild_due_items(only_changes && same_marks ? &read_changed_ : nullptr);
  return {};
}

NotesMirror::LongRows NotesMirror::read_long_rows(store::Store& store, const std::vector<LongRow>& rows,
                                                  uint64_t reading, timeutil::Date today) {
  LongRows out;
  out.reading = reading;
  out.today = today;
  std::vector<int64_t> places;
  places.reserve(rows.size());
  for (const auto& row : rows) places.push_back(row.row);
  auto read = store.notes_at(places);
  if (!read) {
    out.failed = true;
    return out;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& found = (*read)[i];
    if (!found) {
      out.failed = true;
      continue;
    }
    LongRows::Row row{rows[i].row, found->first, std::move(found->second), std::nullopt};
    if (!row.note.deleted) row.facts = facts_of(row.note, today);
    out.rows.push_back(std::move(row));
  }
  return out;
}

void NotesMirror::take_long_rows(LongRows rows) {
  if (rows.reading != reading_) return;
  if (rows.failed) read_long_here_ = true;
  // Rows of two readings hold facts of one day only.
  if (rows.today != read_ahead_day_)
    for (auto& [row, kept] : read_ahead_) kept.facts.reset();
  read_ahead_day_ = rows.today;
  for (auto& row : rows.rows) read_ahead_.insert_or_assign(row.row, std::move(row));
}

void NotesMirror::read_all(timeutil::Date today) {
  ++work_.full_reads;
  saved_revs_.clear();
  read_ahead_.clear();
  // The revisions are read before the rows, so a row written meanwhile is read again next time.
  auto tops = store_.top_revisions();
  auto live = store_.notes();
  std::vector<store::Note> fresh = live ? std::move(*live) : std::vector<store::Note>{};
  sort_notes(fresh);
  // Only the notes whose record changed since the last reload are analysed again.
  facts_.rebuild(notes_, fresh, today);
  notes_ = std::move(fresh);

  images_by_note_.clear();
  image_notes_.clear();
  auto images = store_.all_images();
  if (images)
    for (auto& image : *images) {
      image_notes_.emplace(image.id, image.note_id);
      images_by_note_[image.note_id].push_back(std::move(image));
    }
  trashed_.clear();
  trash_made_ = false;
  trash_.clear();
  auto trashed = store_.trash_ids();
  if (trashed)
    for (auto& id : *trashed) trashed_.insert(std::move(id));

  stored_points_.clear();
  auto points = read_points_rows();
  // The live notes with points, put in in id order so that each lands at the end of the map.
  points_cache_.clear();
  std::vector<std::pair<std::string_view, std::vector<store::Point>>> kept;
  for (const auto& [id, row] : stored_points_) {
    const auto at = facts_.index_of(id);
    if (!at || *at >= notes_.size() || notes_[*at].id != id) continue;
    auto list = points_of(&row);
    if (!list.empty()) kept.emplace_back(id, std::move(list));
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [id, list] : kept) points_cache_.emplace_hint(points_cache_.end(), std::string(id), std::move(list));
  read_valid_ = tops && live && images && trashed && points;
  // A reading that fails is shown as such, never as an empty store.
  read_failure_.reset();
  for (const Error* e :
       std::initializer_list<const Error*>{tops ? nullptr : &tops.error(), live ? nullptr : &live.error(),
                                           images ? nullptr : &images.error(), trashed ? nullptr : &trashed.error()})
    if (e && !read_failure_) read_failure_ = e->message();
  if (tops) std::tie(notes_rev_, images_rev_) = *tops;
}

std::optional<std::vector<std::string>> NotesMirror::read_points_rows() {
  const uint64_t pass = ++points_pass_;
  const std::size_t before = stored_points_.size();
  std::size_t seen = 0;
  std::vector<std::string> moved;
  auto read = [](StoredPoints& row, std::optional<std::string_view> text) {
    row.text = text ? std::optional<std::string>(*text) : std::nullopt;
  };
  auto visited = store_.for_each_points_text([&](std::string_view id, std::optional<std::string_view> text) {
    auto it = stored_points_.find(id);
    if (it == stored_points_.end()) {
      it = stored_points_.emplace(std::string(id), StoredPoints{}).first;
      read(it->second, text);
      moved.emplace_back(id);
    } else {
      ++seen;
      const bool same = it->second.text.has_value() == text.has_value() && (!text || *it->second.text == *text);
      if (!same) {
        read(it->second, text);
        moved.emplace_back(id);
      }
    }
    it->second.pass = pass;
  });
  if (!visited) return std::nullopt;
  if (seen != before) {
    for (auto it = stored_points_.begin(); it != stored_points_.end();) {
      if (it->second.pass == pass) {
        ++it;
        continue;
      }
      moved.push_back(it->first);
      it = stored_points_.erase(it);
    }
  }
  return moved;
}

std::vector<store::Point> NotesMirror::points_of(const StoredPoints* row) {
  if (!row || !row->text) return {};
  auto points = store::read_points(*row->text);
  return points ? std::move(*points) : std::vector<store::Point>{};
}

void NotesMirror::cache_points(const std::string& note_id) {
  auto it = stored_points_.find(note_id);
  keep_points(note_id, points_of(it == stored_points_.end() ? nullptr : &it->second));
}

void NotesMirror::keep_points(const std::string& note_id, std::vector<store::Point> points) {
  if (points.empty())
    points_cache_.erase(note_id);
  else
    points_cache_.insert_or_assign(note_id, std::move(points));
}

NotesMirror::Reading NotesMirror::read_changes(timeutil::Date today, std::vector<LongRow>* left) {
  if (!read_valid_ || facts_.size() != notes_.size() || facts_.today() != today) return Reading::Everything;
  // A damaged live row fails every read of the notes: the full reading shows that as it is.
  if (!store_.all_live_rows_readable()) return Reading::Everything;
  auto listed = store_.note_revisions_since(notes_rev_, kMostChanges + 1);
  if (!listed || static_cast<int64_t>(listed->size()) > kMostChanges) return Reading::Everything;

  // Each changed row is held here already (as this window's save wrote it), read by a worker,
  // or read now; a long one that is none of these waits for a worker when the caller allows.
  auto held_as_saved = [&](const store::Store::RowRevision& r) {
    auto rev = saved_revs_.find(r.id);
    return rev != saved_revs_.end() && rev->second == r.rev && find_note(r.id);
  };
  auto read_ahead = [&](const store::Store::RowRevision& r) {
    auto it = read_ahead_.find(r.row);
    return it != read_ahead_.end() && it->second.rev == r.rev ? it : read_ahead_.end();
  };
  std::vector<int64_t> to_read;
  for (const auto& r : *listed) {
    if (held_as_saved(r) || read_ahead(r) != read_ahead_.end()) continue;
    if (left && r.bytes >= kLongRowBytes)
      left->push_back({r.row, r.rev, r.id});
    else
      to_read.push_back(r.row);
  }
  if (left && !left->empty()) return Reading::LeftLong;
  auto read = store_.notes_at(to_read);
  if (!read) return Reading::Everything;
  auto pictures = store_.images_rev_since(images_rev_, kMostChanges + 1);
  if (!pictures || static_cast<int64_t>(pictures->size()) > kMostChanges) return Reading::Everything;
  ++work_.change_reads;

  // Pictures: each changed row leaves its note's list and, unless removed, takes its place there
  // by created (a tie, whose order the store decides, reads everything).
  for (auto& [rev, image] : *pictures) {
    images_rev_ = std::max(images_rev_, rev);
    if (auto was = image_notes_.find(image.id); was != image_notes_.end()) {
      auto list = images_by_note_.find(was->second);
      if (list != images_by_note_.end()) {
        std::erase_if(list->second, [&](const store::ImageInfo& i) { return i.id == image.id; });
        if (list->second.empty()) images_by_note_.erase(list);
      }
      image_notes_.erase(was);
    }
    if (image.deleted) continue;
    auto& list = images_by_note_[image.note_id];
    auto at = std::lower_bound(list.begin(), list.end(), image.created,
                               [](const store::ImageInfo& i, int64_t created) { return i.created < created; });
    if (at != list.end() && at->created == image.created) return Reading::Everything;
    image_notes_.emplace(image.id, image.note_id);
    list.insert(at, std::move(image));
  }

  // Notes: the changed ones leave the list, the live ones among them come back at their place.
  // A record this mirror holds already (the window's own save) keeps its facts, and its place
  // while that is still in order.
  auto in_place = [&](std::size_t at) {
    return (at == 0 || !comes_before(notes_[at], notes_[at - 1])) &&
           (at + 1 == notes_.size() || !comes_before(notes_[at + 1], notes_[at]));
  };
  struct Incoming {
    store::Note note;
    std::optional<NoteFacts> facts;
  };
  std::vector<std::size_t> gone;
  std::vector<std::string> gone_ids;
  std::vector<Incoming> incoming;
  std::size_t next_read = 0;
  for (const auto& r : *listed) {
    notes_rev_ = std::max(notes_rev_, r.rev);
    const auto at = facts_.index_of(r.id);
    const bool listed_here = at && *at < notes_.size() && notes_[*at].id == r.id;
    bool held = held_as_saved(r);
    store::Note note;
    std::optional<NoteFacts> facts;
    if (!held) {
      if (auto ahead = read_ahead(r); ahead != read_ahead_.end()) {
        note = std::move(ahead->second.note);
        if (read_ahead_day_ == today) facts = std::move(ahead->second.facts);
        read_ahead_.erase(ahead);
      } else {
        auto& row = (*read)[next_read++];
        // A row is never deleted: one gone since it was listed is read with everything.
        if (!row) return Reading::Everything;
        // Written again since it was listed: what is read now is applied, and read again with
        // its new revision, which lies above notes_rev_.
        note = std::move(row->second);
      }
      held = listed_here && notes_[*at] == note;
      if (!held) saved_revs_.erase(r.id);
    }
    if (held) {
      if (in_place(*at)) continue;
      incoming.push_back({std::move(notes_[*at]), facts_.take(*at)});
      gone.push_back(*at);
      gone_ids.push_back(r.id);
      continue;
    }
    if (at) {
      gone.push_back(*at);
      gone_ids.push_back(note.id);
    }
    if (note.deleted && !note.purged)
      trashed_.insert(note.id);
    else
      trashed_.erase(note.id);
    follow_trash(note);
    if (!note.deleted) incoming.push_back({std::move(note), std::move(facts)});
  }
  read_ahead_.clear();
  std::sort(gone.begin(), gone.end());
  std::vector<std::size_t> rest;
  rest.reserve(notes_.size() - gone.size());
  for (std::size_t i = 0, g = 0; i < notes_.size(); ++i) {
    if (g < gone.size() && gone[g] == i) {
      ++g;
      continue;
    }
    // The notes that stay must already be in order (an edit saved in place has moved and is
    // among the changed ones).
    if (!rest.empty() && comes_before(notes_[i], notes_[rest.back()])) return Reading::Everything;
    rest.push_back(i);
  }
  std::stable_sort(incoming.begin(), incoming.end(),
                   [](const Incoming& a, const Incoming& b) { return comes_before(a.note, b.note); });
  std::vector<std::size_t> places;  // for each incoming note, how many staying notes come first
  places.reserve(incoming.size());
  for (std::size_t k = 0; k < incoming.size(); ++k) {
    if (k > 0 && same_place(incoming[k - 1].note, incoming[k].note)) return Reading::Everything;
    auto at = std::lower_bound(rest.begin(), rest.end(), &incoming[k].note,
                               [&](std::size_t i, const store::Note* n) { return comes_before(notes_[i], *n); });
    if (at != rest.end() && same_place(notes_[*at], incoming[k].note)) return Reading::Everything;
    places.push_back(static_cast<std::size_t>(at - rest.begin()));
  }

  std::vector<store::Note> arriving;
  std::vector<std::optional<NoteFacts>> made;
  std::vector<std::size_t> added;  // their positions in the new list
  for (std::size_t k = 0; k < incoming.size(); ++k) {
    arriving.push_back(std::move(incoming[k].note));
    made.push_back(std::move(incoming[k].facts));
    added.push_back(places[k] + k);
  }
  remove_at(notes_, gone);
  insert_at(notes_, std::move(arriving), places);
  facts_.splice(gone, gone_ids, notes_, added, today, std::move(made));

  // Points: the cache holds those of the live notes.
  auto moved = read_points_rows();
  if (!moved) return Reading::Everything;
  for (const auto& id : gone_ids)
    if (!facts_.index_of(id)) points_cache_.erase(id);
  for (std::size_t at : added) cache_points(notes_[at].id);
  for (const auto& id : *moved)
    if (facts_.index_of(id)) cache_points(id);
  read_changed_ = std::move(gone_ids);
  for (std::size_t at : added) read_changed_.push_back(notes_[at].id);
  read_changed_.insert(read_changed_.end(), moved->begin(), moved->end());
  return Reading::Applied;
}

const store::ImageInfo* NotesMirror::find_image(std::string_view id) const {
  auto note = image_notes_.find(std::string(id));
  if (note == image_notes_.end()) return nullptr;
  auto list = images_by_note_.find(note->second);
  if (list == images_by_note_.end()) return nullptr;
  for (const auto& image : list->second)
    if (image.id == id) return &image;
  return nullptr;
}

const std::vector<store::Note>& NotesMirror::trash() {
  // Another connection's commit since the copy was made reaches it at once, without a reload.
  const int64_t version = store_.data_version();
  if (!trash_made_ || version != trash_version_) {
    ++work_.trash_reads;
    auto read = store_.trash();
    trash_ = read ? std::move(*read) : std::vector<store::Note>{};
    // A failed read is tried again after the next reload or commit, not at every call.
    trash_made_ = true;
    trash_failed_ = !read;
    trash_version_ = version;
  }
  return trash_;
}

void NotesMirror::follow_trash(const store::Note& note) {
  if (!trash_made_) return;
  std::erase_if(trash_, [&](const store::Note& n) { return n.id == note.id; });
  if (!note.deleted || note.purged) return;
  auto at =
      std::find_if(trash_.begin(), trash_.end(), [&](const store::Note& n) { return n.modified <= note.modified; });
  if (at != trash_.end() && at->modified == note.modified) {
    trash_made_ = false;
    trash_.clear();
    return;
  }
  trash_.insert(at, note);
}

const store::Note* NotesMirror::find_note(std::string_view id) const {
  auto at = facts_.index_of(id);
  if (!at || *at >= notes_.size() || notes_[*at].id != id) return nullptr;
  return &notes_[*at];
}

void NotesMirror::rebuild_due_items(const std::vector<std::string>* changed) {
  const int64_t now = timeutil::now_ms();
  // Rows of other notes stay as they are while the marks stay and no put-off point comes back.
  const bool woke = due_wake_ && now >= *due_wake_;
  constexpr std::size_t kMostChangedNotes = 64;
  if (changed && !woke && changed->size() <= kMostChangedNotes && due_counted_ && facts_.size() == notes_.size() &&
      (!due_made_ || facts_.update_due_items(due_items_, *changed, notes_, points_cache_, marks_, now))) {
    ++work_.due_updates;
    std::vector<std::string_view> ids(changed->begin(), changed->end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::string_view id : ids) recount_due(id, now);
    return;
  }
  ++work_.due_rebuilds;
  // A few hundred thousand rows at 100,000 notes: made only when the due view asks for them.
  due_made_ = false;
  due_items_ = {};
  due_now_ms_ = now;
  due_by_note_.clear();
  due_count_ = 0;
  due_counted_ = facts_.size() == notes_.size();
  if (due_counted_) {
    // The task rows of every note, then the point rows of the notes with points: one pass over
    // the cache rather than a search in it per note.
    std::vector<std::size_t> rows(notes_.size());
    static const std::vector<store::Point> none;
    for (std::size_t i = 0; i < notes_.size(); ++i) rows[i] = due_rows_of(i, none, now);
    for (const auto& [id, points] : points_cache_)
      if (!points.empty())
        if (auto at = facts_.index_of(id); at && *at < notes_.size() && notes_[*at].id == id)
          rows[*at] = due_rows_of(*at, points, now);
    for (std::size_t i = 0; i < notes_.size(); ++i)
      if (rows[i] > 0) {
        due_by_note_.emplace(notes_[i].id, rows[i]);
        due_count_ += rows[i];
      }
  } else {
    // The facts do not follow the notes: the rows are made from the notes themselves.
    due_count_ = ui::ground::due_count(due_items(), facts_.today());
  }
  due_wake_ = remember::next_snooze_end(marks_, now);
}

const std::vector<remember::DueItem>& NotesMirror::due_items() {
  if (!due_made_) {
    // The time of the last count: until a put-off point comes back (which counts again), rows
    // made at any later time are the same.
    due_items_ = facts_.due_items(notes_, points_cache_, marks_, due_now_ms_);
    due_made_ = true;
  }
  return due_items_;
}

std::size_t NotesMirror::due_rows_of(std::size_t at, const std::vector<store::Point>& points, int64_t now_ms) const {
  const timeutil::Date today = facts_.today();
  const NoteFacts& facts = facts_.at(at);
  std::size_t rows = ui::ground::due_count(facts.task_items, today);
  // Points count only with a due of today or earlier: the others need no key nor mark.
  if (std::any_of(points.begin(), points.end(), [&](const store::Point& p) {
        auto due = p.echeance.empty() ? std::nullopt : remember::parse_due(p.echeance);
        return due && due->date <= today;
      })) {
    std::vector<remember::DueItem> point_rows;
    remember::append_point_due_items(point_rows, notes_[at], facts.title, points, marks_, now_ms);
    rows += ui::ground::due_count(point_rows, today);
  }
  return rows;
}

void NotesMirror::recount_due(std::string_view id, int64_t now_ms) {
  static const std::vector<store::Point> none;
  auto at = facts_.index_of(id);
  std::size_t rows = 0;
  if (at && *at < notes_.size() && notes_[*at].id == id) {
    auto points = points_cache_.find(notes_[*at].id);
    rows = due_rows_of(*at, points == points_cache_.end() ? none : points->second, now_ms);
  }
  auto kept = due_by_note_.find(id);
  if (kept != due_by_note_.end()) {
    due_count_ -= kept->second;
    if (rows == 0)
      due_by_note_.erase(kept);
    else
      kept->second = rows;
  } else if (rows > 0) {
    due_by_note_.emplace(std::string(id), rows);
  }
  due_count_ += rows;
}

void NotesMirror::refresh_due_items() {
  auto marks = store_.point_marks();
  marks_ = marks ? std::move(*marks) : std::map<std::string, std::string>{};
  rebuild_due_items();
}

bool NotesMirror::follow_time() {
  // The due rows move with time alone at midnight (dates like "demain") and when a put-off
  // point comes back.
  const timeutil::Date today = timeutil::today_local();
  if (today != facts_.today()) {
    facts_.set_today(notes_, today);
    rebuild_due_items();
    return true;
  }
  if (due_wake_ && timeutil::now_ms() >= *due_wake_) {
    rebuild_due_items();
    return true;
  }
  return false;
}

void NotesMirror::saved(store::Note note, std::optional<NoteFacts> facts, int64_t rev) {
  // The note changes in place: only its own derived values are made again (or taken as made
  // elsewhere for this very record and day).
  const std::vector<std::string> saved_ids = {note.id};
  if (auto at = facts_.index_of(note.id); at && *at < notes_.size() && notes_[*at].id == note.id) {
    if (rev > 0)
      saved_revs_.insert_or_assign(note.id, rev);
    else
      saved_revs_.erase(note.id);
    if (notes_[*at] == note) return;
    notes_[*at] = std::move(note);
    facts_.update(*at, notes_[*at], timeutil::today_local(), std::move(facts));
  } else {
    saved_revs_.erase(note.id);
    for (auto& n : notes_)
      if (n.id == note.id) n = note;
    facts_.rebuild({}, notes_, timeutil::today_local());
  }
  ++generation_;
  *known_tags_ = facts_.tag_counts();
  rebuild_due_items(&saved_ids);
}

}  // namespace ui::inline ground
