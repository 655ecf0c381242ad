#pragma once
// The error of every reader in sty_format: a Russian message and, when known, the file offset.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/result.h"

namespace sty_format {

struct Error {
  std::string message;
  std::optional<std::uint64_t> offset;

  // "{message} (смещение 0x1A)", or the message alone without an offset.
  std::string display() const;
  common::Error to_common() const { return common::Error(display()); }

  bool operator==(const Error&) const = default;
};

inline Error error_at(std::string message, std::uint64_t offset) { return Error{std::move(message), offset}; }

// A value or an Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  // For callers that work with common::Result.
  common::Result<T> to_common() && {
    if (ok()) return std::move(*this).value();
    return error().to_common();
  }

 private:
  std::variant<T, Error> state_;
};

}  // namespace sty_format
