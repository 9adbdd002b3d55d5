#include "engine/physics2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace nf {
namespace {

using test::EngineTest;

// Records the trigger calls its node receives.
struct TriggerProbe : Component {
  static inline std::vector<std::string>* journal = nullptr;
  void OnTriggerStay2D(Collider2D& other) override { journal->push_back(Owner()->Name() + " stay " + other.Owner()->Name()); }
  void OnTriggerExit2D(Collider2D* other) override {
    journal->push_back(Owner()->Name() + " exit " + (other ? other->Owner()->Name() : std::string("gone")));
  }
};

class Physics2DTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    TriggerProbe::journal = &journal;
  }
  SceneNode* Box(const std::string& name, Vec3 position, SceneNode* parent = nullptr) {
    SceneNode* node = (parent ? parent : &engine->Root())->CreateChild(name);
    node->SetLocalPosition(position);
    node->AddComponent<BoxCollider2D>();
    node->AddComponent<TriggerProbe>();
    return node;
  }
  // The calls of one frame, sorted: the order among pairs follows ids.
  std::vector<std::string> Step() {
    journal.clear();
    engine->Frame();
    std::sort(journal.begin(), journal.end());
    return journal;
  }
  size_t Tests() const { return engine->Physics().LastTestCount(); }
  std::vector<std::string> journal;
};

using Calls = std::vector<std::string>;

TEST_F(Physics2DTest, StayEveryFrameWithoutRetestingAnUnchangedPair) {
  Box("a", {0, 0, 0});
  Box("b", {0.5f, 0, 0});
  EXPECT_EQ(Step(), (Calls{"a stay b", "b stay a"}));
  EXPECT_EQ(Tests(), 1u);
  EXPECT_EQ(Step(), (Calls{"a stay b", "b stay a"}));
  EXPECT_EQ(Tests(), 0u) << "neither collider changed";
  EXPECT_EQ(engine->Physics().OverlapCount(), 1u);
}

TEST_F(Physics2DTest, EveryChangeOfAColliderIsTestedAgain) {
  SceneNode* parent = engine->Root().CreateChild("parent");
  SceneNode* a = Box("a", {0, 0, 0}, parent);
  Box("b", {0.8f, 0, 0});
  Box("far", {50, 0, 0});
  Step();
  // Moved through its parent: apart, then back.
  parent->SetLocalPosition({-3, 0, 0});
  EXPECT_EQ(Step(), (Calls{"a exit b", "b exit a"}));
  parent->SetLocalPosition({0, 0, 0});
  EXPECT_EQ(Step(), (Calls{"a stay b", "b stay a"}));
  // The collider's own size, with the node standing still.
  auto* box = a->GetComponent<BoxCollider2D>();
  box->size = {0.2f, 0.2f};
  EXPECT_EQ(Step(), (Calls{"a exit b", "b exit a"}));
  box->size = {1, 1};
  EXPECT_EQ(Step(), (Calls{"a stay b", "b stay a"}));
  // Disabled, then enabled again unchanged: a new overlap.
  box->SetEnabled(false);
  EXPECT_EQ(Step(), (Calls{"a exit b", "b exit a"}));
  box->SetEnabled(true);
  EXPECT_EQ(Step(), (Calls{"a stay b", "b stay a"}));
  // Inactive in the hierarchy, then active again.
  parent->SetActive(false);
  EXPECT_EQ(Step(), (Calls{"a exit b", "b exit a"}));
  parent->SetActive(true);
  EXPECT_EQ(Step(), (Calls{"a stay b", "b stay a"}));
  // Destroyed: the survivor hears of it once.
  engine->DestroyImmediate(a);
  EXPECT_EQ(Step(), (Calls{"b exit gone"}));
  EXPECT_EQ(Step(), Calls{});
}

// The step keeps its list of colliders while the tree stands still: every
// change to the tree must reach it.
TEST_F(Physics2DTest, CollidersAddedMovedInTheTreeOrRemovedAreSeen) {
  Box("a", {0, 0, 0});
  SceneNode* b = engine->Root().CreateChild("b");
  b->SetLocalPosition({0.5f, 0, 0});
  b->AddComponent<TriggerProbe>();
  EXPECT_EQ(Step(), Calls{});
  auto* collider = b->AddComponent<BoxCollider2D>();
  EXPECT_EQ(Step(), (Calls{"a stay b", "b stay a"}));
  SceneNode* hidden = engine->Root().CreateChild("hidden");
  hidden->SetActive(false);
  b->SetParent(hidden, true);
  EXPECT_EQ(Step(), (Calls{"a exit b", "b exit a"}));
  b->SetParent(nullptr, true);
  EXPECT_EQ(Step(), (Calls{"a stay b", "b stay a"}));
  b->RemoveComponent(collider);
  EXPECT_EQ(Step(), (Calls{"a exit gone"}));
}

TEST_F(Physics2DTest, AMovingColliderMeetsOnlyTheOnesItReaches) {
  // A row of still boxes and one that slides along it, as a dragged block
  // passes over the board's cells.
  for (int i = 0; i < 9; ++i) Box("cell" + std::to_string(i), {static_cast<float>(i) * 2, 0, 0});
  SceneNode* mover = Box("mover", {-10, 0, 0});
  Step();
  for (int i = 0; i < 9; ++i) {
    mover->SetLocalPosition({static_cast<float>(i) * 2 + 0.25f, 0, 0});
    std::string cell = "cell" + std::to_string(i);
    Calls want = {"mover stay " + cell, cell + " stay mover"};
    if (i > 0) {
      std::string before = "cell" + std::to_string(i - 1);
      want.insert(want.begin(), {"mover exit " + before, before + " exit mover"});
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Step(), want) << "at cell " << i;
    EXPECT_LE(Tests(), 2u) << "only the mover's neighbours along x are tested";
  }
}

}  // namespace
}  // namespace nf
