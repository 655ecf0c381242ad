#pragma once
// Undo history of a whole document: every change keeps a full copy of the document as it was before,
// labelled, and runs of like changes fold into one step. Undo and redo exchange documents, never copy them.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace style_editor::history {

template <typename T>
concept Document = std::copyable<T> && std::equality_comparable<T>;

template <Document T>
class History {
 public:
  // At most this many undo steps are kept; the oldest falls off.
  static constexpr std::size_t kMaxSteps = 100;

  struct Step {
    std::string label;
    T snapshot;         // the document before the change (undo) or after it (redo)
    std::uint64_t seq;  // the document's seq when the snapshot was live
  };

  // Runs the change on the document; one undo step with the label when the document changed.
  template <std::invocable<T&> Change>
  void edit(T& doc, std::string_view label, Change&& change) {
    T before = doc;
    std::forward<Change>(change)(doc);
    if (doc == before) return;
    undo_.push_back(Step{std::string(label), std::move(before), seq_});
    if (undo_.size() > kMaxSteps) undo_.pop_front();
    redo_.clear();
    advance();
    merge_key_.reset();
  }

  // As edit, but folds the change into the newest step when that step was made by edit_merge with the
  // same key and label, so that one undo takes back the whole run.
  template <std::invocable<T&> Change>
  void edit_merge(T& doc, std::string_view label, std::string_view key, Change&& change) {
    if (merge_key_ == key && !undo_.empty() && undo_.back().label == label) {
      T before = doc;
      std::forward<Change>(change)(doc);
      if (doc == before) return;
      redo_.clear();
      advance();
      return;
    }
    const std::uint64_t count = change_count_;
    edit(doc, label, std::forward<Change>(change));
    if (change_count_ != count) merge_key_ = std::string(key);
  }

  // Puts back the document as it was before the newest step; its label, or nothing without steps.
  std::optional<std::string> undo(T& doc) {
    if (undo_.empty()) return std::nullopt;
    std::string label = exchange(undo_, redo_, doc);
    merge_key_.reset();
    return label;
  }

  // Applies the newest undone step again; its label, or nothing without undone steps.
  std::optional<std::string> redo(T& doc) {
    if (redo_.empty()) return std::nullopt;
    return exchange(redo_, undo_, doc);
  }

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  std::optional<std::string_view> undo_label() const { return newest_label(undo_); }
  std::optional<std::string_view> redo_label() const { return newest_label(redo_); }

  // Oldest first.
  const std::deque<Step>& undo_steps() const { return undo_; }
  // The most recently undone step last.
  const std::deque<Step>& redo_steps() const { return redo_; }
  // Key of the newest step while further changes may fold into it.
  const std::optional<std::string>& merge_key() const { return merge_key_; }
  // Moves with every change, merge, undo and redo.
  std::uint64_t change_count() const { return change_count_; }
  // Identity of the document's current state; a state reached again by undo or redo has its old seq.
  std::uint64_t seq() const { return seq_; }
  std::uint64_t next_seq() const { return next_seq_; }

 private:
  void advance() {
    ++change_count_;
    seq_ = next_seq_++;
  }

  // Moves the newest step of from to to, exchanging its snapshot with the live document.
  std::string exchange(std::deque<Step>& from, std::deque<Step>& to, T& doc) {
    Step step = std::move(from.back());
    from.pop_back();
    using std::swap;
    swap(step.snapshot, doc);
    std::string label = step.label;
    std::swap(step.seq, seq_);
    to.push_back(std::move(step));
    ++change_count_;
    return label;
  }

  static std::optional<std::string_view> newest_label(const std::deque<Step>& steps) {
    if (steps.empty()) return std::nullopt;
    return steps.back().label;
  }

  std::deque<Step> undo_;
  std::deque<Step> redo_;
  std::optional<std::string> merge_key_;
  std::uint64_t change_count_ = 0;
  std::uint64_t seq_ = 0;
  std::uint64_t next_seq_ = 1;
};

}  // namespace style_editor::history
