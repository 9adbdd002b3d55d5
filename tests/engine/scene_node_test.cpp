/*
 * Exercises the scene tree through the engine fixture: handles to destroyed objects, immediate and
 * deferred destruction, lifecycle order, cached world transforms and activity, path lookup, and
 * building nodes from JSON templates. The lifecycle test reads a journal that Probe components
 * write to. The transform and activity tests query nodes right after each change without running a
 * frame, so a cached value has to be correct on the very next read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene_loader.h"
#include "tests/test_support.h"

namespace nf {
namespace {

using test::EngineTest;

// Records its lifecycle calls into a shared journal.
struct Probe : Component {
  // Shared by all probes and dereferenced without a check, so the fixture sets it before a test
  // adds one: Awake already writes to it inside AddComponent.
  static inline std::vector<std::string>* journal = nullptr;
  std::string tag = "p";
  void Awake() override { journal->push_back(tag + ":Awake"); }
  void Start() override { journal->push_back(tag + ":Start"); }
  void Update() override { journal->push_back(tag + ":Update"); }
  void OnDestroy() override { journal->push_back(tag + ":OnDestroy"); }
};

class SceneNodeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Probe::journal = &journal;
  }
  std::vector<std::string> journal;
};

TEST_F(SceneNodeTest, HandlesReadEmptyOnceTheTargetIsDestroyed) {
  SceneNode* node = engine->Root().CreateChild("a");
  auto* probe = node->AddComponent<Probe>();
  Ref<SceneNode> nodeRef(node);
  Ref<Probe> probeRef(probe);
  engine->DestroyImmediate(node);
  EXPECT_FALSE(nodeRef);
  EXPECT_FALSE(probeRef);
  EXPECT_EQ(probeRef.Get(), nullptr);
  // A new object may reuse the slot; the old handle still reads empty.
  SceneNode* other = engine->Root().CreateChild("b");
  EXPECT_FALSE(nodeRef);
  EXPECT_EQ(Ref<SceneNode>(other).Get(), other);
}

TEST_F(SceneNodeTest, DeferredDestroyKeepsTheNodeInItsParentUntilTheFrameEnds) {
  SceneNode* parent = engine->Root().CreateChild("parent");
  SceneNode* child = parent->CreateChild("child");
  Ref<SceneNode> childRef(child);
  // Destroy only queues the removal: until a frame has run, the child still counts and Find still
  // returns it.
  engine->Destroy(child);
  EXPECT_EQ(parent->ChildCount(), 1u);
  EXPECT_EQ(parent->Find("child"), child);
  engine->Frame();
  EXPECT_EQ(parent->ChildCount(), 0u);
  EXPECT_FALSE(childRef);
}

TEST_F(SceneNodeTest, LifecycleOrderAndInactiveNodes) {
  SceneNode* a = engine->Root().CreateChild("a");
  a->AddComponent<Probe>();
  EXPECT_EQ(journal, (std::vector<std::string>{"p:Awake"}));  // inside AddComponent
  SceneNode* hidden = engine->Root().CreateChild("hidden");
  hidden->SetActive(false);
  auto* h = hidden->AddComponent<Probe>();
  h->tag = "h";
  journal.clear();
  engine->Frame();
  engine->Frame();
  EXPECT_EQ(journal, (std::vector<std::string>{"p:Start", "p:Update", "p:Update"}));
  journal.clear();
  hidden->SetActive(true);
  engine->Frame();
  // Start waits for the first frame in which the node is active and runs ahead of that frame's
  // updates, even the one of the earlier sibling a. No h:Awake appears, because activation does
  // not trigger it.
  EXPECT_EQ(journal, (std::vector<std::string>{"h:Start", "p:Update", "h:Update"}));
  journal.clear();
  engine->DestroyImmediate(a);
  EXPECT_EQ(journal, (std::vector<std::string>{"p:OnDestroy"}));
}

TEST_F(SceneNodeTest, WorldTransformsFollowParentsRotationAndScale) {
  SceneNode* parent = engine->Root().CreateChild("parent");
  parent->SetLocalPosition({1, 2, 0});
  parent->SetLocalRotation(90);
  parent->SetLocalScale({2, 2, 1});
  SceneNode* child = parent->CreateChild("child");
  child->SetLocalPosition({1, 0, 0});
  // The child's (1, 0) is scaled to (2, 0), turned 90 degrees to (0, 2), then offset by (1, 2),
  // which gives (1, 4).
  Vec3 w = child->WorldPosition();
  EXPECT_NEAR(w.x, 1, 1e-5);
  EXPECT_NEAR(w.y, 4, 1e-5);
  // The inverse path: (3, 2) less the parent's (1, 2) is (2, 0), turned back it is (0, -2), and
  // halved (0, -1).
  child->SetWorldPosition({3, 2, 0});
  EXPECT_NEAR(child->LocalPosition().x, 0, 1e-5);
  EXPECT_NEAR(child->LocalPosition().y, -1, 1e-5);
  // Re-parenting keeps the world placement unless asked not to.
  SceneNode* other = engine->Root().CreateChild("other");
  child->SetParent(other, true);
  EXPECT_NEAR(child->WorldPosition().x, 3, 1e-5);
  EXPECT_NEAR(child->WorldPosition().y, 2, 1e-5);
  EXPECT_NEAR(child->LossyScale().x, 2, 1e-5);
  EXPECT_NEAR(child->WorldRotation(), 90, 1e-5);
  // Under other, which has the identity transform, the child's local position had become (3, 2).
  // Passing false keeps those local numbers and lets the world placement change.
  child->SetParent(parent, false);
  EXPECT_NEAR(child->LocalPosition().x, 3, 1e-5);
  EXPECT_EQ(child->SiblingIndex(), 0);
}

// The world transform and activity are cached: every way an ancestor or the
// place in the tree changes must reach the nodes below it.
TEST_F(SceneNodeTest, CachedWorldTransformsAndActivityFollowEveryChange) {
  SceneNode* a = engine->Root().CreateChild("a");
  SceneNode* b = a->CreateChild("b");
  SceneNode* c = b->CreateChild("c");
  c->SetLocalPosition({1, 0, 3});
  EXPECT_EQ(c->WorldPosition(), (Vec3{1, 0, 3}));  // cached from here on
  uint64_t stamp = c->WorldStamp();
  a->SetLocalPosition({10, 0, 1});
  EXPECT_NEAR(c->WorldPosition().x, 11, 1e-5);
  EXPECT_NEAR(c->WorldPosition().z, 4, 1e-5);
  EXPECT_NE(c->WorldStamp(), stamp);
  stamp = c->WorldStamp();
  a->SetLocalPosition({10, 0, 1});  // the same value: nothing to recompute
  EXPECT_EQ(c->WorldStamp(), stamp);
  // c's offset (1, 0) turns into (0, 1) about b, which lies at a's origin (10, 0), so c lands at
  // (10, 1).
  b->SetLocalRotation(90);
  EXPECT_NEAR(c->WorldPosition().x, 10, 1e-5);
  EXPECT_NEAR(c->WorldPosition().y, 1, 1e-5);
  EXPECT_NEAR(c->WorldRotation(), 90, 1e-5);
  a->SetLocalScale({2, 3, 1});
  EXPECT_NEAR(c->WorldPosition().y, 3, 1e-5);
  // The expected 3 is the product of the y scales down the chain, regardless of b's quarter turn;
  // measured along c's turned y axis, the stretch would be a's x scale, 2.
  EXPECT_NEAR(c->LossyScale().y, 3, 1e-5);
  // Moving b under another parent without keeping its world placement.
  SceneNode* d = engine->Root().CreateChild("d");
  d->SetLocalPosition({-5, 0, 0});
  (void)c->WorldMatrix();
  // The read above fills the cache again, so a stale value would show here. b keeps its local
  // rotation, so c lands at (-5, 0) + (0, 1).
  b->SetParent(d, false);
  EXPECT_NEAR(c->WorldPosition().x, -5, 1e-5);
  EXPECT_NEAR(c->WorldPosition().y, 1, 1e-5);
  // Activity: through an inactive ancestor, a move out from under it, and back.
  SceneNode* e = c->CreateChild("e");
  d->SetActive(false);
  EXPECT_FALSE(c->ActiveInHierarchy());
  EXPECT_FALSE(e->ActiveInHierarchy());
  b->SetParent(a, true);
  EXPECT_TRUE(c->ActiveInHierarchy());
  EXPECT_TRUE(e->ActiveInHierarchy());
  // c is now off by its own flag and also sits below the inactive d. Turning d on brings back b,
  // but c and e wait for c's own flag.
  c->SetActive(false);
  b->SetParent(d, true);
  d->SetActive(true);
  EXPECT_TRUE(b->ActiveInHierarchy());
  EXPECT_FALSE(c->ActiveInHierarchy());
  EXPECT_FALSE(e->ActiveInHierarchy()) << "an inactive node keeps its subtree inactive";
  c->SetActive(true);
  EXPECT_TRUE(e->ActiveInHierarchy());
}

TEST_F(SceneNodeTest, FindFollowsPathsAndActivityIsInherited) {
  SceneNode* a = engine->Root().CreateChild("a");
  SceneNode* c = a->CreateChild("b")->CreateChild("c");
  EXPECT_EQ(engine->Root().Find("a/b/c"), c);
  EXPECT_EQ(engine->Root().Find("a/x/c"), nullptr);
  a->SetActive(false);
  EXPECT_TRUE(c->ActiveSelf());
  EXPECT_FALSE(c->ActiveInHierarchy());
}

TEST_F(SceneNodeTest, TemplatesResolvePathsAndAwakeAfterTheWholeFileIsBuilt) {
  struct Linker : Component {
    Ref<SceneNode> target;
    std::string seenAtAwake;
    void Load(const nlohmann::json& j, SceneLoadContext& ctx) override {
      // The target lies below the node that owns this component, so the reference arrives through
      // a callback, which has to run before Awake for the test to see "y".
      ctx.ResolveNode(j["target"], [this](SceneNode* n) { target = n; });
    }
    void Awake() override { seenAtAwake = target ? target->Name() : "none"; }
  };
  // The template names its component type by this string, so the factory is registered before
  // Instantiate needs it.
  ComponentRegistry::Register("TestLinker", [] { return std::make_unique<Linker>(); });
  NodeTemplate tpl;
  tpl.data = nlohmann::json::parse(R"({"name": "Root", "components": [{"type": "TestLinker", "target": "x/y"}],
      "children": [{"name": "x", "position": [1, 2], "children": [{"name": "y", "tag": "Block"}]}]})");
  SceneNode* root = SceneLoader::Instantiate(tpl, nullptr);
  ASSERT_NE(root, nullptr);
  auto* linker = root->GetComponent<Linker>();
  ASSERT_NE(linker, nullptr);
  EXPECT_EQ(linker->seenAtAwake, "y");
  EXPECT_TRUE(root->Find("x/y")->CompareTag("Block"));
  EXPECT_FLOAT_EQ(root->Find("x")->LocalPosition().y, 2);
}

}  // namespace
}  // namespace nf
