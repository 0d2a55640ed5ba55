// A store whose file turns read-only under its connections, then writable again, as an ordinary
// user meets it (the test's child drops to such a user: root writes any file).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "store/store.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ReadOnlyStore, WritesComeBackOnceTheFileIsWritableAgain) {
  testenv::TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  const pid_t child = ::fork();
  if (child == 0) {
    // Each failed step exits with its own number.
    if (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::chown(data.c_str(), 65534, 65534) != 0) ::_exit(10);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(11);
    auto first = store::Store::open(data);
    if (!first) ::_exit(12);
    auto note = store::Note::create("Avant", "", "");
    if (!first->save_note(note)) ::_exit(13);
    const fs::path db = data / "moravel.db";
    ::chmod(db.c_str(), 0444);
    // A connection opened now is read-only: its writes fail.
    auto second = store::Store::open(data);
    if (!second) ::_exit(14);
    note.title = "Pendant";
    if (second->save_note(note)) ::_exit(15);
    if (*second->reopen_if_writable_again()) ::_exit(16);  // still read-only: nothing to do
    // Writable again, with log files that lost their write permission meanwhile: the connection
    // stays read-only, and a new one would be too, until the store mends both.
    ::chmod(db.c_str(), 0600);
    for (const char* side : {"-wal", "-shm"}) ::chmod((db.string() + side).c_str(), 0444);
    note.title = "Après";
    if (second->save_note(note)) ::_exit(17);
    auto reopened = second->reopen_if_writable_again();
    if (!reopened || !*reopened) ::_exit(18);
    if (!second->save_note(note)) ::_exit(19);
    if (second->note(note.id).value().value().title != "Après") ::_exit(20);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
