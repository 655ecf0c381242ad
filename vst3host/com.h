#pragma once
// COM-style plumbing on both sides of the VST 3 interface: owned references to interfaces (`Ptr`), asking an
// object for another interface (`query`), and the base of every object we implement (`Object`).

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "vst3host/abi_base.h"
#include "vst3host/util.h"

namespace vst3host::com {

// One owned reference to an interface; releases it when dropped.
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  // Takes over a reference the caller owns.
  static Ptr adopt(T* object) {
    Ptr p;
    p.object_ = object;
    return p;
  }
  // Adds a reference of its own.
  static Ptr share(T* object) {
    if (object) object->addRef();
    return adopt(object);
  }
  Ptr(const Ptr& other) : object_(other.object_) {
    if (object_) object_->addRef();
  }
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ptr& operator=(Ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ptr() { reset(); }

  void reset() {
    if (object_) std::exchange(object_, nullptr)->release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// The object's interface T, or empty when it does not answer or answers null.
template <typename T, typename U>
Ptr<T> query(U* object) {
  if (!object) return {};
  void* out = nullptr;
  if (object->queryInterface(T::iid.bytes, &out) != abi::kResultOk || !out) return {};
  return Ptr<T>::adopt(static_cast<T*>(out));
}

// Runs f and turns an exception into a result code: none may cross into a plug-in.
template <typename F>
abi::tresult guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return abi::kOutOfMemory;
  } catch (...) {
    return abi::kInternalError;
  }
}

// The base of an object that implements Interfaces: an atomic count starting at 1 for its creator, and
// queryInterface answering FUnknown and Interfaces (plus what `also` adds).
template <typename First, typename... Rest>
class Object : public First, public Rest... {
 public:
  abi::tresult queryInterface(const char* iid, void** obj) override {
    if (!iid || !obj) return abi::kInvalidArgument;
    void* found = nullptr;
    if (util::tuid_eq(iid, abi::FUnknown::iid)) {
      found = static_cast<abi::FUnknown*>(static_cast<First*>(this));
    } else if (util::tuid_eq(iid, First::iid)) {
      found = static_cast<First*>(this);
    } else {
      ((found = found ? found : util::tuid_eq(iid, Rest::iid) ? static_cast<void*>(static_cast<Rest*>(this)) : nullptr),
       ...);
      if (!found) found = also(iid);
    }
    if (!found) {
      *obj = nullptr;
      return abi::kNoInterface;
    }
    addRef();
    *obj = found;
    return abi::kResultOk;
  }
  std::uint32_t addRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t release() override {
    const std::uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

 protected:
  Object() = default;
  virtual ~Object() = default;
  // Further interfaces this object answers (base interfaces of the ones it implements, say); null for none.
  virtual void* also(const char* /*iid*/) { return nullptr; }

 private:
  std::atomic<std::uint32_t> count_{1};
};

// A new object whose one reference the caller owns.
template <typename T, typename... Args>
Ptr<T> make(Args&&... args) {
  return Ptr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace vst3host::com
