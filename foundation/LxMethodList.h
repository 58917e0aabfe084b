// LxMethodList: method references (a member function bound to its object) and ordered lists
// of them, which the application object and modules use for their event handlers.
#pragma once

#include <cstddef>
#include <vector>

namespace LxDetail
{
template <class M>
struct MemberClass;
template <class C, class R>
struct MemberClass<R (C::*)()> { using type = C; };
template <class C, class R>
struct MemberClass<R (C::*)() noexcept> { using type = C; };
template <class C, class R>
struct MemberClass<R (C::*)() const> { using type = const C; };
template <class C, class R>
struct MemberClass<R (C::*)() const noexcept> { using type = const C; };
} // namespace LxDetail

// A method reference: a code entry and its target. Calling it calls the code on the target.
// Two references are equal when both code and target are equal, so a handler can be removed
// with a freshly made reference to the same member of the same object. The target is taken
// as the class that declares the member, so references made through a base or a derived
// pointer to the same object are equal.
//
//   FIdle.Add(TLxMethod::Of<&TMyModule::DoUpdate>(this));
struct TLxMethod
{
  using TCode = void (*)(void *target);

  TCode Code = nullptr;
  void *Target = nullptr;

  TLxMethod() = default;
  TLxMethod(TCode code, void *target) : Code(code), Target(target) {}

  // A reference to a member function without arguments of the object `target`.
  template <auto Member>
  static TLxMethod Of(typename LxDetail::MemberClass<decltype(Member)>::type *target)
  {
    return TLxMethod(&Thunk<Member>, const_cast<void *>(static_cast<const void *>(target)));
  }

  void operator()() const
  {
    if (Code)
      Code(Target);
  }
  bool Assigned() const { return Code != nullptr; }
  explicit operator bool() const { return Assigned(); }

  friend bool operator==(const TLxMethod &a, const TLxMethod &b)
  {
    return a.Code == b.Code && a.Target == b.Target;
  }

private:
  template <auto Member>
  static void Thunk(void *target)
  {
    using C = typename LxDetail::MemberClass<decltype(Member)>::type;
    (static_cast<C *>(target)->*Member)();
  }
};

// Ordered list of method references; every entry is the list's own copy.
class TLxMethodList
{
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // Appends a copy; returns its index.
  int Add(const TLxMethod &method);
  // A copy of the entry; an empty reference for an index out of range.
  TLxMethod Get(int index) const;
  // Walks from the last entry to the first and deletes the first one equal to `method`.
  // Returns that entry's index, or -1 when none is equal.
  int Remove(const TLxMethod &method);
  int IndexOf(const TLxMethod &method) const;
  // Deletes the entry at `index`; returns false when the index is out of range.
  bool Delete(int index);
  void Clear() { FItems.clear(); }

private:
  std::vector<TLxMethod> FItems;
};
