// Records on the wire: their JSON forms, batches read as they arrive, and the sync paths' messages.
#include <algorithm>
#include <istream>
#include <limits>

#include "base/text.hpp"
#include "sync/records.hpp"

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

std::string Hello::serialize() const {
  json::Writer w;
  w.begin_object();
  w.key("device");
  w.string(device);
  w.key("push");
  w.boolean(push);
  w.end_object();
  return w.take();
}

Hello Hello::read(const json::Value& v) {
  Hello out{{}, false};
  if (!v.is_object()) return out;
  if (const json::Value* d = v.find("device"); d && d->is_string()) out.device = d->string;
  if (const json::Value* p = v.find("push"); p && p->is_bool()) out.push = p->boolean;
  return out;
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

namespace {

// A limit as the reports write it: in Mio when it is a whole number of them.
std::string size_text(std::size_t n) {
  return n % (1u << 20) == 0 ? fmt::format("{} Mio", n >> 20) : fmt::format("{} octets", n);
}

// Reads a batch from nlohmann's SAX events without building the document: only the records of
// the first "records" member and the first "more" are kept, everything else is stepped over.
// Records follow Record::read (rev an integer, blob a text, each once); one item that is not a
// record empties the list, as read_records does. Depths: 1 is the batch object, 2 the records
// list, 3 a record's members.
class BatchSax {
 public:
  using Ordered = json::Ordered;
  using string_t = Ordered::string_t;

  explicit BatchSax(std::size_t record_limit) : record_limit_(record_limit) {}

  bool null() { return scalar(); }
  bool boolean(bool b) {
    if (!skip_ && depth_ == 1 && slot_ == Slot::More) out.batch.more = b;
    return scalar();
  }
  bool number_integer(Ordered::number_integer_t i) { return rev(i); }
  bool number_unsigned(Ordered::number_unsigned_t u) {
    return u <= static_cast<uint64_t>(INT64_MAX) ? rev(static_cast<int64_t>(u)) : scalar();
  }
  bool number_float(Ordered::number_float_t, const string_t&) { return scalar(); }
  bool binary(Ordered::binary_t&) { return scalar(); }
  bool string(string_t& s) {
    if (skip_ || depth_ != 3 || slot_ != Slot::Blob) return scalar();
    if (s.size() > record_limit_)
      return refuse(fmt::format("un enregistrement de plus de {}", size_text(record_limit_)));
    blob_total_ += s.size();
    record_.blob = std::move(s);
    slot_ = Slot::Ignore;
    return true;
  }
  bool start_object(std::size_t) {
    if (!open()) return false;
    if (skip_ || depth_ == 1) return true;
    if (depth_ == 3 && in_records_) {
      if (!item()) return false;
      record_ = Record{};
      seen_rev_ = seen_blob_ = false;
      record_ok_ = true;
      slot_ = Slot::Ignore;
      return true;
    }
    return step_over();
  }
  bool key(string_t& k) {
    if (skip_) return true;
    slot_ = Slot::Ignore;
    if (depth_ == 1) {
      if (k == "records" && !seen_records_) slot_ = Slot::Records, seen_records_ = true;
      if (k == "more" && !seen_more_) slot_ = Slot::More, seen_more_ = true;
    } else if (depth_ == 3 && (k == "rev" || k == "blob")) {
      bool& seen = k == "rev" ? seen_rev_ : seen_blob_;
      if (seen) record_ok_ = false;  // a member given twice
      seen = true;
      slot_ = k == "rev" ? Slot::Rev : Slot::Blob;
    }
    return true;
  }
  bool end_object() {
    if (!skip_ && depth_ == 3 && in_records_) {
      if (record_ok_ && seen_rev_ && seen_blob_ && list_ok_)
        out.batch.records.push_back(std::move(record_));
      else
        invalid_list();
    }
    return close();
  }
  bool start_array(std::size_t) {
    if (!open()) return false;
    if (skip_) return true;
    if (depth_ == 2 && slot_ == Slot::Records) {
      in_records_ = true;
      slot_ = Slot::Ignore;
      return true;
    }
    if (depth_ == 3 && in_records_) {
      if (!item()) return false;
      invalid_list();
    }
    return step_over();
  }
  bool end_array() {
    if (!skip_ && depth_ == 2) in_records_ = false;
    return close();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }

  ReceivedBatch out;
  std::string error;
  bool too_deep = false;

 private:
  enum class Slot { Ignore, Records, More, Rev, Blob };

  bool open() {
    if (++depth_ > 256) {
      too_deep = true;
      return false;
    }
    if (skip_) ++skip_;
    return true;
  }
  bool close() {
    --depth_;
    if (skip_) --skip_;
    if (!skip_) slot_ = Slot::Ignore;
    return true;
  }
  // The container just opened is a value nobody reads; a rev or blob given as one spoils its record.
  bool step_over() {
    if (depth_ == 4 && (slot_ == Slot::Rev || slot_ == Slot::Blob)) record_ok_ = false;
    skip_ = 1;
    return true;
  }
  // A value that is not kept: in the records list it spoils the list, as a rev or blob its record.
  bool scalar() {
    if (skip_) return true;
    if (depth_ == 2 && in_records_) {
      if (!item()) return false;
      invalid_list();
    } else if (depth_ == 3 && (slot_ == Slot::Rev || slot_ == Slot::Blob)) {
      record_ok_ = false;
    }
    slot_ = Slot::Ignore;
    return true;
  }
  bool rev(int64_t v) {
    if (skip_ || depth_ != 3 || slot_ != Slot::Rev) return scalar();
    record_.rev = v;
    slot_ = Slot::Ignore;
    return true;
  }
  // One more item of the records list; false once the list cannot be a genuine batch.
  bool item() {
    if (++items_ > BATCH_RECORDS) return refuse(fmt::format("plus de {} enregistrements", BATCH_RECORDS));
    if (blob_total_ > BATCH_BLOB_CHARS)
      return refuse(fmt::format("des enregistrements au-delà de {} Mio", BATCH_BLOB_CHARS >> 20));
    return true;
  }
  void invalid_list() {
    list_ok_ = false;
    std::vector<Record>().swap(out.batch.records);
  }
  bool refuse(std::string why) {
    out.refused = std::move(why);
    out.batch = Batch{};
    return false;
  }

  std::size_t record_limit_;
  std::size_t depth_ = 0;
  std::size_t skip_ = 0;  // 1 + the containers open inside a value that is stepped over
  Slot slot_ = Slot::Ignore;
  bool seen_records_ = false, seen_more_ = false, in_records_ = false, list_ok_ = true;
  Record record_;
  bool seen_rev_ = false, seen_blob_ = false, record_ok_ = true;
  std::size_t items_ = 0;
  std::size_t blob_total_ = 0;
};

template <class Parse>
Result<ReceivedBatch> run_batch_sax(std::size_t record_limit, const Parse& parse) {
  BatchSax sax(record_limit);
  bool ok = false;
  try {
    ok = parse(sax);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!sax.out.refused.empty() || ok) return std::move(sax.out);
  if (sax.too_deep) return fail("JSON nested deeper than 256 levels");
  if (!sax.error.empty()) {
    std::string_view what = sax.error;
    if (what.starts_with("[json.exception.")) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return fail(text::sanitize_utf8(what));
  }
  return fail("unreadable JSON");
}

}  // namespace

Result<ReceivedBatch> read_batch(std::istream& in, std::size_t record_limit) {
  return run_batch_sax(record_limit, [&](BatchSax& sax) {
    return json::Ordered::sax_parse(in, &sax, nlohmann::json::input_format_t::json, /*strict=*/true,
                                    /*ignore_comments=*/false);
  });
}

Result<ReceivedBatch> read_batch(std::string_view text, std::size_t record_limit) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return failf("syntax error at byte {}: NUL byte in JSON text", nul + 1);
  return run_batch_sax(record_limit, [&](BatchSax& sax) {
    return json::Ordered::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
  });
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
  } else if (const auto* img = std::get_if<Image>(&value)) {
    w.string("image");
    w.key("info");
    img->info.write(w);
    w.key("png");
    w.string(img->png);
  } else {
    const auto& left = std::get<Withheld>(value);
    w.string("withheld");
    w.key("image");
    w.string(left.image);
    w.key("modified");
    w.integer(left.modified);
    w.key("size");
    w.unsigned_(left.size);
  }
  w.end_object();
  return w.take();
}

