#pragma once
// Cuts a byte stream into lines at each line feed.

#include <string>
#include <string_view>

namespace common {

class LineSplitter {
 public:
  // Adds bytes read from the stream; calls on_line(line) with each line completed by them, without its line feed.
  // on_line returns false to stop early; then feed returns false and keeps the lines not yet handed out.
  template <typename OnLine>
  bool feed(std::string_view bytes, OnLine&& on_line) {
    pending_.append(bytes);
    std::size_t start = 0;
    bool go_on = true;
    for (auto end = pending_.find('\n'); end != std::string::npos && go_on; end = pending_.find('\n', start)) {
      go_on = on_line(std::string_view(pending_).substr(start, end - start));
      start = end + 1;
    }
    pending_.erase(0, start);
    return go_on;
  }

  // The bytes after the last line feed: at the end of the stream, its last line without a line end.
  const std::string& rest() const { return pending_; }

 private:
  std::string pending_;
};

}  // namespace common
