/*
 * Keeps one handler list per event name and calls its handlers in the order they were added.
 * Adding or removing never edits a stored list: it builds a copy, swaps that in and raises
 * changes_, which tells a running EmitEach to look the name up again.
 */
#include "services/event_mgr.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/log.h"
#include "engine/scene_loader.h"

namespace nf {

void OnEventAction::WarnTargetGone(const std::string& eventName) {
  Log::Warning(fmt::format("EventMgr: a handler of \"{}\" was skipped, its target is destroyed", eventName));
}

void EventMgr::Init() {
  eventActions.clear();
  ++changes_;
  initialised_ = true;
}

void EventMgr::AddListener(const std::string& eventName, const OnEventAction& onEvent) {
  HandlerList& list = eventActions[eventName];
  // Copied because a running Emit may still be walking the old list.
  auto combined = list ? std::make_shared<std::vector<OnEventAction>>(*list)
                       : std::make_shared<std::vector<OnEventAction>>();
  combined->push_back(onEvent);
  list = std::move(combined);
  ++changes_;
}

void EventMgr::RemoveListener(const std::string& eventName, const OnEventAction& onEvent) {
  auto it = eventActions.find(eventName);
  if (it == eventActions.end() || !it->second) return;
  const auto& current = *it->second;
  auto last = std::find(current.rbegin(), current.rend(), onEvent);
  if (last == current.rend()) return;
  auto reduced = std::make_shared<std::vector<OnEventAction>>(current);
  // Turns the reverse position into an index: in A, B, A the last A gives distance 3, so index 2
  // is erased.
  reduced->erase(reduced->begin() + (std::distance(last, current.rend()) - 1));
  it->second = std::move(reduced);
  ++changes_;
}

void EventMgr::Emit(const std::string& eventName, const std::any& udata) {
  auto it = eventActions.find(eventName);
  if (it == eventActions.end() || !it->second || it->second->empty()) return;
  HandlerList snapshot = it->second;  // keeps the list alive whatever handlers do
  for (const auto& handler : *snapshot) handler(eventName, udata);
}

NF_REGISTER_COMPONENT(EventMgr);

}  // namespace nf
