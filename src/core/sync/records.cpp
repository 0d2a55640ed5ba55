// Change records: local writes after a revision become sealed batches; received batches are
// opened and merged.
#include <algorithm>

#include "base/base64.hpp"
#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "platform/images.hpp"
#include "store/scribble.hpp"
#include "store/store.hpp"
#include "sync/sync.hpp"

namespace synchro {

namespace {

// Counts the members of an object by name; true when any of `names` appears more than once.
bool has_duplicate(const json::Value& obj, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    int n = 0;
    for (const auto& [k, v] : obj.members)
      if (k == name) ++n;
    if (n > 1) return true;
  }
  return false;
}

enum class ImageOutcome { Applied, NotApplied, Undecodable };

struct ImageResult {
  ImageOutcome outcome;
  Error why;  // for Undecodable
};

// Writes a received picture from its bytes (empty: the row only). As for notes, the times decide,
// and a tie between different records is settled on one.
Result<ImageResult> apply_received(store::Store& store, const store::ImageInfo& incoming, std::string_view png) {
  // The id names files: anything but UUID text is refused before a path exists.
  if (!ids::is_uuid(incoming.id)) return ImageResult{ImageOutcome::NotApplied, {}};
  TRY(local, store.image(incoming.id));
  store::ImageInfo info = incoming;
  if (local && store::change_time(local->modified) >= store::change_time(incoming.modified)) {
    auto settled = store::settle_tie(incoming, *local);
    if (!settled || *settled == *local) return ImageResult{ImageOutcome::NotApplied, {}};
    // The local record wins: only its time moves, its files stay.
    store::ImageInfo restamped = *local;
    restamped.modified = settled->modified;
    if (*settled == restamped) {
      TRYV(store.put_image(restamped));
      return ImageResult{ImageOutcome::Applied, {}};
    }
    info = std::move(*settled);
  }
  if (!png.empty()) {
    // Checked, or drawn, before anything is written, so a picture that does not decode leaves
    // the local files as they were. Without strokes the displayed copy is the received file
    // itself: nothing to decode or encode.
    if (info.strokes.empty()) {
      if (auto ok = images::check_png(png); !ok)
        return ImageResult{ImageOutcome::Undecodable, std::move(ok).error().context("decoding PNG")};
      TRYV(store.write_image_files(info.id, png));
    } else {
      auto drawn = scribble::render(png, info.strokes);
      if (!drawn) return ImageResult{ImageOutcome::Undecodable, drawn.error()};
      TRYV(store.write_image_files(info.id, png, *drawn));
    }
  }
  TRYV(store.put_image(info));
  return ImageResult{ImageOutcome::Applied, {}};
}

Result<ImageResult> apply_image_checked(store::Store& store, const store::ImageInfo& info,
                                        std::string_view png_base64) {
  if (png_base64.empty()) return apply_received(store, info, {});
  // Only a record that would be applied is decoded from Base64.
  if (!ids::is_uuid(info.id)) return ImageResult{ImageOutcome::NotApplied, {}};
  TRY(local, store.image(info.id));
  // A record that is older than the local one is never applied; one of an equal time may be
  // settled its way, so it is decoded.
  if (local && store::change_time(local->modified) > store::change_time(info.modified))
    return ImageResult{ImageOutcome::NotApplied, {}};
  auto bytes = base64::decode(png_base64);
  if (!bytes) return ImageResult{ImageOutcome::Undecodable, Error("Base64 invalide")};
  return apply_received(store, info, *bytes);
}

}  // namespace

// ---- records ----

void Record::write(json::Writer& w) const {
  w.begin_object();
  w.key("rev");
  w.integer(rev);
  w.key("blob");
  w.string(blob);
  w.end_object();
}

Result<Record> Record::read(const json::Value& v) {
  if (!v.is_object()) return fail("record");
  if (has_duplicate(v, {"rev", "blob"})) return fail("record");
  const json::Value* rev = v.find("rev");
  const json::Value* blob = v.find("blob");
  if (!rev || !blob || !blob->is_string()) return fail("record");
  Record r;
  if (rev->kind == json::Value::Kind::Integer)
    r.rev = rev->integer;
  else if (rev->kind == json::Value::Kind::Unsigned && rev->unsigned_ <= static_cast<uint64_t>(INT64_MAX))
    r.rev = static_cast<int64_t>(rev->unsigned_);
  else
    return fail("record");
  r.blob = blob->string;
  return r;
}

