// Keystone functors: small callable values that own a polymorphic
// implementation, and a binder that fixes the first argument.
//
// A Functor owns at most one FunctorImpl; copying a Functor clones its
// implementation, so copies never share state. Implementations are allocated
// with the nothrow operator new (the current engine heap); when memory runs
// out the functor (or copy) is left empty, reported once. Calling an empty
// Functor is a program error and panics: a caller that may meet one checks
// IsEmpty. Single-threaded: no locking anywhere.
//
//   typedef Keystone::Functor<void, Keystone::TypeList<float, unsigned>> SetFn;
//   SetFn set(mgr, &Mgr::SetVolume);                 // MemFunHandler
//   Keystone::Functor<void, Keystone::TypeList<unsigned>> f = Keystone::BindFirst(set, 0.5f);
//   f(bit);                                           // mgr->SetVolume(0.5f, bit)
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "host/os.h"

namespace Keystone {

// Threading-model tag: the functors take no locks.
struct SingleThreaded {};

namespace Private {

// A new implementation; null, reported, when memory runs out. A binder
// whose copy of its inner functor ran out (reported there) is not made.
template <class Impl, class... A>
Impl* NewFunctorImpl(A&&... args) {
  Impl* impl = new (std::nothrow) Impl(std::forward<A>(args)...);
  if (!impl) {
    OSReport("Keystone::Functor - Error, no memory for its implementation: the functor is empty\n");
  } else if constexpr (requires { impl->Whole(); }) {
    if (!impl->Whole()) {
      delete impl;
      impl = nullptr;
    }
  }
  return impl;
}

}  // namespace Private

// The argument types of a functor.
template <class... T>
struct TypeList {};

// The implementation interface. Virtual slots in order: destructor,
// DoClone, call operator.
template <class R, class TList>
class FunctorImpl;

template <class R, class... Args>
class FunctorImpl<R, TypeList<Args...>> {
 public:
  virtual ~FunctorImpl() = default;
  // A new copy of this implementation, owned by the caller (null, reported,
  // when memory runs out).
  virtual FunctorImpl* DoClone() const = 0;
  virtual R operator()(Args... args) = 0;
};

template <class ParentFunctor, class PointerToObj, class PointerToMemFn, class TList = typename ParentFunctor::ParmList>
class MemFunHandler;

template <class R, class TList, class ThreadingModel = SingleThreaded>
class Functor;

template <class R, class... Args, class ThreadingModel>
class Functor<R, TypeList<Args...>, ThreadingModel> {
 public:
  typedef R ResultType;
  typedef TypeList<Args...> ParmList;
  typedef FunctorImpl<R, ParmList> Impl;

  Functor() : m_impl(nullptr) {}
  // Takes ownership of impl.
  explicit Functor(Impl* impl) : m_impl(impl) {}
  // Calls (obj->*fn)(args...) when called (empty when memory runs out).
  template <class PointerToObj, class PointerToMemFn>
  Functor(const PointerToObj& obj, PointerToMemFn fn)
      : m_impl(Private::NewFunctorImpl<MemFunHandler<Functor, PointerToObj, PointerToMemFn>>(obj, fn)) {}
  Functor(const Functor& other) : m_impl(other.m_impl ? other.m_impl->DoClone() : nullptr) {}
  Functor(Functor&& other) noexcept : m_impl(std::exchange(other.m_impl, nullptr)) {}
  Functor& operator=(Functor other) noexcept {
    std::swap(m_impl, other.m_impl);
    return *this;
  }
  ~Functor() { delete m_impl; }

  bool IsEmpty() const { return m_impl == nullptr; }
  const Impl* GetImpl() const { return m_impl; }

  R operator()(Args... args) const {
    if (!m_impl) OSPanic(__FILE__, __LINE__, "empty Keystone::Functor called");
    return (*m_impl)(std::forward<Args>(args)...);
  }

 private:
  Impl* m_impl;
};

// {object pointer, member-function pointer}: calls the member function on the
// object. The object must outlive the handler.
template <class ParentFunctor, class PointerToObj, class PointerToMemFn, class... Args>
class MemFunHandler<ParentFunctor, PointerToObj, PointerToMemFn, TypeList<Args...>> : public ParentFunctor::Impl {
 public:
  typedef typename ParentFunctor::ResultType ResultType;

  MemFunHandler(const PointerToObj& obj, PointerToMemFn fn) : m_obj(obj), m_fn(fn) {}
  MemFunHandler* DoClone() const override { return Private::NewFunctorImpl<MemFunHandler>(*this); }
  ResultType operator()(Args... args) override { return ((*m_obj).*m_fn)(std::forward<Args>(args)...); }

 private:
  PointerToObj m_obj;
  PointerToMemFn m_fn;
};

// The functor type left once the first argument of OriginalFunctor is bound.
template <class OriginalFunctor, class TList = typename OriginalFunctor::ParmList>
struct BinderFirstTraits;

template <class OriginalFunctor, class First, class... Rest>
struct BinderFirstTraits<OriginalFunctor, TypeList<First, Rest...>> {
  typedef std::decay_t<First> BoundType;
  typedef TypeList<Rest...> ParmList;
  typedef Functor<typename OriginalFunctor::ResultType, ParmList> BoundFunctorType;
  typedef typename BoundFunctorType::Impl Impl;
};

template <class OriginalFunctor, class TList = typename BinderFirstTraits<OriginalFunctor>::ParmList>
class BinderFirst;

// {inner functor (its own clone of the implementation), bound first argument}.
template <class OriginalFunctor, class... Rest>
class BinderFirst<OriginalFunctor, TypeList<Rest...>> : public BinderFirstTraits<OriginalFunctor>::Impl {
 public:
  typedef typename OriginalFunctor::ResultType ResultType;
  typedef typename BinderFirstTraits<OriginalFunctor>::BoundType BoundType;

  BinderFirst(const OriginalFunctor& fun, BoundType bound) : m_fun(fun), m_bound(bound) {}
  // False when the copy of the inner functor is empty.
  bool Whole() const { return !m_fun.IsEmpty(); }
  BinderFirst* DoClone() const override { return Private::NewFunctorImpl<BinderFirst>(*this); }
  ResultType operator()(Rest... args) override { return m_fun(m_bound, std::forward<Rest>(args)...); }

 private:
  OriginalFunctor m_fun;
  BoundType m_bound;
};

// A functor of the remaining arguments that calls fun with bound first
// (empty when memory runs out).
template <class Fctor>
typename BinderFirstTraits<Fctor>::BoundFunctorType BindFirst(const Fctor& fun,
                                                              typename BinderFirstTraits<Fctor>::BoundType bound) {
  typedef typename BinderFirstTraits<Fctor>::BoundFunctorType Result;
  return Result(Private::NewFunctorImpl<BinderFirst<Fctor>>(fun, bound));
}

}  // namespace Keystone
