#include "engine/tween.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/renderer.h"
#include "engine/scene_node.h"
#include "engine/time.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// Frames of a quarter second, exact in binary, so step ends fall on frames.
class TweenTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform->SetStep(0.25);
    a = engine->Root().CreateChild("a");
    b = engine->Root().CreateChild("b");
  }
  // A linear tween of `node`'s x scale to 2 that notes when it completes.
  Tween<Vec3> Grow(SceneNode* node, float seconds, const std::string& name) {
    return Tweens::Scale(node, {2, 1, 1}, seconds).SetEase(Ease::Linear).OnComplete([this, name] { Note(name); });
  }
  void Note(const std::string& what) { journal.push_back(what + "@" + std::to_string(Time::time())); }

  SceneNode* a = nullptr;
  SceneNode* b = nullptr;
  std::vector<std::string> journal;
};

TEST_F(TweenTest, JoinRunsWithTheLastStepAndAppendStartsWhenItsLongestTweenerEnds) {
  MakeSequence()
      .Append(Grow(a, 0.5f, "a"))
      .Join(Grow(b, 1.0f, "b"))
      .Append(Tweens::MoveLocal(a, {4, 0, 0}, 0.5f).SetEase(Ease::Linear).OnComplete([this] { Note("move"); }))
      .AppendInterval(0.25f)
      .AppendCallback([this] { Note("callback"); })
      .OnComplete([this] { Note("done"); });
  Frames(1);  // built before the first frame: starts counting in it
  EXPECT_FLOAT_EQ(a->LocalScale().x, 1.5f);
  EXPECT_FLOAT_EQ(b->LocalScale().x, 1.25f);
  Frames(1);
  EXPECT_FLOAT_EQ(a->LocalPosition().x, 0) << "the appended step waits for the longer joined tweener";
  Frames(6);
  EXPECT_EQ(journal, (std::vector<std::string>{"a@0.500000", "b@1.000000", "move@1.500000", "callback@1.750000",
                                               "done@1.750000"}));
  EXPECT_FLOAT_EQ(a->LocalPosition().x, 4);
}

TEST_F(TweenTest, ADeadTargetEndsItsOwnTweenerQuietlyAndTheSequenceGoesOn) {
  Ref<SceneNode> aRef(a);
  Sequence seq = MakeSequence();
  seq.Append(Grow(a, 1.0f, "a"))
      .Join(Grow(b, 0.5f, "b"))
      .Append(Tweens::MoveLocal(a, {4, 0, 0}, 0.25f).OnComplete([this] { Note("moveA"); }))
      .Join(Tweens::MoveLocal(b, {4, 0, 0}, 0.25f).SetEase(Ease::Linear).OnComplete([this] { Note("moveB"); }))
      .OnComplete([this] { Note("done"); });
  Frames(1);
  engine->DestroyImmediate(a);
  ASSERT_FALSE(aRef);
  Frames(4);
  // The dead tweener no longer holds its step: the step ends with b's 0.5 s.
  EXPECT_EQ(journal, (std::vector<std::string>{"b@0.500000", "moveB@0.750000", "done@0.750000"}));
  EXPECT_FLOAT_EQ(b->LocalPosition().x, 4);
  EXPECT_FALSE(seq.IsActive());
}

