/*
 * The sound service has one source for effects and one for music, and here it drives a device that
 * records the requests it gets. Boot creates the service, notes both voice numbers and empties the
 * record, so a test sees what its own calls caused. Init reads the settings from the engine's
 * store and the setters write them back, which is why tests compare the store, the sources and the
 * recorded requests. Mute and volume are separate settings, kept for each channel.
 */
#include "services/sound_mgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/resources.h"
#include "engine/store.h"
#include "tests/test_support.h"

namespace nf {
namespace {

using Event = NullAudioDevice::Event;

// The real SoundMgr on the headless engine, with the real assets. Tests that
// need stored settings write them before calling Boot.
class SoundMgrTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Resources::SetRoot(NINEFOLD_ASSET_DIR);
  }
  // Kept apart from SetUp because Init reads the store: a test that needs stored settings writes
  // them between the two.
  void Boot() {
    mgr = engine->Root().CreateChild("Loading")->AddComponent<SoundMgr>();
    mgr->Init();
    ASSERT_EQ(mgr->sounds.size(), 1u);
    ASSERT_TRUE(mgr->sounds[0]);
    ASSERT_TRUE(mgr->musicSource);
    poolVoice = mgr->sounds[0]->Voice();
    musicVoice = mgr->musicSource->Voice();
    // Requests are told apart by voice number, so equal numbers would let an effect pass for
    // music.
    ASSERT_NE(poolVoice, musicVoice);
    // Drops whatever Init sent to the device, so that later counts start from zero.
    Recorder().events.clear();
  }
  KeyValueStore& Store() { return engine->Store(); }
  NullAudioDevice& Recorder() { return (*audio); }
  // The recorded requests of one kind ("play", "stop", ...) to one voice.
  std::vector<Event> Requests(const std::string& what, int voice) {
    // The result is a copy in recorded order: index 0 is the oldest match, and requests made later
    // do not change it.
    std::vector<Event> out;
    for (const Event& e : Recorder().events)
      if (e.what == what && e.voice == voice) out.push_back(e);
    return out;
  }
  // Flattens the record to kind:voice:clip, so one comparison checks the order of requests across
  // kinds and voices.
  std::vector<std::string> Kinds() {
    std::vector<std::string> out;
    for (const Event& e : Recorder().events) out.push_back(e.what + ":" + std::to_string(e.voice) + ":" + e.clip);
    return out;
  }

  SoundMgr* mgr = nullptr;
  int poolVoice = -1, musicVoice = -1;
};

TEST_F(SoundMgrTest, FirstRunStoresBothVolumesAndNoMuteKey) {
  Boot();
  EXPECT_TRUE(Store().HasKey("MusicVolume"));
  EXPECT_TRUE(Store().HasKey("SoundVolume"));
  // The fallback of -1 cannot be taken for a stored volume, since those lie between 0 and 1.
  EXPECT_FLOAT_EQ(Store().GetFloat("MusicVolume", -1), 1.0f);
  EXPECT_FLOAT_EQ(Store().GetFloat("SoundVolume", -1), 1.0f);
  EXPECT_FALSE(Store().HasKey("isMusicMute"));
  EXPECT_FALSE(Store().HasKey("isSoundMute"));
  EXPECT_EQ(mgr->isMusicMute, 0);
  EXPECT_EQ(mgr->isSoundMute, 0);
  EXPECT_EQ(mgr->curIndex, 0);
  EXPECT_EQ(SoundMgr::MAX_SOUNDS, 1);
}

TEST_F(SoundMgrTest, InitRestoresStoredSettingsWithoutMutingTheSources) {
  Store().SetInt("isMusicMute", 1);
  Store().SetInt("isSoundMute", 1);
  Store().SetFloat("MusicVolume", 0.25f);
  Store().SetFloat("SoundVolume", 7.0f);  // out of range: clamped and written back
  // Boot is not used here because it empties the record, and the last check needs the requests
  // made during Init.
  mgr = engine->Root().CreateChild("Loading")->AddComponent<SoundMgr>();
  mgr->Init();
  EXPECT_EQ(mgr->isMusicMute, 1);
  EXPECT_EQ(mgr->isSoundMute, 1);
  EXPECT_FLOAT_EQ(mgr->musicSource->Volume(), 0.25f);
  EXPECT_FLOAT_EQ(mgr->sounds[0]->Volume(), 1.0f);
  EXPECT_FLOAT_EQ(Store().GetFloat("SoundVolume"), 1.0f);
  // Init restores the flags but leaves the sources unmuted. With the flag set, playing is held
  // back by the service itself, as the tests that start muted show.
  EXPECT_FALSE(mgr->musicSource->Mute());
  EXPECT_FALSE(mgr->sounds[0]->Mute());
  for (const Event& e : Recorder().events) EXPECT_NE(e.what, "mute");
}

