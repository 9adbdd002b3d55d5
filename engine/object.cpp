/*
 * Registers Objects under ids and turns ids back into pointers, so an id kept after its object
 * unregisters resolves to null. The newest ObjectRegistry becomes the current one; Object's
 * constructor registers there and its destructor unregisters. An id resolves only if table serial,
 * index and generation all match.
 */
#include "engine/object.h"

#include <atomic>

namespace nf {
namespace {

ObjectRegistry* current = nullptr;
// Serials start at 1 so a default id (table 0) names no table.
std::atomic<uint32_t> nextSerial{1};

}  // namespace

ObjectRegistry::ObjectRegistry() : serial_(nextSerial++) { current = this; }

ObjectRegistry::~ObjectRegistry() {
  // A newer registry may have taken over, and must stay current.
  if (current == this) current = nullptr;
}

ObjectRegistry* ObjectRegistry::Current() { return current; }

ObjectId ObjectRegistry::Register(Object* object) {
  uint32_t index;
  if (!freeList_.empty()) {
    index = freeList_.back();
    freeList_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.push_back({});
  }
  slots_[index].object = object;
  ++live_;
  return {serial_, index, slots_[index].generation};
}

void ObjectRegistry::Unregister(ObjectId id) {
  // This also turns away the default id of an object made with no registry.
  if (id.table != serial_ || id.index >= slots_.size() || slots_[id.index].generation != id.generation) return;
  Slot& s = slots_[id.index];
  s.object = nullptr;
  // Raised before the slot is reused, so ids of the old object no longer match; a wrap skips 0.
  if (++s.generation == 0) s.generation = 1;
  freeList_.push_back(id.index);
  --live_;
}

Object* ObjectRegistry::Resolve(ObjectId id) const {
  if (!id || id.table != serial_ || id.index >= slots_.size()) return nullptr;
  const Slot& s = slots_[id.index];
  return s.generation == id.generation ? s.object : nullptr;
}

Object* ResolveObject(ObjectId id) {
  ObjectRegistry* table = current;
  return table ? table->Resolve(id) : nullptr;
}

namespace {
ObjectId RegisterInCurrent(Object* object) {
  if (!current) {
    detail::CheckFailed("Object", "made while no engine runs; its handles read empty");
    return {};
  }
  return current->Register(object);
}
}  // namespace

Object::Object() : id_(RegisterInCurrent(this)) {}

Object::~Object() {
  if (current) current->Unregister(id_);
}

}  // namespace nf
