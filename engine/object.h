#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/check.h"

namespace nf {

// Identity of a live engine object: the table it was registered in, a slot
// index and a generation, so an id of a destroyed object never resolves
// again, neither after its slot is reused nor in a later engine's table.
struct ObjectId {
  uint32_t table = 0;
  uint32_t index = 0;
  uint32_t generation = 0;  // 0 never names a live object
  constexpr bool operator==(const ObjectId&) const = default;
  explicit constexpr operator bool() const { return generation != 0; }
};

class Object;

// The table from ids to live objects. The engine owns one, which is the
// current table from its making to its end; objects register in the current
// table when made. Main thread only.
class ObjectRegistry {
 public:
  ObjectRegistry();
  ~ObjectRegistry();
  ObjectRegistry(const ObjectRegistry&) = delete;
  ObjectRegistry& operator=(const ObjectRegistry&) = delete;

  // The running engine's table; null while no engine exists.
  static ObjectRegistry* Current();

  ObjectId Register(Object* object);
  // Ids of another table, or already unregistered, are ignored.
  void Unregister(ObjectId id);
  Object* Resolve(ObjectId id) const;
  size_t LiveCount() const { return live_; }

 private:
  struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
  };
  uint32_t serial_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> freeList_;
  size_t live_ = 0;
};

// Base of everything that weak handles may point at: scene nodes and
// components. The owner deletes it; the id reads empty from then on. Made
// while no engine runs, it has an empty id (and the misuse is logged).
class Object {
 public:
  Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();
  ObjectId Id() const { return id_; }

 private:
  ObjectId id_;
};

Object* ResolveObject(ObjectId id);

// A weak handle: never owns, reads as null once its target is destroyed.
// Get() is the "may be gone" read; -> and * state that the target is alive,
// which debug and sanitizer builds check.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : id_(target ? static_cast<const Object*>(target)->Id() : ObjectId{}) {}
  T* Get() const { return static_cast<T*>(ResolveObject(id_)); }
  T* operator->() const {
    T* target = Get();
    NF_ASSERT(target, "Ref used after its target was destroyed");
    return target;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& o) const { return id_ == o.id_; }
  ObjectId Id() const { return id_; }

 private:
  ObjectId id_;
};

}  // namespace nf
