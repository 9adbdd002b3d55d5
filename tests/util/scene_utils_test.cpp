/*
 * Exercises the SceneUtils helpers and the box collider they rely on. The sphere and
 * vector-parsing tests run tables of cases through pure functions and print the input on a
 * mismatch. The other tests build small node trees under the engine root from the shared fixture,
 * then check world bounds, loading from JSON and immediate removal of children.
 */
#include "util/scene_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/box_collider_3d.h"
#include "engine/scene_loader.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// Every ordered comparison with NaN is false, so a containment test has to come out as outside
// when one reaches it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(SceneUtilsTest, SphereContantCountsTheSurfaceAsInside) {
  struct Case {
    Vec3 center;
    float sqrR;
    Vec3 point;
    bool inside;
  };
  // 9 + 16 = 25 puts the first point exactly on the surface, and z = 0.1 adds 0.01, which is
  // enough to leave it. A zero radius still holds its own centre, while a negative squared radius
  // holds nothing.
  for (const Case& c : {
           Case{{0, 0, 0}, 25, {3, 4, 0}, true},
           Case{{0, 0, 0}, 25, {3, 4, 0.1f}, false},
           Case{{1, 1, 1}, 0, {1, 1, 1}, true},
           Case{{1, 2, 3}, 1, {1, 2, 2}, true},
           Case{{1, 2, 3}, 1, {1, 2, 1.9f}, false},
           Case{{0, 0, 0}, -1, {0, 0, 0}, false},
           Case{{0, 0, 0}, 25, {NaN, 0, 0}, false},
           Case{{0, 0, 0}, NaN, {0, 0, 0}, false},
       }) {
    EXPECT_EQ(SceneUtils::SphereContant(c.center, c.sqrR, c.point), c.inside)
        << c.point.x << "," << c.point.y << "," << c.point.z << " r2=" << c.sqrR;
  }
}

TEST(SceneUtilsTest, StringToVector3ParsesThreeNumbers) {
  // Three different components show which of them came from the fallback.
  const Vec3 fallback{7, 8, 9};
  struct Case {
    const char* text;
    Vec3 expected;
  };
  for (const Case& c : {
           // A wrong number of parts returns the whole fallback. With three parts, parsing stops
           // at the first bad one: "1, x, 3" keeps the 1 but takes 8 and 9, although the 3 is
           // readable.
           Case{"1.5, -2, 3e2", {1.5f, -2, 300}},
           Case{" 4 ,\t5 ,+6 ", {4, 5, 6}},
           Case{".5,-.25,1.", {0.5f, -0.25f, 1}},
           Case{"1,2", fallback},
           Case{"1,2,3,4", fallback},
           Case{"", fallback},
           Case{"1, x, 3", {1, 8, 9}},
           Case{"1, 2, 3z", {1, 2, 9}},
           Case{"(1, 2, 3)", fallback},
           Case{",,", fallback},
       }) {
    Vec3 v = SceneUtils::StringToVector3(c.text, fallback);
    EXPECT_EQ(v, c.expected) << c.text << " gave " << v.x << "," << v.y << "," << v.z;
  }
  EXPECT_THROW(SceneUtils::StringToVector3(static_cast<const char*>(nullptr), fallback), std::invalid_argument);
}

TEST(SceneUtilsTest, StringToVector3LogsTheFailingPart) {
  Log::SetQuiet(true);
  test::LogCapture log;
  SceneUtils::StringToVector3("1, x, 3", {});
  // Reset before the assertions, because a failing ASSERT_EQ leaves the test at once and the flag
  // would stay set for later tests.
  Log::SetQuiet(false);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
  // The part is quoted as it was split, with its leading space.
  EXPECT_NE(log.Lines()[0].text.find("\" x\""), std::string::npos) << log.Lines()[0].text;
}

class SceneUtilsSceneTest : public test::EngineTest {};