Result<Payload> Payload::deserialize(std::string_view text) {
  TRY(v, json::parse(text));
  if (!v.is_object() || has_duplicate(v, {"kind", "note", "info", "png", "image", "modified", "size"}))
    return fail("payload");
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
  if (kind->string == "withheld") {
    const json::Value* image = v.find("image");
    const json::Value* modified = v.find("modified");
    const json::Value* size = v.find("size");
    if (!image || !image->is_string() || !modified || !size || size->kind != json::Value::Kind::Unsigned)
      return fail("payload");
    Withheld left{image->string, 0, size->unsigned_};
    if (modified->kind == json::Value::Kind::Integer)
      left.modified = modified->integer;
    else if (modified->kind == json::Value::Kind::Unsigned && modified->unsigned_ <= static_cast<uint64_t>(INT64_MAX))
      left.modified = static_cast<int64_t>(modified->unsigned_);
    else
      return fail("payload");
    return Payload{std::move(left)};
  }
  return fail("payload");
}

// ---- the messages of the sync paths ----

namespace {

// The length json::Writer gives a text, quotes included; counted without a copy when nothing in
// it is escaped, as in Base64 and hex ids.
std::size_t quoted_size(std::string_view s) {
  const bool plain = std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  });
  return plain ? s.size() + 2 : json::quote(s).size();
}

