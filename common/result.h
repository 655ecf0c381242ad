#pragma once
// Error with a chain of context messages, and Result<T>: a value or an Error.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace common {

class Error {
 public:
  explicit Error(std::string message) { messages_.push_back(std::move(message)); }

  template <typename... Args>
  static Error format(fmt::format_string<Args...> text, Args&&... args) {
    return Error(fmt::format(text, std::forward<Args>(args)...));
  }

  // Wraps the error in an outer message.
  Error& context(std::string outer) & {
    messages_.insert(messages_.begin(), std::move(outer));
    return *this;
  }
  Error&& context(std::string outer) && { return std::move(context(std::move(outer))); }

  // Outermost first.
  const std::vector<std::string>& messages() const { return messages_; }
  // The outermost message alone.
  const std::string& message() const { return messages_.front(); }
  // The whole chain on one line, joined by ": ".
  std::string chain() const;

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> messages_;
};

inline std::string chain(const Error& error) { return error.chain(); }

// A value or an error; E is Error everywhere but in readers that carry more than a message.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, E> &&
                                                    !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  Result&& context(std::string outer) && {
    if (!ok()) std::get<1>(state_).context(std::move(outer));
    return std::move(*this);
  }

 private:
  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const {}

  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

  Result&& context(std::string outer) && {
    if (error_) error_->context(std::move(outer));
    return std::move(*this);
  }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

// Success of a Result<void>.
inline Status ok() { return {}; }

}  // namespace common

// Evaluates a Result; on error returns it from the enclosing function, else yields the value.
#define KV_TRY(expr)                                           \
  ({                                                           \
    auto kv_try_result_ = (expr);                              \
    if (!kv_try_result_.ok()) return std::move(kv_try_result_).error(); \
    std::move(kv_try_result_).value();                         \
  })

// As KV_TRY, adding an outer context message to the error.
#define KV_TRY_CTX(expr, outer)                                \
  ({                                                           \
    auto kv_try_result_ = (expr);                              \
    if (!kv_try_result_.ok()) return std::move(kv_try_result_).error().context(outer); \
    std::move(kv_try_result_).value();                         \
  })
