/*
 * Listeners are registered under an event name, an emit with an optional payload calls them, and
 * the calls are compared as strings. The fixture gives each test its own bus and four recorders
 * that append to one shared vector, so the order across listeners shows as well as the number of
 * calls. Later tests change the list from inside a handler, destroy a listener's node during an
 * emit, throw from a handler and feed a run of payloads through EmitEach.
 */
#include "services/event_mgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_node.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// A listener object whose bound methods record their calls.
struct Listener {
  std::vector<std::string>* calls;
  std::string name;
  void OnEvent(const std::string& eventName, const std::any& udata) {
    // A missing payload is written as "-", so h1 hearing E with 7 gives "h1:E:7" and without a
    // payload "h1:E:-". The cast throws on a payload that is not an int, so tests with this
    // recorder emit ints or nothing.
    calls->push_back(name + ":" + eventName + ":" + (udata.has_value() ? std::to_string(std::any_cast<int>(udata)) : "-"));
  }
};

class EventMgrTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    bus = engine->Root().CreateChild("bus")->AddComponent<EventMgr>();
    bus->Init();
  }
  // Builds a new action on each call. The removal tests pass a second H(h1), not the registered
  // object, so they rely on actions being matched by what they are bound to.
  OnEventAction H(Listener& l) { return OnEventAction::Bind(&l, &Listener::OnEvent); }
  std::vector<std::string> calls;
  Listener h1{&calls, "h1"}, h2{&calls, "h2"}, h3{&calls, "h3"}, h4{&calls, "h4"};
  EventMgr* bus = nullptr;
};

TEST_F(EventMgrTest, HandlersRunInOrderWithNameAndPayload) {
  bus->AddListener("E", H(h1));
  bus->AddListener("E", H(h2));
  bus->AddListener("E", H(h3));
  bus->Emit("E", 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"h1:E:7", "h2:E:7", "h3:E:7"}));
  calls.clear();
  bus->Emit("e", 7);  // names are case-sensitive
  bus->Emit("Nobody");
  EXPECT_TRUE(calls.empty());
}

TEST_F(EventMgrTest, RemovalTakesOneRegistrationFromTheEnd) {
  bus->AddListener("E", H(h1));
  bus->AddListener("E", H(h1));
  bus->RemoveListener("E", H(h1));
  bus->Emit("E");
  EXPECT_EQ(calls, (std::vector<std::string>{"h1:E:-"}));
  calls.clear();
  bus->RemoveListener("E", H(h1));
  bus->RemoveListener("E", H(h1));  // nothing left: harmless
  bus->RemoveListener("Missing", H(h1));
  bus->Emit("E");
  EXPECT_TRUE(calls.empty());

  bus->AddListener("F", H(h1));
  bus->AddListener("F", H(h2));
  bus->AddListener("F", H(h1));
  // The list is h1, h2, h1. Taking out the last match leaves h1, h2, while taking out the first
  // would leave h2, h1; the order compared below tells the two apart.
  bus->RemoveListener("F", H(h1));
  bus->Emit("F");
  EXPECT_EQ(calls, (std::vector<std::string>{"h1:F:-", "h2:F:-"}));
}

TEST_F(EventMgrTest, AnEmitCallsTheListStoredWhenItBegan) {
  // h1 adds h4 and removes h2 while the emit runs.
  OnEventAction adder("adder", "adder", [&](const std::string& n, const std::any& u) {
    h1.OnEvent(n, u);
    bus->AddListener("E", H(h4));
    bus->RemoveListener("E", H(h2));
  });
  // The first emit starts with the list adder, h2. The adder records as h1 and then changes the
  // stored list, yet h2 is still reached and h4 is not.
  bus->AddListener("E", adder);
  bus->AddListener("E", H(h2));
  bus->Emit("E", 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"h1:E:1", "h2:E:1"}));
  calls.clear();
  bus->RemoveListener("E", adder);
  bus->Emit("E", 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"h4:E:2"}));
}

// A listener that is an engine object, so the bus can tell when it is gone.
class ListeningPart : public Component {
 public:
  std::vector<std::string>* calls = nullptr;
  // Optional. It runs after the call has been recorded, so the record is complete even if the
  // callback changes the bus or destroys nodes.
  std::function<void()> onCall;
  void OnEvent(const std::string& eventName, const std::any&) {
    calls->push_back(Owner()->Name() + ":" + eventName);
    if (onCall) onCall();
  }
};

