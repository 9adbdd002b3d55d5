/*
 * Checks that wrong calls into the engine are caught: some log an error and change nothing, others
 * abort the process. The fixture builds a small tree, and the main test prints it as text before
 * the misuses and compares the print after each. Log lines are read through a LogCapture made
 * before the call under test. The tests that need no engine to be running use plain TEST instead
 * of the fixture.
 */
#include "engine/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/tween.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// Has no behaviour; just its identity matters, as a component that belongs to one node and must
// not be removable through another.
struct Marker : Component {};

// Every misuse of an engine entry point is logged, naming the node involved,
// and changes nothing.
class CheckTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    parent = engine->Root().CreateChild("parent");
    child = parent->CreateChild("child");
    grandchild = child->CreateChild("grandchild");
    other = engine->Root().CreateChild("other");
    marker = other->AddComponent<Marker>();
  }
  // The tree as names, depth first.
  std::string Tree() const {
    std::string out;
    // A std::function rather than auto, because the lambda calls itself through the captured name.
    std::function<void(const SceneNode&)> walk = [&](const SceneNode& n) {
      // The brackets make nesting part of the text, as in parent(child(grandchild())), so a moved
      // node changes the result even if the visiting order stays the same.
      out += n.Name() + "(";
      for (auto& c : n.Children()) walk(*c);
      out += ")";
    };
    walk(engine->Root());
    return out;
  }
  SceneNode* parent = nullptr;
  SceneNode* child = nullptr;
  SceneNode* grandchild = nullptr;
  SceneNode* other = nullptr;
  Marker* marker = nullptr;
};

TEST_F(CheckTest, MisusesAreLoggedWithTheNodeAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void()> misuse;
    std::string logged;
  };
  // The casts on nullptr choose between the node and the component overload of Destroy, which a
  // bare nullptr would leave ambiguous.
  const std::vector<Case> cases = {
      {"SetParent under its own child", [&] { parent->SetParent(grandchild); },
       "SetParent: parent: cannot move under itself or its own child grandchild"},
      {"SetParent under itself", [&] { child->SetParent(child); },
       "SetParent: child: cannot move under itself or its own child child"},
      {"SetParent of the root", [&] { engine->Root().SetParent(other); },
       "SetParent: SceneRoot: only a node in a tree moves (this is a root)"},
      {"AddChild of null", [&] { EXPECT_EQ(parent->AddChild(nullptr), nullptr); }, "AddChild: parent: null child"},
      {"AttachComponent of null", [&] { EXPECT_EQ(parent->AttachComponent(nullptr, true), nullptr); },
       "AttachComponent: parent: null component"},
      {"RemoveComponent of another node's", [&] { parent->RemoveComponent(marker); },
       "RemoveComponent: parent: the component to remove is not on this node"},
      {"Destroy of null", [&] { engine->Destroy(static_cast<SceneNode*>(nullptr)); }, "Destroy: null node"},
      {"Destroy of a null component", [&] { engine->Destroy(static_cast<Component*>(nullptr)); },
       "Destroy: null component"},
      {"Destroy of the root", [&] { engine->Destroy(&engine->Root()); }, "Destroy: the scene root is never destroyed"},
      {"DestroyImmediate of the root", [&] { engine->DestroyImmediate(&engine->Root()); },
       "DestroyImmediate: the scene root is never destroyed"},
      {"a tween of a null node", [&] { MakeSequence().Append(Tweens::Scale(nullptr, {0, 0, 0}, 0.1f)); },
       "NodeTween: null node"},
      {"a sequence not made by MakeSequence", [&] { Sequence().AppendInterval(1).OnComplete([] {}); },
       "AppendStep: a sequence not made by MakeSequence"},
  };
  // Taken once, since the cases share one tree: a case that changes it also fails those after it.
  const std::string tree = Tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per case keeps earlier messages out of the count.
    test::LogCapture log;
    c.misuse();
    engine->Frame();  // deferred destruction would have happened here
    EXPECT_EQ(log.Count(c.logged), 1) << (log.Texts().empty() ? "nothing logged" : log.Texts().back());
    EXPECT_EQ(log.Lines().front().level, LogLevel::Error);
    EXPECT_EQ(Tree(), tree);
    EXPECT_EQ(other->GetComponent<Marker>(), marker);
  }
}

// The counterpart to the refusals: a move to a node outside its own subtree must pass without a
// log line.
TEST_F(CheckTest, ALegalMoveStillMoves) {
  test::LogCapture log;
  grandchild->SetParent(other);
  EXPECT_EQ(grandchild->Parent(), other);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(CheckNoEngineTest, AnObjectMadeWithoutAnEngineIsLoggedAndReadsEmpty) {
  Log::SetQuiet(true);
  test::LogCapture log;
  SceneNode loose("loose");
  // The node is still alive when the Ref is tested, so the empty result comes from the missing
  // engine and not from destruction.
  EXPECT_FALSE(Ref<SceneNode>(&loose));
  EXPECT_TRUE(log.Contains("made while no engine runs"));
  Log::SetQuiet(false);
}

using CheckDeathTest = CheckTest;

TEST_F(CheckDeathTest, ArrowOnAGoneTargetAbortsInDebugBuilds) {
  if (!NF_DEBUG_CHECKS) GTEST_SKIP() << "release build: -> on a gone target is not checked";
  // Taken while the target lives, so that it is the destruction which empties it.
  Ref<SceneNode> ref(grandchild);
  engine->DestroyImmediate(grandchild);
  EXPECT_EQ(ref.Get(), nullptr) << "Get() is the may-be-gone read";
  Log::SetQuiet(false);  // the message reaches stderr, where the death test reads it
  // The statement runs in a child process, so the abort does not end the test program. The cast to
  // void discards the unused result.
  EXPECT_DEATH((void)ref->Name(), "Ref used after its target was destroyed");
}

TEST(CheckNoEngineDeathTest, EngineGetWithoutAnEngineAborts) {
  // An engine left running would make the death test meaningless, so stop here with a clear
  // failure.
  ASSERT_FALSE(Engine::Exists());
  EXPECT_DEATH(Engine::Get(), "no engine is running");
}

}  // namespace
}  // namespace nf
