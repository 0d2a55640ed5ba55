#pragma once
// One error type for the whole program: a message with its chain of context messages.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // The outermost message: the one shown to the user.
  const std::string& message() const {
    static const std::string empty;
    return chain_.empty() ? empty : chain_.front();
  }
  // Every message, outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // The whole chain joined with ": ", for diagnostics.
  std::string full() const {
    std::string out;
    for (const auto& m : chain_) {
      if (!out.empty()) out += ": ";
      out += m;
    }
    return out;
  }
  // Wraps this error in an outer message; the former message becomes its cause.
  Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  Error context(std::string outer) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
  }

 private:
  std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

template <class... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
  return fail(fmt::format(f, std::forward<Args>(args)...));
}

// Propagates the error of an expression yielding Result<T>/Status; usage: TRY(x, expr); or TRYV(expr);
#define MORAVEL_CAT2(a, b) a##b
#define MORAVEL_CAT(a, b) MORAVEL_CAT2(a, b)
#define TRY(var, expr)                                                                                      \
  auto MORAVEL_CAT(try_, __LINE__) = (expr);                                                                \
  if (!MORAVEL_CAT(try_, __LINE__)) return std::unexpected(std::move(MORAVEL_CAT(try_, __LINE__)).error()); \
  auto var = std::move(*MORAVEL_CAT(try_, __LINE__))
#define TRYV(expr)                                                  \
  do {                                                              \
    auto try_v_ = (expr);                                           \
    if (!try_v_) return std::unexpected(std::move(try_v_).error()); \
  } while (0)