TEST_F(SoundMgrTest, VolumesAreClampedAppliedAndStored) {
  Boot();
  // The expected value must reach the source, the store and the getter alike. Above 1 becomes 1;
  // below 0 and not-a-number both become 0.
  struct Case {
    bool music;
    float requested;
    float expected;
  } cases[] = {{false, 1.5f, 1.0f},
               {true, -0.2f, 0.0f},
               {true, 0.4f, 0.4f},
               {false, 0.0f, 0.0f},
               {false, std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Case& c : cases) {
    // Emptied for each case, so that exactly one volume request can be demanded below.
    Recorder().events.clear();
    if (c.music) mgr->SetMusicVolume(c.requested);
    else mgr->SetSoundVolume(c.requested);
    int voice = c.music ? musicVoice : poolVoice;
    auto applied = Requests("volume", voice);
    ASSERT_EQ(applied.size(), 1u) << c.requested;
    EXPECT_FLOAT_EQ(applied[0].value, c.expected);
    EXPECT_TRUE(Requests("volume", c.music ? poolVoice : musicVoice).empty()) << "the other channel stays";
    EXPECT_FLOAT_EQ(Store().GetFloat(c.music ? "MusicVolume" : "SoundVolume", -1), c.expected);
    EXPECT_FLOAT_EQ(c.music ? mgr->GetMusicVolume() : mgr->GetSoundVolume(), c.expected);
  }
}

TEST_F(SoundMgrTest, GettersReadTheStoreNotTheSources) {
  Boot();
  // Written past the service: the getter reports 0.7 while the source keeps the 1.0 it received at
  // Init.
  Store().SetFloat("MusicVolume", 0.7f);
  EXPECT_FLOAT_EQ(mgr->GetMusicVolume(), 0.7f);
  EXPECT_FLOAT_EQ(mgr->musicSource->Volume(), 1.0f);
  // The default of 1.0 is stored at Init, so a key deleted afterwards reads as 0.
  Store().DeleteKey("SoundVolume");
  EXPECT_FLOAT_EQ(mgr->GetSoundVolume(), 0.0f);
}

TEST_F(SoundMgrTest, PlaySoundReplacesAndPlayOneShotOverlapsOnSourceZero) {
  Boot();
  EXPECT_EQ(mgr->PlaySound("button_click"), 0);
  // With a single source in the pool, the second sound gets identifier 0 again and replaces the
  // first one's clip.
  EXPECT_EQ(mgr->PlaySound("remove"), 0);
  EXPECT_EQ(mgr->curIndex, 0);
  EXPECT_EQ(mgr->sounds[0]->clip->name, "remove");
  EXPECT_EQ(mgr->PlayOneShot("win_game"), 0);
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"play:" + std::to_string(poolVoice) + ":button_click",
                                               "play:" + std::to_string(poolVoice) + ":remove",
                                               "oneshot:" + std::to_string(poolVoice) + ":win_game"}));
  // Index 1 is the second play, of "remove"; without the argument the loop flag is false.
  EXPECT_FALSE(Requests("play", poolVoice)[1].loop);
  // The one-shot left the source's own playback running, and took over its clip.
  EXPECT_TRUE(mgr->sounds[0]->IsPlaying());
  EXPECT_EQ(mgr->sounds[0]->clip->name, "win_game");
  EXPECT_TRUE(Requests("play", musicVoice).empty());
}

TEST_F(SoundMgrTest, PlaySoundPassesTheLoopFlag) {
  Boot();
  EXPECT_EQ(mgr->PlaySound("remove", true), 0);
  ASSERT_EQ(Requests("play", poolVoice).size(), 1u);
  EXPECT_TRUE(Requests("play", poolVoice)[0].loop);
  EXPECT_EQ(mgr->PlayOneShot("remove", true), 0);
  EXPECT_TRUE(mgr->sounds[0]->loop);
}

