#pragma once

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/scene_node.h"

namespace nf {

// The plain class name of T, without namespaces ("GameLogic").
template <class T>
std::string PlainTypeName() {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : typeid(T).name();
  std::free(demangled);
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// A plain object created on first use and kept until the process ends. The
// first creation happens under a lock of T's own, so concurrent first calls
// create one instance; a constructor that throws leaves it unset.
template <class T>
class Singleton {
 public:
  static T& Instance() {
    if (T* existing = instance_.load(std::memory_order_acquire)) return *existing;
    std::lock_guard lock(mutex_);
    if (T* existing = instance_.load(std::memory_order_relaxed)) return *existing;
    auto created = std::make_unique<T>();
    instance_.store(created.get(), std::memory_order_release);
    return *holder().emplace_back(std::move(created));
  }
  // Drops the instance so the next Instance() creates a fresh one. Only for
  // tests that boot the program several times in one process.
  static void ResetForTesting() {
    std::lock_guard lock(mutex_);
    instance_.store(nullptr, std::memory_order_release);
    holder().clear();
  }

 protected:
  Singleton() = default;

 private:
  static std::vector<std::unique_ptr<T>>& holder() {
    static std::vector<std::unique_ptr<T>> h;
    return h;
  }
  static inline std::atomic<T*> instance_{nullptr};
  static inline std::mutex mutex_;
};

// A component found in the scene or created on first use; its node survives
// scene loads. Main loop only. The registered instance is a weak handle, so a
// destroyed instance reads as absent and the next Instance() finds or creates
// a new one.
template <class T>
class SceneSingleton : public Component {
 public:
  static T& Instance() {
    if (T* live = instance_.Get()) return *live;
    instance_ = Engine::Get().FindObjectOfType<T>();
    if (T* found = instance_.Get()) return *found;
    SceneNode* node = Engine::Get().Root().CreateChild(PlainTypeName<T>());
    T* created = node->AddComponent<T>();  // its creation step registers it
    instance_ = created;
    node->SetRuntimeOnly(true);
    return *created;
  }
  // The registered instance, without finding or creating one.
  static T* Existing() { return instance_.Get(); }

  // The creation step: a second component of the kind removes its own node.
  void Awake() final {
    Owner()->SetSurvivesSceneLoad(true);
    if (instance_) {
      Engine::Get().Destroy(Owner());
      return;
    }
    instance_ = static_cast<T*>(this);
  }

 private:
  static inline Ref<T> instance_;
};

}  // namespace nf
