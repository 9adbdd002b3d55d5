#include "engine/tween.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
