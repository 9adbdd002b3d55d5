#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nf {

// Identity of a live engine object. A slot index plus a generation, so an id
// of a destroyed object never resolves again even after its slot is reused.
struct ObjectId {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0 never names a live object
  constexpr bool operator==(const ObjectId&) const = default;
  explicit constexpr operator bool() const { return generation != 0; }
};

class Object;

// Process-wide table from ids to live objects. Main thread only.
class ObjectRegistry {
 public:
  static ObjectId Register(Object* object);
  static void Unregister(ObjectId id);
  static Object* Resolve(ObjectId id);
  static size_t LiveCount();
};

// Base of everything that weak handles may point at: scene nodes and
// components. The owner deletes it; the id reads empty from then on.
class Object {
 public:
  Object() : id_(ObjectRegistry::Register(this)) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { ObjectRegistry::Unregister(id_); }
  ObjectId Id() const { return id_; }

 private:
  ObjectId id_;
};

// A weak handle: never owns, reads as null once its target is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : id_(target ? static_cast<const Object*>(target)->Id() : ObjectId{}) {}
  T* Get() const { return static_cast<T*>(ObjectRegistry::Resolve(id_)); }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& o) const { return id_ == o.id_; }
  ObjectId Id() const { return id_; }

 private:
  ObjectId id_;
};

}  // namespace nf
