// One file of each import format, as another application exported it: the first byte picks the
// file name, the rest is the file.
#include <fstream>

#include "common.hpp"

#include "import/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = fuzz::temp_dir("import");
  static const char* names[] = {"notes.enex",          "backup.json",    "note.md",         "note.txt",
                                "moravel-export.json", "Keep/note.json", "simplenote.json", "README"};
  if (size == 0) return 0;
  const std::string_view in = fuzz::text(data + 1, size - 1);
  const std::filesystem::path file = dir / names[data[0] % (sizeof names / sizeof *names)];
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(in.data(), static_cast<std::streamsize>(in.size()));
  }
  (void)import::import_path(fuzz::store(), file);
  (void)import::html_to_text(in);
  std::filesystem::remove(file);
  return 0;
}
