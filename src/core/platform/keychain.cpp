/*
 * Reads, stores and removes credentials in the Secret Service when it answers, and otherwise in a
 * JSON file in the caller's data directory. The public calls try the service first and turn to the
 * file when it is unavailable; a read also looks there when the service has no value, and a
 * removal the service did not refuse clears the file too. Changes to the file run in a fixed
 * order: take the lock, read all items, change one, write everything back. Plain reads take no
 * lock and rely on the atomic write to see either the old file or the new one.
 */
#include "platform/keychain.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <atomic>
#include <cstdio>
#include <map>

#include "base/fsutil.hpp"
#include "base/json.hpp"

namespace keychain {

namespace fs = std::filesystem;

namespace {

constexpr const char* FILE_NAME = "credentials.json";
// A file of its own beside the data file: flock belongs to the opened inode, so a lock on a file
// that is replaced by a new one would no longer keep other processes out.
constexpr const char* LOCK_NAME = "credentials.lock";

// Lookup, store and clear share this schema, and both its name and the attribute name take part in
// matching. Changing either would leave items already stored out of reach. The null entry ends the
// attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.moravel.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"moravel-item", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

bool file_forced() {
  auto v = fsutil::env("MORAVEL_KEYCHAIN");
  return v && *v == "file";
}

// True when a session bus can be reached without starting one: libsecret would otherwise try to
// autolaunch a bus on a machine that has none.
bool session_bus_present() {
  // The address is not tried here. A bus that turns out to be dead shows up later as
  // Outcome::Unavailable, which leads to the file.
  if (fsutil::env("DBUS_SESSION_BUS_ADDRESS")) return true;
  if (auto rt = fsutil::env("XDG_RUNTIME_DIR")) {
    struct stat st {};
    if (::stat((fs::path(*rt) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
  }
  return false;
}

void warn_file_once(const fs::path& file) {
  static std::atomic<bool> warned{false};
  // exchange returns the previous value, so of several threads arriving together just one sees
  // false and prints.
  if (warned.exchange(true)) return;
  std::fprintf(stderr, "moravel: no Secret Service answered; credentials are kept in %s (mode 0600)\n", file.c_str());
}

bool use_secret_service() { return !file_forced() && session_bus_present(); }

// --- Secret Service -------------------------------------------------------------------------

enum class Outcome { Done, Unavailable };

// Keeps two kinds of missing value apart: Done without a value is an answer that the item is not
// there, Unavailable is a call that failed. get warns about the file only in the second case.
struct Found {
  Outcome outcome;
  std::optional<std::string> value;
};

Found ss_get(const std::string& item) {
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "moravel-item", item.c_str(), nullptr);
  // libsecret reports an absent item as a null password with err unset, so err has to be tested
  // before pw.
  if (err) {
    g_error_free(err);
    return {Outcome::Unavailable, std::nullopt};
  }
  if (!pw) return {Outcome::Done, std::nullopt};
  std::string value(pw);
  secret_password_free(pw);
  return {Outcome::Done, std::move(value)};
}

// The service replaces an item with the same attributes, so setting twice leaves one item. The
// label is only for display: the item "sync_code" shows as "Moravel: sync_code".
Outcome ss_set(const std::string& item, const std::string& value) {
  GError* err = nullptr;
  std::string label = "Moravel: " + item;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                           &err, "moravel-item", item.c_str(), nullptr);
  if (err) g_error_free(err);
  return ok ? Outcome::Done : Outcome::Unavailable;
}

Outcome ss_remove(const std::string& item) {
  GError* err = nullptr;
  // The returned boolean is also false when nothing matched, so it is ignored and err alone
  // decides. Removing an absent item therefore gives Done.
  secret_password_clear_sync(schema(), nullptr, &err, "moravel-item", item.c_str(), nullptr);
  if (err) {
    g_error_free(err);
    return Outcome::Unavailable;
  }
  return Outcome::Done;
}

// --- File fallback --------------------------------------------------------------------------

// Serialises read-modify-write of the file between processes.
class FileLock {
 public:
  // Blocks until the lock is granted. The directory has to exist by then: file_set creates it
  // first, and file_remove has already found the data file in it.
  explicit FileLock(const fs::path& dir) {
    fd_ = ::open((dir / LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    // Closing the descriptor releases the lock; O_CLOEXEC keeps a program started meanwhile from
    // inheriting it and holding the lock on.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The items of the file; an absent file is an empty map. Errors never quote the content.
Result<std::map<std::string, std::string>> read_items(const fs::path& file) {
  std::map<std::string, std::string> items;
  std::error_code ec;
  if (!fs::exists(file, ec)) return items;
  auto bytes = fsutil::read_file(file);
  if (!bytes) return fail(bytes.error());
  auto v = json::parse(*bytes);
  if (!v || !v->is_object()) return failf("{} is not a credentials file", file.string());
  for (const auto& [k, val] : v->members) {
    // One value that is not a string rejects the whole file. Skipping it would lose it at the next
    // change, because write_items writes back only what was read.
    if (!val.is_string()) return failf("{} is not a credentials file", file.string());
    items[k] = val.string;
  }
  return items;
}

// Replaces the whole content, so callers pass every item and not just the changed one. The map
// iterates in key order, so equal items give equal text.
Status write_items(const fs::path& file, const std::map<std::string, std::string>& items) {
  json::Writer w(true);
  w.begin_object();
  for (const auto& [k, v] : items) {
    w.key(k);
    w.string(v);
  }
  w.end_object();
  std::string text = w.take();
  text += '\n';
  return fsutil::write_file_atomic(file, text, 0600);
}

std::optional<std::string> file_get(const fs::path& dir, const std::string& item) {
  auto items = read_items(dir / FILE_NAME);
  if (!items) return std::nullopt;
  auto it = items->find(item);
  if (it == items->end()) return std::nullopt;
  return it->second;
}

Status file_set(const fs::path& dir, const std::string& item, const std::string& value) {
  if (auto made = fsutil::make_dirs(dir, 0700); !made)
    return fail(made.error().context(fmt::format("creating {}", dir.string())));
  FileLock lock(dir);
  // Read under the lock: items read earlier could miss another process's change, and writing them
  // back would undo it. A file that does not parse ends the call here and is not overwritten.
  TRY(items, read_items(dir / FILE_NAME));
  items[item] = value;
  TRYV(write_items(dir / FILE_NAME, items));
  return {};
}

Status file_remove(const fs::path& dir, const std::string& item) {
  std::error_code ec;
  // Without a data file there is nothing to remove, and returning here avoids creating a lock
  // file.
  if (!fs::exists(dir / FILE_NAME, ec)) return {};
  FileLock lock(dir);
  TRY(items, read_items(dir / FILE_NAME));
  if (items.erase(item) == 0) return {};
  return write_items(dir / FILE_NAME, items);
}

}  // namespace

std::optional<std::string> get(const fs::path& data_dir, const std::string& item) {
  if (use_secret_service()) {
    Found f = ss_get(item);
    if (f.outcome == Outcome::Done) {
      if (f.value) return f.value;
      // A value kept in the file while no Secret Service answered is still found.
      return file_get(data_dir, item);
    }
  }
  if (!file_forced()) warn_file_once(data_dir / FILE_NAME);
  return file_get(data_dir, item);
}

Status set(const fs::path& data_dir, const std::string& item, const std::string& value) {
  if (use_secret_service()) {
    if (ss_set(item, value) == Outcome::Done) {
      // A copy left in the file from a time without Secret Service would shadow nothing but
      // would keep the old secret on disk.
      std::error_code ec;
      // The service already holds the new value at this point, so the outcome of this cleanup does
      // not change the result of set.
      if (fs::exists(data_dir / FILE_NAME, ec) && file_get(data_dir, item)) (void)file_remove(data_dir, item);
      return {};
    }
  }
  if (!file_forced()) warn_file_once(data_dir / FILE_NAME);
  if (auto r = file_set(data_dir, item, value); !r)
    return fail(r.error().context(fmt::format("storing the credential {}", item)));
  return {};
}

Status remove(const fs::path& data_dir, const std::string& item) {
  if (use_secret_service() && ss_remove(item) == Outcome::Unavailable) {
    // A service that does not answer holds nothing of ours (values went to the file); one that
    // answers but still holds the item after a failed removal must not be reported as removed.
    Found left = ss_get(item);
    // This failure returns before the file is touched, so a copy kept there stays as well.
    if (left.outcome == Outcome::Done && left.value)
      return failf("the keychain refused to remove the credential {}", item);
  }
  if (auto r = file_remove(data_dir, item); !r)
    return fail(r.error().context(fmt::format("removing the credential {}", item)));
  return {};
}

}  // namespace keychain
