/*
 * Makes random UUIDs through libuuid and checks the shape of UUID text, without looking at version
 * or variant digits.
 */
#include "base/ids.hpp"

#include <uuid/uuid.h>

namespace ids {

std::string new_uuid() {
  uuid_t u;
  uuid_generate_random(u);
  // 36 characters plus the terminating NUL, which the returned string leaves out.
  char buf[37];
  uuid_unparse_lower(u, buf);
  return std::string(buf, 36);
}

bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace ids
