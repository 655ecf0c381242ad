#pragma once
// A value derived from state, kept while the key naming that state stays the same:
//
//   Cached<Key, Facts> cache;
//   const Facts& facts = cache.get(key, [&] { return derive(state); });

#include <concepts>
#include <optional>
#include <utility>

namespace common {

template <std::equality_comparable Key, typename Value>
class Cached {
 public:
  // The kept value when the key is the last one's, else the derived one, kept from now on.
  template <std::invocable Derive>
  const Value& get(const Key& key, Derive&& derive) {
    if (key_ != key) {
      value_ = std::forward<Derive>(derive)();
      key_ = key;
    }
    return value_;
  }

 private:
  std::optional<Key> key_;
  Value value_{};
};

}  // namespace common
