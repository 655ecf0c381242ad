#pragma once
// The error of every reader in sty_format: a Russian message and, when known, the file offset.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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

template <typename T>
using Result = common::Result<T, Error>;

}  // namespace sty_format
