#pragma once
// Folders of the benchmarks' own, removed with what they hold, and a store made once in one.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "store/store.hpp"

namespace bench {

// A fresh folder {parent}/{prefix}XXXXXX, removed with everything in it with the object.
struct Scratch {
  explicit Scratch(const std::filesystem::path& parent = std::filesystem::temp_directory_path(),
                   const std::string& prefix = "moravel-bench-") {
    std::string tmpl = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::filesystem::path path;
};

// A store in a scratch folder, filled once by `fill(store)` and then searched once, so that the
// search index is up to date before anything is measured. The store closes before its folder goes.
struct ScratchStore {
  template <class Fill>
  explicit ScratchStore(Fill fill) {
    auto opened = store::Store::open(scratch.path);
    if (!opened) std::abort();
    store = std::make_unique<store::Store>(std::move(*opened));
    fill(*store);
    if (!store->search("warm")) std::abort();
  }

  Scratch scratch;
  std::unique_ptr<store::Store> store;
};

}  // namespace bench
