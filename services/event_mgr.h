#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/object.h"
#include "startup/singleton.h"

namespace nf {

// A handler bound to a target: equal to another when it calls the same
// function on the same target. Bound to an engine object (a node or a
// component), it holds the target by a weak handle: once the target is
// destroyed a call does nothing but log a warning, even from a list that an
// emit already runs.
class OnEventAction {
 public:
  using Fn = std::function<void(const std::string& eventName, const std::any& udata)>;

  OnEventAction() = default;
  // `key` tells handlers on the same target apart; Bind fills it from the method.
  OnEventAction(const void* target, std::string key, Fn fn) : target_(target), key_(std::move(key)), fn_(std::move(fn)) {}

  template <class C>
  static OnEventAction Bind(C* target, void (C::*method)(const std::string&, const std::any&)) {
    std::string key(typeid(C).name());
    char bytes[sizeof method];
    std::memcpy(bytes, &method, sizeof method);
    key.append(bytes, sizeof bytes);
    if constexpr (std::is_base_of_v<Object, C>) {
      OnEventAction action(target, std::move(key), [ref = Ref<C>(target), method](const std::string& n, const std::any& u) {
        C* live = ref.Get();
        if (!live) return WarnTargetGone(n);
        (live->*method)(n, u);
      });
      // A new object at the address of a destroyed one is another target.
      action.targetId_ = target ? static_cast<const Object*>(target)->Id() : ObjectId{};
      return action;
    } else {
      return OnEventAction(target, std::move(key), [target, method](const std::string& n, const std::any& u) {
        (target->*method)(n, u);
      });
    }
  }

  void operator()(const std::string& eventName, const std::any& udata) const { fn_(eventName, udata); }
  bool operator==(const OnEventAction& o) const {
    return target_ == o.target_ && targetId_ == o.targetId_ && key_ == o.key_;
  }

 private:
  static void WarnTargetGone(const std::string& eventName);

  const void* target_ = nullptr;
  ObjectId targetId_;
  std::string key_;
  Fn fn_;
};

// Publish/subscribe by event name. Handler lists are immutable snapshots: an
// emit calls the list stored when it began, whatever its handlers change.
class EventMgr : public SceneSingleton<EventMgr> {
 public:
  using HandlerList = std::shared_ptr<const std::vector<OnEventAction>>;

  void Init();
  void AddListener(const std::string& eventName, const OnEventAction& onEvent);
  void RemoveListener(const std::string& eventName, const OnEventAction& onEvent);
  void Emit(const std::string& eventName, const std::any& udata = {});
  // Emits `eventName` once for every payload `next` gives, until it gives
  // none (`next` returns a pointer to the payload, or null): the same as an
  // Emit of each in turn, every emit calling the handlers stored when it
  // begins, but the name is looked up again only once listeners changed, for
  // a sender with many payloads of one event.
  template <class Next>
  void EmitEach(const std::string& eventName, Next&& next);
  bool Initialised() const { return initialised_; }

 private:
  std::map<std::string, HandlerList> eventActions;
  uint64_t changes_ = 0;  // of eventActions: Init, AddListener, RemoveListener
  bool initialised_ = false;
};

template <class Next>
void EventMgr::EmitEach(const std::string& eventName, Next&& next) {
  HandlerList snapshot;  // keeps the list alive whatever handlers do
  uint64_t seen = changes_ - 1;
  while (const std::any* udata = next()) {
    if (seen != changes_) {
      seen = changes_;
      auto it = eventActions.find(eventName);
      snapshot = it == eventActions.end() ? nullptr : it->second;
    }
    if (!snapshot) continue;
    for (const auto& handler : *snapshot) handler(eventName, *udata);
  }
}

}  // namespace nf
