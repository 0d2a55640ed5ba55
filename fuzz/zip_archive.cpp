// Zip archives handed to the import: the program's own export archive or a folder of notes,
// with whatever entries, names and compression the bytes say.
#include <fstream>

#include "common.hpp"

#include "import/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = fuzz::temp_dir("zip");
  const std::filesystem::path file = dir / "archive.zip";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)import::import_path(fuzz::store(), file);
  std::filesystem::remove(file);
  return 0;
}