TEST_F(SceneUtilsSceneTest, BoundContantUsesTheWorldBox) {
  SceneNode* parent = engine->Root().CreateChild("parent");
  parent->SetLocalPosition({1, 1, 0});
  parent->SetLocalScale({2, 1, 1});
  SceneNode* node = parent->CreateChild("box");
  node->SetLocalPosition({0.5f, 2, 1});
  node->SetLocalScale({1, 2, 2});
  auto* box = node->AddComponent<BoxCollider3D>();
  box->center = {0.5f, 0, 0};
  box->size = {1, 2, 4};
  // World centre (1 + 2*(0.5 + 0.5), 1 + 2, 1) = (3, 3, 1); half extents
  // (2*0.5, 2*1, 2*2) = (1, 2, 4).
  Aabb b = box->Bounds();
  EXPECT_EQ(b.min, (Vec3{2, 1, -3}));
  EXPECT_EQ(b.max, (Vec3{4, 5, 5}));
  // Both extreme corners count as inside; the next three points each leave the box along one axis
  // only.
  for (auto [point, inside] : {std::pair{Vec3{3, 3, 1}, true}, {Vec3{2, 1, -3}, true}, {Vec3{4, 5, 5}, true},
                               {Vec3{4.01f, 3, 1}, false}, {Vec3{3, 0.99f, 1}, false}, {Vec3{3, 3, 5.1f}, false},
                               {Vec3{NaN, 3, 1}, false}}) {
    EXPECT_EQ(SceneUtils::BoundContant(box, point), inside) << point.x << "," << point.y << "," << point.z;
  }
  // A quarter turn of the parent swaps the world extents: 2 wide and 4 high
  // become 4 wide and 2 high.
  parent->SetLocalRotation(90);
  // Compared with a tolerance, since the sine and cosine of the turn are not exact in floating
  // point.
  Aabb turned = box->Bounds();
  EXPECT_NEAR(turned.Size().x, 4, 1e-4);
  EXPECT_NEAR(turned.Size().y, 2, 1e-4);
  EXPECT_NEAR(turned.Size().z, 8, 1e-4);
  EXPECT_THROW(SceneUtils::BoundContant(nullptr, {}), std::invalid_argument);
}

TEST_F(SceneUtilsSceneTest, BoxColliderLoadsFromSceneFiles) {
  auto component = ComponentRegistry::Create("BoxCollider3D");
  ASSERT_NE(component, nullptr);
  SceneNode* node = engine->Root().CreateChild("loaded");
  auto* box = static_cast<BoxCollider3D*>(node->AttachComponent(std::move(component), true));
  SceneLoadContext ctx(node);
  box->Load(nlohmann::json{{"center", {1, 2, 3}}, {"size", {4, 5, 6}}}, ctx);
  EXPECT_EQ(box->center, (Vec3{1, 2, 3}));
  EXPECT_EQ(box->size, (Vec3{4, 5, 6}));
  // The node was never moved or scaled, so the world centre equals the loaded one.
  EXPECT_EQ(box->Bounds().Center(), (Vec3{1, 2, 3}));
}

TEST_F(SceneUtilsSceneTest, DestroyAllChildrenRemovesThemAtOnce) {
  SceneNode* parent = engine->Root().CreateChild("parent");
  for (int i = 0; i < 5; ++i) parent->CreateChild("c" + std::to_string(i))->CreateChild("grandchild");
  // These references are taken before the removal and must turn false once their nodes are
  // destroyed, at both depths.
  Ref<SceneNode> first = parent->GetChild(0);
  Ref<SceneNode> grandchild = parent->GetChild(4)->GetChild(0);
  SceneUtils::DestroyAllChildren(parent);
  EXPECT_EQ(parent->ChildCount(), 0u);
  EXPECT_FALSE(first);  // gone now, not at the end of the frame
  EXPECT_FALSE(grandchild);
  // A second call on a parent without children has to be harmless.
  SceneUtils::DestroyAllChildren(parent);
  EXPECT_EQ(parent->ChildCount(), 0u);
}

}  // namespace
}  // namespace nf