std::size_t record_size(const Record& r) {
  return std::string_view(R"({"rev":,"blob":})").size() + fmt::formatted_size("{}", r.rev) + quoted_size(r.blob);
}

// A changes answer or a push body up to its records: {"device":…,"records":[…], the object left open.
json::Writer open_sender(std::string_view device, const std::vector<Record>& records) {
  json::Writer w;
  w.begin_object();
  w.key("device");
  w.string(device);
  w.key("records");
  write_records(w, records);
  return w;
}

std::size_t frame_size(std::string_view device) {
  return std::string_view(R"({"device":,"records":[]})").size() + quoted_size(device);
}

}  // namespace

std::string ChangesAnswer::serialize() const {
  json::Writer w = open_sender(device, records);
  w.key("more");
  w.boolean(more);
  w.end_object();
  return w.take();
}

Result<ReceivedBatch> ChangesAnswer::read(std::istream& in, std::size_t record_limit) {
  return read_batch(in, record_limit);
}

std::string PushBody::serialize() const {
  json::Writer w = open_sender(device, records);
  w.end_object();
  return w.take();
}

// {"device":…,"records":[…]} around {"rev":…,"blob":…} items joined by ",".
std::size_t PushBody::size(std::size_t n) const {
  n = std::min(n, records.size());
  std::size_t out = frame_size(device);
  for (std::size_t i = 0; i < n; ++i) out += record_size(records[i]);
  return out + (n > 0 ? n - 1 : 0);
}

std::size_t PushBody::fitting(std::size_t limit) const {
  if (records.empty()) return 0;
  std::size_t n = 1, size = frame_size(device) + record_size(records[0]);
  while (n < records.size()) {
    size += 1 + record_size(records[n]);
    if (size > limit) break;
    ++n;
  }
  return n;
}

Result<ReceivedBatch> PushBody::read(std::string_view text, std::size_t record_limit) {
  return read_batch(text, record_limit);
}

std::string mib_rounded_up(uint64_t size) {
  const uint64_t mib = size >> 20, rest = size & ((uint64_t{1} << 20) - 1);
  // Tenths of the part below a whole MiB, rounded up; ten of them carry into the next MiB.
  const uint64_t tenths = (rest * 10 + (uint64_t{1} << 20) - 1) >> 20;
  return fmt::format("{}.{}", mib + tenths / 10, tenths % 10);
}

std::string PushAnswer::serialize() const {
  json::Writer w;
  w.begin_object();
  w.key("applied");
  w.unsigned_(applied);
  w.end_object();
  return w.take();
}

std::optional<PushAnswer> PushAnswer::read(const json::Value& v) {
  const json::Value* count = v.is_object() ? v.find("applied") : nullptr;
  if (!count || count->kind != json::Value::Kind::Unsigned) return std::nullopt;
  return PushAnswer{count->unsigned_};
}

}  // namespace synchro
