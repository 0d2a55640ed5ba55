// The AI key credential: the keychain item, with the former setting still read.
#include "platform/keychain.hpp"
#include "remember/remember.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace remember {

std::optional<std::string> ai_key(store::Store& store) {
  if (auto item = keychain::get(store.dir(), keychain::AI_KEY)) {
    std::string_view key = text::trim(*item);
    if (!key.empty()) return std::string(key);
  }
  if (auto former = store.meta(store::settings::FORMER_AI_KEY)) {
    std::string_view key = text::trim(*former);
    if (!key.empty()) return std::string(key);
  }
  return std::nullopt;
}

Status save_ai_key(store::Store& store, std::string_view key) {
  std::string_view trimmed = text::trim(key);
  if (trimmed.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail("clé invalide : elle contient un retour à la ligne");
  if (trimmed.empty()) {
    TRYV(keychain::remove(store.dir(), keychain::AI_KEY));
  } else {
    TRYV(keychain::set(store.dir(), keychain::AI_KEY, std::string(trimmed)));
  }
  // Only the keychain holds the key from now on.
  if (auto former = store.meta(store::settings::FORMER_AI_KEY); former && !former->empty())
    TRYV(store.set_meta(store::settings::FORMER_AI_KEY, ""));
  return {};
}

Status move_former_ai_key(store::Store& store) {
  auto former = store.meta(store::settings::FORMER_AI_KEY);
  if (!former || former->empty()) return {};
  const std::string_view key = text::trim(*former);
  // A key in the keychain is the one read: the former value is only cleared then. Otherwise the
  // row is cleared only once the keychain holds the key, so that a failure loses nothing.
  auto held = keychain::get(store.dir(), keychain::AI_KEY);
  if (!key.empty() && (!held || text::trim(*held).empty()))
    TRYV(keychain::set(store.dir(), keychain::AI_KEY, std::string(key)));
  return store.set_meta(store::settings::FORMER_AI_KEY, "");
}

}  // namespace remember