std::optional<std::vector<Record>> read_records(const json::Value* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<Record> out;
  out.reserve(v->items.size());
  for (const auto& item : v->items) {
    auto r = Record::read(item);
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return out;
}

void write_records(json::Writer& w, const std::vector<Record>& records) {
  w.begin_array();
  for (const auto& r : records) r.write(w);
  w.end_array();
}

// ---- payloads ----

std::string Payload::serialize() const {
  json::Writer w;
  w.begin_object();
  w.key("kind");
  if (const auto* n = std::get_if<Note>(&value)) {
    w.string("note");
    w.key("note");
    n->note.write(w);
  } else {
    const auto& img = std::get<Image>(value);
    w.string("image");
    w.key("info");
    img.info.write(w);
    w.key("png");
    w.string(img.png);
  }
  w.end_object();
  return w.take();
}

Result<Payload> Payload::deserialize(std::string_view text) {
  TRY(v, json::parse(text));
  if (!v.is_object() || has_duplicate(v, {"kind", "note", "info", "png"})) return fail("payload");
  const json::Value* kind = v.find("kind");
  if (!kind || !kind->is_string()) return fail("payload");
  if (kind->string == "note") {
    const json::Value* n = v.find("note");
    if (!n) return fail("payload");
    TRY(note, store::Note::read_buffered(*n));
    return Payload{Note{std::move(note)}};
  }
  if (kind->string == "image") {
    const json::Value* info = v.find("info");
    const json::Value* png = v.find("png");
    if (!info || !png || !png->is_string()) return fail("payload");
    TRY(img, store::ImageInfo::read_buffered(*info));
    return Payload{Image{std::move(img), png->string}};
  }
  return fail("payload");
}

// ---- batches ----

Result<Batch> changes(store::Store& store, const Vault& vault, int64_t since) {
  TRY(notes, store.notes_rev_since(since, BATCH_RECORDS));
  TRY(images, store.images_rev_since(since, BATCH_RECORDS));

  struct Candidate {
    int64_t rev;
    const store::Note* note;
    const store::ImageInfo* image;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(notes.size() + images.size());
  for (const auto& [rev, n] : notes) candidates.push_back({rev, &n, nullptr});
  for (const auto& [rev, i] : images) candidates.push_back({rev, nullptr, &i});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rev < b.rev; });

  Batch batch;
  std::size_t total = 0;
  const std::size_t n = std::min(candidates.size(), BATCH_RECORDS);
  batch.records.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Candidate& c = candidates[i];
    Payload p;
    if (c.note) {
      p.value = Payload::Note{*c.note};
    } else {
      std::string png;
      if (!c.image->deleted) {
        if (auto bytes = fsutil::read_file(store.image_original_path(c.image->id))) png = base64::encode(*bytes);
      }
      p.value = Payload::Image{*c.image, std::move(png)};
    }
    TRY(blob, vault.seal(p.serialize()));
    total += blob.size();
    batch.records.push_back(Record{c.rev, std::move(blob)});
    if (total > BATCH_BLOB_CHARS) {
      batch.more = true;
      return batch;
    }
  }
  batch.more = candidates.size() >= BATCH_RECORDS;
  return batch;
}

Result<Applied> apply_batch(store::Store& store, const Vault& vault, const std::vector<Record>& records) {
  Applied out;
  std::vector<Payload> payloads;
  payloads.reserve(records.size());
  for (const auto& r : records) {
    auto plain = vault.open(r.blob);
    if (!plain) continue;
    out.opened_rev = std::max(out.opened_rev.value_or(r.rev), r.rev);
    if (auto payload = Payload::deserialize(*plain)) payloads.push_back(std::move(*payload));
  }
  auto is_note = [](const Payload& p) { return std::holds_alternative<Payload::Note>(p.value); };
  for (std::size_t i = 0; i < payloads.size();) {
    if (is_note(payloads[i])) {
      // A run of notes is merged under one commit. A failure stops the walk but keeps what was
      // merged before it: that part is committed and the error returned afterwards.
      std::optional<Error> failure;
      auto committed = store.batch_writes([&]() -> Status {
        for (; i < payloads.size() && is_note(payloads[i]); ++i) {
          auto written = store.merge_note(std::get<Payload::Note>(payloads[i].value).note);
          if (!written) {
            failure = std::move(written).error();
            return {};
          }
          if (*written) ++out.applied;
        }
        return {};
      });
      if (failure) return fail(std::move(*failure));
      if (!committed) return fail(std::move(committed).error());
      continue;
    }
    // A picture is drawn and written outside any transaction, so a long rendering never holds
    // the write lock.
    auto& img = std::get<Payload::Image>(payloads[i].value);
    TRY(res, apply_image_checked(store, img.info, img.png));
    if (res.outcome == ImageOutcome::Applied) ++out.applied;
    // An undecodable picture is skipped: the records after it still apply.
    ++i;
  }
  return out;
}

Result<uint64_t> apply_records(store::Store& store, const Vault& vault, const std::vector<Record>& records) {
  TRY(a, apply_batch(store, vault, records));
  return a.applied;
}

Result<bool> apply_image(store::Store& store, const store::ImageInfo& info, std::string_view png_base64) {
  TRY(res, apply_image_checked(store, info, png_base64));
  if (res.outcome == ImageOutcome::Undecodable) return fail(std::move(res.why));
  return res.outcome == ImageOutcome::Applied;
}

Result<bool> apply_image_bytes(store::Store& store, const store::ImageInfo& info, std::string_view png) {
  TRY(res, apply_received(store, info, png));
  if (res.outcome == ImageOutcome::Undecodable) return fail(std::move(res.why));
  return res.outcome == ImageOutcome::Applied;
}

}  // namespace synchro
