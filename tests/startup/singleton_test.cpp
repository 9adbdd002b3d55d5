/*
 * Checks two ways to share one instance that is made on first use: a plain object, and a component
 * that sits on a node of the scene. The plain cases define small types whose constructors count
 * their calls, and clear the held instance first so that the count starts from a known state. The
 * scene cases each get a fresh engine from the fixture, so a component placed by one test is not
 * found by the next.
 */
#include "startup/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/scene_loader.h"
#include "tests/test_support.h"

namespace nf {
namespace {

struct Counted : Singleton<Counted> {
  static inline std::atomic<int> constructed{0};
  Counted() {
    ++constructed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widen the race window
  }
};

// The count goes up before the throw, so the failed attempt is counted too: 1 for the throw, 2 for
// the success.
struct Fragile : Singleton<Fragile> {
  static inline int attempts = 0;
  Fragile() {
    if (++attempts == 1) throw std::runtime_error("first construction fails");
  }
};

TEST(SingletonTest, ConcurrentFirstCallsCreateExactlyOneInstance) {
  Counted::ResetForTesting();
  Counted::constructed = 0;
  std::vector<std::thread> threads;
  std::vector<Counted*> seen(8);
  // Each thread writes only its own slot, so the vector needs no lock; `i` is captured by value
  // because the loop goes on changing it.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &Counted::Instance(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Counted::constructed, 1);
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(SingletonTest, AFailedConstructionLeavesItUnsetForTheNextCall) {
  Fragile::ResetForTesting();
  EXPECT_THROW(Fragile::Instance(), std::runtime_error);
  EXPECT_NO_THROW(Fragile::Instance());
  EXPECT_EQ(Fragile::attempts, 2);
}

struct Widget : SceneSingleton<Widget> {};
NF_REGISTER_COMPONENT(Widget);

using SceneSingletonTest = test::EngineTest;

TEST_F(SceneSingletonTest, CreatesARuntimeNodeNamedAfterTheKindAndReturnsItAgain) {
  Widget& w = Widget::Instance();
  EXPECT_EQ(w.Owner()->Name(), "Widget");
  EXPECT_TRUE(w.Owner()->RuntimeOnly());
  EXPECT_TRUE(w.Owner()->SurvivesSceneLoad());
  EXPECT_EQ(&Widget::Instance(), &w);
}

TEST_F(SceneSingletonTest, FindsAnExistingComponentInTheScene) {
  SceneNode* node = engine->Root().CreateChild("holder");
  auto* placed = node->AddComponent<Widget>();
  EXPECT_EQ(&Widget::Instance(), placed);
}

TEST_F(SceneSingletonTest, ASecondComponentDestroysTheNewcomersNode) {
  SceneNode* first = engine->Root().CreateChild("first");
  auto* registered = first->AddComponent<Widget>();
  SceneNode* second = engine->Root().CreateChild("second");
  second->AddComponent<Widget>();
  // Taken before the frame runs: they can be asked afterwards whether the node still lives, which
  // a raw pointer cannot answer.
  Ref<SceneNode> firstRef(first), secondRef(second);
  engine->Frame();
  EXPECT_TRUE(firstRef);
  EXPECT_FALSE(secondRef);
  EXPECT_EQ(&Widget::Instance(), registered);
}

TEST_F(SceneSingletonTest, ADestroyedInstanceIsReplacedOnTheNextCall) {
  Widget& w = Widget::Instance();
  // From here `w` refers to a destroyed component, so only the new instance is looked at.
  engine->DestroyImmediate(w.Owner());
  Widget& again = Widget::Instance();
  EXPECT_EQ(again.Owner()->Name(), "Widget");
}

}  // namespace
}  // namespace nf
