// TClosure: the one callback type of the transport layers (socket threads, stream framing, the
// transport library): a plain function that takes an object pointer first, and that object. It is
// trivially copyable, so that it can travel inside command records in a message's data area, and it
// owns nothing: whoever sets a closure keeps its object alive for as long as the closure may run.
//
//   TClosure<void(int32_t)> c = TClosure<void(int32_t)>::Bind<&TFoo::OnTick>(&foo);
//   if (c) c(5);
#pragma once

#include <type_traits>

template <class Signature>
struct TClosure;

template <class R, class... Args>
struct TClosure<R(Args...)> {
  using TCode = R (*)(void* object, Args... args);

  TCode code = nullptr;
  void* object = nullptr;

  explicit operator bool() const noexcept { return code != nullptr; }
  R operator()(Args... args) const { return code(object, args...); }
  friend bool operator==(const TClosure&, const TClosure&) = default;

  // A closure of a member function of T whose parameters are Args.
  template <auto Method, class T>
  [[nodiscard]] static TClosure Bind(T* object) noexcept {
    return TClosure{[](void* o, Args... args) -> R { return (static_cast<T*>(o)->*Method)(args...); },
                    object};
  }
};

static_assert(std::is_trivially_copyable_v<TClosure<void(int)>>);