TEST_F(SoundMgrTest, StopSoundIgnoresIdsOutsideThePool) {
  Boot();
  mgr->PlaySound("button_click", true);
  mgr->PlayMusic("bgm");
  Recorder().events.clear();
  mgr->StopSound(-1);
  // The pool has one source, numbered 0, so 1 is the first identifier past its end.
  mgr->StopSound(1);
  EXPECT_TRUE(Recorder().events.empty());
  EXPECT_TRUE(mgr->sounds[0]->IsPlaying());
  mgr->StopSound(0);
  EXPECT_EQ(Requests("stop", poolVoice).size(), 1u);
  EXPECT_FALSE(mgr->sounds[0]->IsPlaying());

  Recorder().events.clear();
  // The source is already silent, yet a stop request is still sent to it. The music voice gets
  // none, because music has its own stop below.
  mgr->StopAllSound();
  EXPECT_EQ(Requests("stop", poolVoice).size(), 1u);
  EXPECT_TRUE(Requests("stop", musicVoice).empty());
  EXPECT_TRUE(mgr->musicSource->IsPlaying());
  mgr->SlopMusic();
  EXPECT_EQ(Requests("stop", musicVoice).size(), 1u);
  EXPECT_FALSE(mgr->musicSource->IsPlaying());
}

TEST_F(SoundMgrTest, MuteSettersActOnlyOnAChange) {
  Boot();
  // The setter is wrapped in a function so that one loop can check both channels, each against its
  // own store key.
  struct Case {
    const char* key;
    std::function<void(bool)> set;
    bool music;
  } cases[] = {{"isMusicMute", [&](bool m) { mgr->SetMusicMute(m); }, true},
               {"isSoundMute", [&](bool m) { mgr->SetSoundMute(m); }, false}};
  for (const Case& c : cases) {
    int voice = c.music ? musicVoice : poolVoice;
    int other = c.music ? poolVoice : musicVoice;
    Recorder().events.clear();
    c.set(true);
    EXPECT_EQ(Store().GetInt(c.key, -1), 1) << c.key;
    // A marker shows whether the repeated call writes the store again.
    Store().SetInt(c.key, 7);
    // Asking for the current state does nothing: the 7 stays and the record still holds one mute
    // request. The setter therefore compares with the state it holds, as the stored 7 would have
    // looked like a change.
    c.set(true);
    EXPECT_EQ(Store().GetInt(c.key, -1), 7) << c.key;
    auto mutes = Requests("mute", voice);
    ASSERT_EQ(mutes.size(), 1u) << c.key;
    EXPECT_EQ(mutes[0].value, 1.0f);
    EXPECT_TRUE(Requests("mute", other).empty()) << c.key;

    c.set(false);
    EXPECT_EQ(Store().GetInt(c.key, -1), 0) << c.key;
    // The record was not emptied in between, so the first request is counted too; index 1 is the
    // unmute, sent as 0.
    ASSERT_EQ(Requests("mute", voice).size(), 2u) << c.key;
    EXPECT_EQ(Requests("mute", voice)[1].value, 0.0f);
  }
  EXPECT_EQ(mgr->isMusicMute, 0);
  EXPECT_EQ(mgr->isSoundMute, 0);
}

TEST_F(SoundMgrTest, MusicMutedAtStartAssignsWithoutPlaying) {
  Store().SetInt("isMusicMute", 1);
  Boot();
  // While muted, the clip and the loop flag are set on the source, but no play request goes out.
  mgr->PlayMusic("bgm", true);
  EXPECT_TRUE(Requests("play", musicVoice).empty());
  ASSERT_TRUE(mgr->musicSource->clip);
  EXPECT_EQ(mgr->musicSource->clip->name, "bgm");
  EXPECT_TRUE(mgr->musicSource->loop);

  // Unmuting reaches the source but does not start the assigned clip; that takes another
  // PlayMusic, as below.
  mgr->SetMusicMute(false);
  ASSERT_EQ(Requests("mute", musicVoice).size(), 1u);
  EXPECT_EQ(Requests("mute", musicVoice)[0].value, 0.0f);
  EXPECT_FALSE(mgr->musicSource->IsPlaying());
  EXPECT_TRUE(Requests("play", musicVoice).empty());

  mgr->PlayMusic("bgm", true);
  ASSERT_EQ(Requests("play", musicVoice).size(), 1u);
  EXPECT_TRUE(Requests("play", musicVoice)[0].loop);
  EXPECT_TRUE(mgr->musicSource->IsPlaying());
}

