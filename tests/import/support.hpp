// Helpers shared by the import and export tests.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "import/import.hpp"

namespace import_test {

// Closes an archive written into the kept buffer source `buf`, then returns the archive's bytes
// and frees the source.
inline std::string finish_zip(zip_t* za, zip_source_t* buf) {
  zip_close(za);
  zip_stat_t st;
  zip_source_stat(buf, &st);
  zip_source_open(buf);
  std::string out(st.size, '\0');
  zip_source_read(buf, out.data(), st.size);
  zip_source_close(buf);
  zip_source_free(buf);
  return out;
}

// An archive holding `entries` (name, bytes), deflated; `flags` go with each entry
// (ZIP_FL_ENC_UTF_8 marks its name as UTF-8).
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries, zip_flags_t flags = 0) {
  zip_error_t err;
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(buf);
  zip_t* za = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* s = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE | flags);
  }
  return finish_zip(za, buf);
}

// An import report's counts, compared and printed as one value.
struct Counts {
  uint64_t created, updated, skipped;
  bool operator==(const Counts&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Counts& c) {
  return o << "{created " << c.created << ", updated " << c.updated << ", skipped " << c.skipped << "}";
}
inline Counts counts(const import::ImportReport& r) { return {r.created, r.updated, r.skipped}; }

}  // namespace import_test
