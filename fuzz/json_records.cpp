// The strict JSON record readers: notes, pictures, strokes, secret marks and their lists.
#include "common.hpp"

#include "base/json.hpp"
#include "store/records.hpp"

// The string and stroke-list readers take the raw text and so run on every input, even one that is
// not JSON. The others share one parsed document, and a note or picture that reads is also written
// back out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::text(data, size);
  (void)store::read_string(in);
  (void)store::read_stroke_list(in);
  auto v = json::parse(in);
  if (!v) return 0;
  if (auto n = store::Note::read_buffered(*v)) {
    json::Writer w;
    n->write(w);
    (void)w.take();
  }
  if (auto i = store::ImageInfo::read_buffered(*v)) {
    json::Writer w;
    i->write(w);
    (void)w.take();
  }
  (void)store::Stroke::read_buffered(*v);
  (void)store::SecretMarks::read_buffered(*v);
  (void)store::read_note_list(*v);
  (void)store::read_image_list(*v);
  return 0;
}