TEST_F(EventMgrTest, AHandlerRemovedDuringAnEmitIsStillCalledUnlessItsTargetIsGone) {
  struct Case {
    const char* name;
    bool destroy;  // the first listener also destroys the second's node
    std::vector<std::string> calls;
    int warnings;
  };
  for (const Case& c : {Case{"removed only", false, {"a:E", "b:E"}, 0}, Case{"removed and destroyed", true, {"a:E"}, 1}}) {
    calls.clear();
    test::LogCapture log;
    auto* a = engine->Root().CreateChild("a")->AddComponent<ListeningPart>();
    auto* b = engine->Root().CreateChild("b")->AddComponent<ListeningPart>();
    a->calls = b->calls = &calls;
    // Fetched now, because b cannot be asked for its owner once the node is destroyed.
    SceneNode* bNode = b->Owner();
    a->onCall = [&, b, bNode] {
      bus->RemoveListener("E", OnEventAction::Bind(b, &ListeningPart::OnEvent));
      if (c.destroy) DestroyImmediate(bNode);
    };
    bus->AddListener("E", OnEventAction::Bind(a, &ListeningPart::OnEvent));
    bus->AddListener("E", OnEventAction::Bind(b, &ListeningPart::OnEvent));
    bus->Emit("E");
    EXPECT_EQ(calls, c.calls) << c.name;
    int warnings = 0;
    // Each comparison adds 0 or 1, so the sum counts the warnings that mention "E" in quotes.
    for (const auto& line : log.Lines()) warnings += line.level == LogLevel::Warning && line.text.find("\"E\"") != std::string::npos;
    EXPECT_EQ(warnings, c.warnings) << c.name;
    // One bus serves both cases, so the old listener has to go before the next case registers its
    // own. The nodes go too, except bNode where the callback has destroyed it already.
    bus->RemoveListener("E", OnEventAction::Bind(a, &ListeningPart::OnEvent));
    DestroyImmediate(a->Owner());
    if (!c.destroy) DestroyImmediate(bNode);
  }
}

TEST_F(EventMgrTest, AFailingHandlerStopsTheEmit) {
  bus->AddListener("E", OnEventAction("t", "fail", [](const std::string&, const std::any&) { throw std::runtime_error("x"); }));
  bus->AddListener("E", H(h2));
  EXPECT_THROW(bus->Emit("E"), std::runtime_error);
  EXPECT_TRUE(calls.empty());
}

TEST_F(EventMgrTest, EmitEachIsAnEmitOfEveryPayloadInTurn) {
  // At the second payload a handler adds h4 and removes h2: that payload
  // still reaches the list it began with, the third the changed one.
  OnEventAction changer("changer", "changer", [&](const std::string& n, const std::any& u) {
    h1.OnEvent(n, u);
    if (std::any_cast<int>(u) == 2) {
      bus->AddListener("E", H(h4));
      bus->RemoveListener("E", H(h2));
    }
  });
  bus->AddListener("E", changer);
  bus->AddListener("E", H(h2));
  int given = 0;
  // Declared outside the lambda because EmitEach is handed a pointer to it, which must stay valid
  // after the lambda returns.
  std::any box;
  // Hands out 1, 2, 3 and then null, which ends EmitEach. Setting given back to 0 starts the run
  // again.
  auto upToThree = [&]() -> const std::any* {
    if (given == 3) return nullptr;
    box = ++given;
    return &box;
  };
  bus->EmitEach("E", upToThree);
  EXPECT_EQ(calls, (std::vector<std::string>{"h1:E:1", "h2:E:1", "h1:E:2", "h2:E:2", "h1:E:3", "h4:E:3"}));

  // Nobody listens: every payload is taken, nothing is called.
  calls.clear();
  given = 0;
  bus->EmitEach("Nobody", upToThree);
  EXPECT_EQ(given, 3);
  EXPECT_TRUE(calls.empty());

  // A failing handler stops the emits at its payload.
  given = 0;
  bus->AddListener("F", OnEventAction("t", "fail", [](const std::string&, const std::any& u) {
    if (std::any_cast<int>(u) == 2) throw std::runtime_error("x");
  }));
  EXPECT_THROW(bus->EmitEach("F", upToThree), std::runtime_error);
  // Payload 2 was taken and made the handler throw, so payload 3 was not asked for.
  EXPECT_EQ(given, 2);
}

}  // namespace
}  // namespace nf
