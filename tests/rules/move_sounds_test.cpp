#include <gtest/gtest.h>

#include "engine/audio.h"
#include "engine/backend/null/null_backend.h"
#include "services/sound_mgr.h"
#include "tests/game_support.h"

namespace nf {
namespace {

const ShapeGrid DOT = {{"o"}};

// Every action of a move is heard, through the sound manager's effect source
// (so the sound toggle, which sets that source's volume, governs it).
class MoveSoundsTest : public test::GameTest {
 protected:
  // The effects requested since the last call, oldest first; fails the test
  // for any effect not played on the manager's pool source.
  std::vector<std::string> Effects() {
    std::vector<std::string> out;
    auto& events = dynamic_cast<NullAudioDevice&>(program->GetEngine().Audio()).events;
    int pool = SoundMgr::Instance().sounds.at(0)->Voice();
    for (const auto& e : events) {
      if (e.what != "oneshot" && e.what != "play") continue;
      if (e.clip == "bgm") continue;
      EXPECT_EQ(e.voice, pool) << e.clip;
      out.push_back(e.clip);
    }
    events.clear();
    return out;
  }
};

TEST_F(MoveSoundsTest, PickUpPlaceRejectAndDealEachPlayTheirEffect) {
  Boot();
  ContinueWith(Saved({}, {DOT, DOT, {}}));
  Effects();
  Drop(0, 0);
  EXPECT_EQ(Effects(), (std::vector<std::string>{"pick_up", "place"}));
  Drop(1, 0);  // square 0 is taken
  EXPECT_EQ(Effects(), (std::vector<std::string>{"pick_up", "reject"}));
  Drop(1, 40);  // the last piece of the deal: a new one arrives
  EXPECT_EQ(Effects(), (std::vector<std::string>{"pick_up", "place", "deal"}));
}

}  // namespace
}  // namespace nf
