#pragma once
// A non-owning reference to a callable, for the audio thread: it never allocates. The callable must outlive it.

#include <type_traits>
#include <utility>

namespace common {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cv_t<F>, FunctionRef>)
  FunctionRef(F& f)  // implicit from any callable lvalue
      : context_(&f),
        call_([](void* c, Args... args) -> R { return (*static_cast<F*>(c))(std::forward<Args>(args)...); }) {}

  R operator()(Args... args) const { return call_(context_, std::forward<Args>(args)...); }

 private:
  void* context_;
  R (*call_)(void*, Args...);
};

}  // namespace common