TEST_F(SoundMgrTest, MutedEffectsPlayNothingAndLoadNothing) {
  Store().SetInt("isSoundMute", 1);
  Boot();
  test::LogCapture log;
  EXPECT_EQ(mgr->PlaySound("button_click"), -1);
  EXPECT_EQ(mgr->PlayOneShot("win_game"), -1);
  // The mute check comes before the load, so even a name without a file gives -1 and no warning.
  EXPECT_EQ(mgr->PlaySound("no_such_sound"), -1);
  EXPECT_TRUE(Recorder().events.empty());
  EXPECT_FALSE(log.Contains("加载资源不存在"));
  // Unlike music, a muted effect is not assigned to its source either.
  EXPECT_FALSE(mgr->sounds[0]->clip);
  // Music is a separate channel.
  mgr->PlayMusic("bgm");
  EXPECT_EQ(Requests("play", musicVoice).size(), 1u);
}

TEST_F(SoundMgrTest, MissingClipsWarnAndChangeNothing) {
  Boot();
  mgr->PlayMusic("bgm");
  mgr->PlaySound("remove");
  Recorder().events.clear();
  test::LogCapture log;
  EXPECT_EQ(mgr->PlaySound("no_such_sound"), -1);
  EXPECT_EQ(mgr->PlayOneShot("no_such_sound"), -1);
  mgr->PlayMusic("no_such_music");
  EXPECT_TRUE(Recorder().events.empty());
  // One warning for each of the two effect calls. Effects and music are both looked up under
  // "sound/".
  EXPECT_EQ(log.Count("加载资源不存在assetName=sound/no_such_sound"), 2);
  EXPECT_EQ(log.Count("加载资源不存在assetName=sound/no_such_music"), 1);
  // The load comes before any change to the source, so a failed one leaves the old clip in place
  // and running.
  EXPECT_EQ(mgr->musicSource->clip->name, "bgm");
  EXPECT_TRUE(mgr->musicSource->IsPlaying());
  EXPECT_EQ(mgr->sounds[0]->clip->name, "remove");
  EXPECT_EQ(mgr->curIndex, 0);
}

TEST_F(SoundMgrTest, VolumeZeroIsNotMute) {
  Boot();
  mgr->SetSoundVolume(0);
  mgr->SetMusicVolume(0);
  // At volume 0 the sound still plays and returns its identifier, where a muted channel would
  // return -1.
  EXPECT_EQ(mgr->PlaySound("button_click"), 0);
  mgr->PlayMusic("bgm");
  EXPECT_EQ(Requests("play", poolVoice).size(), 1u);
  EXPECT_EQ(Requests("play", musicVoice).size(), 1u);
  EXPECT_TRUE(Requests("mute", poolVoice).empty());
}

// Loads each clip from the real assets, so a renamed or removed file fails here by name.
TEST_F(SoundMgrTest, TheGamesClipsExist) {
  for (const char* name : {"bgm", "remove", "button_click", "win_game", "pick_up", "place", "reject", "deal"}) {
    auto clip = Resources::Load<AudioClip>(std::string("sound/") + name);
    ASSERT_TRUE(clip) << name;
    EXPECT_EQ(clip->name, name);
  }
}

TEST_F(SoundMgrTest, DestroyingTheNodeReleasesTheVoices) {
  Boot();
  mgr->PlayMusic("bgm");
  // The service goes with its node, so from here on the test uses only the device and the saved
  // voice numbers.
  engine->DestroyImmediate(mgr->Owner());
  // The voices are gone: the device reports them silent.
  EXPECT_FALSE(Recorder().IsPlaying(musicVoice));
  EXPECT_FALSE(Recorder().IsPlaying(poolVoice));
}

}  // namespace
}  // namespace nf
