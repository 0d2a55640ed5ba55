// `cmake --install` puts the program, its launcher entry and its icons under the chosen prefix.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;

// Installs the built tree into a temporary prefix with the CMake binary named at build time, then
// inspects what landed there. A failed install ends the test at once, since the later checks all
// read that prefix.
TEST(Install, PutsTheProgramAValidLauncherEntryAndEveryIconSize) {
  testenv::TempDir prefix;
  auto r = testenv::run({MORAVEL_CMAKE, "--install", MORAVEL_BUILD_DIR, "--prefix", prefix.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_TRUE(fs::is_regular_file(prefix / "bin/moravel"));
  const fs::path entry = prefix / "share/applications/moravel.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  const std::string text = testenv::read_file(entry);
  // The newline closing each pattern pins the end of the value: "Exec=moravel %U" would not match.
  for (const char* line :
       {"Name=Moravel\n", "Exec=moravel\n", "Icon=moravel\n", "Categories=Office;\n", "StartupWMClass=moravel\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  for (int size : {16, 32, 48, 64, 128, 256, 512}) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor" / dim / "apps/moravel.png")) << dim;
  }

  auto validator = process::find_in_path("desktop-file-validate");
  // Checked last, so a machine without the validator still runs the checks above.
  if (!validator) GTEST_SKIP() << "desktop-file-validate is not installed";
  auto v = testenv::run({*validator, entry.string()});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  // Warnings that leave the exit status at zero fail here.
  EXPECT_EQ(v.out + v.err, "");
}

}  // namespace
