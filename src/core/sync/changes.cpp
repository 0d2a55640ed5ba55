// The local changes after a revision, sealed into a batch; received records opened and merged.
#include <algorithm>
#include <limits>

#include "base/base64.hpp"
#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "platform/images.hpp"
#include "store/scribble.hpp"
#include "store/store.hpp"
#include "sync/changes.hpp"

namespace synchro {

namespace fs = std::filesystem;

namespace {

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

std::size_t base64_size(std::size_t n) { return (n + 2) / 3 * 4; }

}  // namespace

std::size_t picture_record_size(const store::ImageInfo& info, uint64_t file_size) {
  // The payload with an empty "png", then the file's Base64 (no character of which is escaped),
  // sealed: nonce and tag around it, all in Base64.
  const std::size_t bare = Payload{Payload::Image{info, {}}}.serialize().size();
  const auto file =
      static_cast<std::size_t>(std::min<uint64_t>(file_size, std::numeric_limits<std::size_t>::max() / 4));
  return base64_size(bare + base64_size(file) + 28);
}

std::size_t note_record_size(const store::Note& note) {
  return base64_size(Payload{Payload::Note{note}}.serialize().size() + 28);
}

namespace {

// A picture's payload: the picture with its file, or, when its sealed record would be longer than
// `record_limit` (told from the file's size before it is read), the notice that goes instead.
Payload picture_payload(store::Store& store, const store::ImageInfo& info, std::size_t record_limit) {
  std::string png;
  std::optional<std::size_t> too_long;
  if (!info.deleted) {
    const fs::path file = store.image_original_path(info.id);
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (!ec && picture_record_size(info, size) > record_limit) {
      too_long = picture_record_size(info, size);
    } else if (auto bytes = fsutil::read_file(file)) {
      png = base64::encode(*bytes);
      // The file may have grown since its size was read.
      if (picture_record_size(info, bytes->size()) > record_limit) {
        too_long = picture_record_size(info, bytes->size());
        std::string().swap(png);
      }
    }
  }
  if (too_long) return Payload{Payload::Withheld{info.id, info.modified, *too_long}};
  return Payload{Payload::Image{info, std::move(png)}};
}

}  // namespace

Result<Batch> changes(store::Store& store, const Vault& vault, int64_t since, std::size_t record_limit) {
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
    // A picture whose record would be too long is neither read nor sealed: its notice goes.
    Payload p = c.note ? Payload{Payload::Note{*c.note}} : picture_payload(store, *c.image, record_limit);
    if (const auto* left = std::get_if<Payload::Withheld>(&p.value))
      batch.withheld.push_back(WithheldRecord{c.rev, *left});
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

Result<std::optional<Record>> picture_record(store::Store& store, const Vault& vault, int64_t rev,
                                             std::size_t record_limit) {
  TRY(images, store.images_rev_since(rev - 1, 1));
  if (images.empty() || images[0].first != rev) return std::optional<Record>();
  Payload p = picture_payload(store, images[0].second, record_limit);
  if (std::holds_alternative<Payload::Withheld>(p.value)) return std::optional<Record>();
  TRY(blob, vault.seal(p.serialize()));
  return std::optional<Record>(Record{rev, std::move(blob)});
}

Result<Applied> apply_batch(store::Store& store, const Vault& vault, const std::vector<Record>& records) {
  Applied out;
  std::vector<Payload> payloads;
  payloads.reserve(records.size());
  for (const auto& r : records) {
    auto plain = vault.open(r.blob);
    if (!plain) continue;
    out.opened_rev = std::max(out.opened_rev.value_or(r.rev), r.rev);
    auto payload = Payload::deserialize(*plain);
    if (!payload) continue;
    if (auto* left = std::get_if<Payload::Withheld>(&payload->value)) {
      // Nothing stays behind when this device holds that version, or a later one, already.
      auto local = ids::is_uuid(left->image) ? store.image(left->image) : Result<std::optional<store::ImageInfo>>();
      if (!local) return fail(std::move(local).error());
      if (ids::is_uuid(left->image) &&
          !(*local && store::change_time((*local)->modified) >= store::change_time(left->modified)))
        out.withheld.push_back(std::move(*left));
      continue;
    }
    if (const auto* img = std::get_if<Payload::Image>(&payload->value); img && !img->png.empty())
      out.pictures.push_back(Payload::Withheld{img->info.id, img->info.modified, r.blob.size()});
    payloads.push_back(std::move(*payload));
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

Result<ReceivedImage> apply_image_received(store::Store& store, const store::ImageInfo& info, std::string_view png) {
  TRY(res, apply_received(store, info, png));
  if (res.outcome == ImageOutcome::Undecodable) return ReceivedImage{false, std::move(res.why)};
  return ReceivedImage{res.outcome == ImageOutcome::Applied, std::nullopt};
}

}  // namespace synchro