TEST_F(TweenTest, KillStopsAtOnceWithoutCallbacks) {
  struct Case {
    const char* name;
    int framesBeforeKill;  // -1: killed by its own callback
    std::vector<std::string> journal;
    float scale;
  };
  const std::vector<Case> cases = {
      {"before it starts", 0, {}, 1.0f},
      {"halfway through a tween", 1, {}, 1.5f},
      {"from its own callback", -1, {"a@0.500000", "callback@0.500000"}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    a->SetLocalScale({1, 1, 1});
    Sequence seq = MakeSequence();
    seq.Append(Grow(a, 0.5f, "a"))
        .AppendCallback([&] {
          Note("callback");
          if (c.framesBeforeKill < 0) seq.Kill();
        })
        .AppendInterval(0.25f)
        .AppendCallback([this] { Note("after"); })
        .OnComplete([this] { Note("done"); });
    if (c.framesBeforeKill >= 0) {
      Frames(c.framesBeforeKill);
      EXPECT_TRUE(seq.IsActive());
      seq.Kill();
    }
    Frames(6);
    EXPECT_FALSE(seq.IsActive());
    EXPECT_FLOAT_EQ(a->LocalScale().x, c.scale);
    // Times in the journal are relative to this case's start.
    for (auto& line : journal) line = line.substr(0, line.find('@'));
    std::vector<std::string> expected;
    for (auto& line : c.journal) expected.push_back(line.substr(0, line.find('@')));
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(engine->Tweens().ActiveCount(), 0u);
  }
}

// With motion reduced a scale never shows on its way: each way of standing
// still shows the start or the end value with the node's opacity driven
// instead, and completes at the same moment as the motion would.
TEST_F(TweenTest, ReducedMotionShowsEachStillWayOverTheOpacityAndKeepsTheTimes) {
  struct Shown {
    float scale, opacity;
  };
  struct Case {
    Still still;
    std::vector<Shown> frames;  // after each quarter of the 1 s tween
  };
  const Case cases[] = {
      {Still::FadeOutIn, {{1, 0.5f}, {2, 0}, {2, 0.5f}, {2, 1}}},
      {Still::FadeOut, {{1, 0.75f}, {1, 0.5f}, {1, 0.25f}, {2, 1}}},
      {Still::FadeIn, {{2, 0.25f}, {2, 0.5f}, {2, 0.75f}, {2, 1}}},
      {Still::Hold, {{1, 1}, {1, 1}, {1, 1}, {2, 1}}},
      {Still::Bounce, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
  };
  engine->reducedMotion = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.still));
    a->SetLocalScale({1, 1, 1});
    journal.clear();
    double start = Time::time();
    MakeSequence().Append(Grow(a, 1.0f, "end").WhenStill(c.still));
    for (const Shown& want : c.frames) {
      Frames(1);
      EXPECT_FLOAT_EQ(a->LocalScale().x, want.scale) << "at " << Time::time() - start;
      EXPECT_FLOAT_EQ(a->LocalOpacity(), want.opacity) << "at " << Time::time() - start;
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"end@" + std::to_string(start + 1.0)}));
  }
  // One frame longer than the whole fade still ends it opaque, whatever the
  // caller set before it started (a new block set clear to fade in).
  for (Still still : {Still::FadeOutIn, Still::FadeOut, Still::FadeIn}) {
    a->SetLocalOpacity(0);
    MakeSequence().Append(Grow(a, 0.2f, "short").WhenStill(still));
    Frames(1);
    EXPECT_FLOAT_EQ(a->LocalOpacity(), 1) << static_cast<int>(still);
  }
  // A fade standing in for a bounce shows only with motion reduced.
  for (bool reduced : {true, false}) {
    engine->reducedMotion = reduced;
    MakeSequence().AppendStep(Tweens::FadeInstead(b, 0, 1, 0.5f));
    Frames(1);
    EXPECT_FLOAT_EQ(b->LocalOpacity(), reduced ? 0.5f : 1);
    Frames(1);
    EXPECT_FLOAT_EQ(b->LocalOpacity(), 1);
  }
}

// What a node draws is as opaque as the product of its own and its
// ancestors' opacities.
TEST_F(TweenTest, ANodesOpacityMultipliesWhatItsSubtreeDraws) {
  SceneNode* child = a->CreateChild("child");
  auto* sprite = child->AddComponent<SpriteRenderer>();
  sprite->color = {1, 1, 1, 0.8f};
  a->SetLocalOpacity(0.5f);
  child->SetLocalOpacity(0.5f);
  Frames(1);
  const auto& drawn = engine->LastDrawList().world;
  auto it = std::find_if(drawn.begin(), drawn.end(), [&](const DrawItem& i) { return i.source == sprite->Id(); });
  ASSERT_NE(it, drawn.end());
  EXPECT_FLOAT_EQ(it->color.a, 0.2f);
}

TEST_F(TweenTest, ASequenceBuiltDuringTheTweenPassWaitsForTheNextFrame) {
  MakeSequence().AppendCallback([this] {
    Note("outer");
    MakeSequence().AppendCallback([this] { Note("inner"); });
  });
  Frames(2);
  EXPECT_EQ(journal, (std::vector<std::string>{"outer@0.250000", "inner@0.500000"}));
}

}  // namespace
}  // namespace nf
