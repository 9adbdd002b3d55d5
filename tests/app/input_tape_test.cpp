/*
 * Checks that a run's input, recorded one JSON line per frame, drives a second run to the same
 * result. The larger tests record in this process, destroy that program, then replay with the same
 * seed into another data folder and compare the stored player, the record made of the replay and,
 * in two of them, the last picture. The smaller ones cover the layers below: a single line written
 * and read back, whole files that must be refused, and the options that start recording or
 * replaying.
 */
#include "app/input_tape.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/options.h"
#include "engine/backend/null/null_backend.h"
#include "engine/screen.h"
#include "engine/store.h"
#include "tests/game_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that pictures and records compare byte for byte. A file that cannot be opened
// gives an empty string, so two missing files would compare equal; the picture tests therefore
// also ask for more than 1000 bytes.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opens the store file itself, so the callers first end the program that was writing to it.
std::string StoredPlayer(const fs::path& dataDir) {
  return KeyValueStore::Open(dataDir / "ninefold.sqlite")->GetString("player");
}

// Runs the real program with `args` and returns its exit code (-1: killed).
int RunProgram(const std::vector<std::string>& args) {
  // The child is a copy of this test process. Its stdout and stderr are redirected after the fork,
  // which leaves the test's own output alone.
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(NINEFOLD_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(NINEFOLD_BINARY, argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers copied from the test process; the caller sees 127, which is not the 0 it
    // expects.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InputTapeTest : public test::GameTest {
 protected:
  // Replaces the fixture's program with one built from `options`. The old one is destroyed first,
  // then the process-wide state is reset, so that the new one does not start on what the old one
  // left behind. The frames stepped while waiting for the home panel belong to the recorded run
  // too.
  void BootWith(const ProgramOptions& options) {
    program.reset();
    ResetProcessState();
    program = std::make_unique<Program>(options);
    ASSERT_TRUE(RunUntil([] { return UIMgr::Instance().GetView("HomePanel") != nullptr; }, 400));
  }
  static bool HomeOpen() { return UIMgr::Instance().GetView("HomePanel") != nullptr; }
};

TEST_F(InputTapeTest, ARecordedRunReplaysToTheSameRecordAndPicture) {
  fs::path tape = dataDir / "run.jsonl", retape = dataDir / "replayed.jsonl";
  fs::path shot = dataDir / "recorded.png", reshot = dataDir / "replayed.png";
  fs::path replayDir = dataDir / "replay";
  fs::create_directories(replayDir);

  // A player's run, drawn offscreen: a new game, a few moves, the settings
  // dialog, and home from there.
  ProgramOptions o;
  o.headless = true;
  o.screenshot = shot.string();  // draws offscreen; saved below
  o.dataDir = dataDir.string();
  // The replay below is given the same seed; the pointer record alone would not bring back the
  // same pieces.
  o.seed = 11;
  o.recordInput = tape.string();
  BootWith(o);
  Frames(20);
  Click("HomePanel", "newGameBtn");
  Settle();
  // Each move is chosen afresh, because the drop before it has changed the board and the slots.
  for (int i = 0; i < 4; ++i) {
    auto move = AutoPlayer(*program).ChooseMove();
    ASSERT_TRUE(move);
    Drop(move->slot, move->anchor);
  }
  Click("GamePanel", "top/setBtn");
  Frames(30);  // the dialog springs open
  Click("SetView", "homeBtn");
  ASSERT_TRUE(RunUntil(HomeOpen, 200));
  Frames(30);
  // The test steps the frames itself instead of calling Run(), so it saves the picture itself,
  // while the program and its render device still exist.
  ASSERT_TRUE(program->GetEngine().GetRenderDevice().SaveScreenshot(shot.string()));
  program.reset();
  std::string recorded = StoredPlayer(dataDir);
  // Guards the comparison below: with no points scored, a replay that did nothing could look
  // right.
  ASSERT_GT(PlayerDataFromJsonText(recorded).Score, 0);

  // The same seed and an empty store, the pointer from the record only.
  ASSERT_EQ(RunProgram({"--headless", "--replay-input", tape.string(), "--record-input", retape.string(),
                        "--screenshot", reshot.string(), "--data-dir", replayDir.string(), "--seed", "11"}),
            0);
  EXPECT_EQ(StoredPlayer(replayDir), recorded);
  std::string picture = Bytes(shot);
  EXPECT_GT(picture.size(), 1000u);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both PNG files on a failure.
  EXPECT_TRUE(Bytes(reshot) == picture) << "the replay's last frame differs from the recorded run's";
  // Frame for frame: the replay, recorded again, is the same record.
  EXPECT_TRUE(Bytes(retape) == Bytes(tape));
}

// Recorded fast with nothing drawn, replayed drawn to look at it: both kinds
// of headless run keep one clock, so the replay is the same game (the
// built-in player changes the step between long waits and short moves) and
// its last frame is the one a drawn run of the same player shows.
TEST_F(InputTapeTest, ARunRecordedUndrawnReplaysDrawnToTheSameRecordAndPicture) {
  fs::path tape = dataDir / "run.jsonl", retape = dataDir / "replayed.jsonl";
  fs::path shown = dataDir / "shown.png", replayed = dataDir / "replayed.png";
  fs::path replayDir = dataDir / "replay", shownDir = dataDir / "shown";
  fs::create_directories(replayDir);
  fs::create_directories(shownDir);
  ProgramOptions o;
  o.headless = true;
  o.dataDir = dataDir.string();
  o.seed = 5;
  o.show = "game";
  o.recordInput = tape.string();
  // BootWith is not used here: it steps frames until the home panel shows, while this run belongs
  // to Run() from its first frame to its last.
  program.reset();
  ResetProcessState();
  program = std::make_unique<Program>(o);
  ASSERT_EQ(program->Run(), 0);
  program.reset();
  std::string recorded = StoredPlayer(dataDir);
  ASSERT_GT(PlayerDataFromJsonText(recorded).Score, 0);

  // The replay gets no --show, since the option parser refuses it together with --replay-input:
  // the moves must come from the record alone.
  ASSERT_EQ(RunProgram({"--headless", "--replay-input", tape.string(), "--record-input", retape.string(),
                        "--screenshot", replayed.string(), "--data-dir", replayDir.string(), "--seed", "5"}),
            0);
  EXPECT_EQ(StoredPlayer(replayDir), recorded) << "the drawn replay played another game";
  EXPECT_TRUE(Bytes(retape) == Bytes(tape)) << "the drawn replay ran on another clock";
  // A third run, with the built-in player drawn and no record involved, supplies the picture that
  // the replay has to match.
  ASSERT_EQ(RunProgram({"--headless", "--show", "game", "--screenshot", shown.string(), "--data-dir",
                        shownDir.string(), "--seed", "5"}),
            0);
  EXPECT_GT(Bytes(shown).size(), 1000u);
  EXPECT_TRUE(Bytes(replayed) == Bytes(shown)) << "the replay's last frame is not the drawn run's";
}

// The record begins at 640x960 and changes to 800x1000 after the boot frames. The replay must
// start at the first size and end at the second, though its own options name neither.
TEST_F(InputTapeTest, AReplayStartsAtTheRecordedSizeAndFollowsItsChanges) {
  fs::path tape = dataDir / "run.jsonl", retape = dataDir / "replayed.jsonl";
  fs::path replayDir = dataDir / "replay";
  fs::create_directories(replayDir);
  ProgramOptions o;
  o.headless = true;
  o.dataDir = dataDir.string();
  o.seed = 3;
  o.width = 640;
  o.height = 960;
  o.recordInput = tape.string();
  BootWith(o);
  program->Headless()->SetScreenSize({800, 1000});
  // 12.5, 700.25 and the -0.5 below are exact in binary, so the text searched for in the record is
  // short and certain.
  program->GetEngine().OverridePointer(PointerSample{true, {12.5f, 700.25f}, 1});
  // Both events are pushed before the next frame, so they land in one line, in the order they were
  // pushed.
  program->Headless()->PushEvent(InputEvent::KeyDown(Key::Right, KeyMod::SHIFT | KeyMod::CTRL, true), 1);
  program->Headless()->PushEvent(InputEvent::Axis(2, PadAxis::LeftY, -0.5f), 1);
  Frames(3);
  program.reset();

  ProgramOptions r;  // the default window size: the record's wins
  r.headless = true;
  r.dataDir = replayDir.string();
  r.seed = 3;
  r.replayInput = tape.string();
  r.recordInput = retape.string();
  ResetProcessState();
  program = std::make_unique<Program>(r);
  // Checked before Run(): the constructor has already taken the size from the record.
  EXPECT_EQ(program->GetEngine().GetPlatform().ScreenSize(), (Vec2{640, 960}));
  EXPECT_EQ(program->Run(), 0);
  EXPECT_EQ(Screen::width(), 800);
  program.reset();
  std::string lines = Bytes(tape);
  // The closing brace straight after the height matches a frame without events, whose line has no
  // "events" key at all. The next check looks for the frame that carries them.
  EXPECT_NE(lines.find(R"("down":true,"x":12.5,"y":700.25,"wheel":1.0,"width":800,"height":1000})"), std::string::npos);
  EXPECT_NE(lines.find(R"("height":1000,"events":[{"key":"Right","down":true,"mods":"shift+ctrl","repeat":true},)"
                       R"({"pad":2,"axis":"LeftY","value":-0.5}]})"),
            std::string::npos)
      << lines;
  EXPECT_EQ(Bytes(retape), lines);
}

TEST(InputFrameTest, ALineRoundTripsExactly) {
  InputFrame f;
  // As a double this is 0.30000000000000004, so a writer that rounds to fewer digits fails the
  // exact comparison below. Over a long record such rounding would add up to a different clock.
  f.dt = 0.1 + 0.2;  // not a short decimal
  f.pointer = {true, {1.0f / 3.0f, 1e-7f}, -2.5f};
  f.width = 64;
  f.height = 8192;
  f.events = {InputEvent::KeyDown(Key::Num3, KeyMod::ALT | KeyMod::GUI), InputEvent::KeyUp(Key::Escape),
              InputEvent::Button(-1, PadButton::RightShoulder, true), InputEvent::Axis(7, PadAxis::TriggerLeft, 1.0f / 3),
              InputEvent::Connected(7, true), InputEvent::Connected(8, false)};
  std::string line = InputFrameToJson(7, f);
  // The record is split into frames at line ends, so a frame must not contain one.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  InputFrame back = InputFrameFromJson(line);
  EXPECT_EQ(back.dt, f.dt);
  EXPECT_EQ(back.pointer.down, true);
  EXPECT_EQ(back.pointer.position, f.pointer.position);
  EXPECT_EQ(back.pointer.wheel, f.pointer.wheel);
  EXPECT_EQ(back.width, 64);
  EXPECT_EQ(back.height, 8192);
  EXPECT_EQ(back.events, f.events);
}

TEST(InputFrameTest, ABadLineSaysWhatIsWrong) {
  // The members without their braces, so that a case can leave a brace out or append an "events"
  // member.
  const std::string good = R"("dt":0.016,"down":false,"x":1,"y":2,"wheel":0,"width":720,"height":1280)";
  struct Case {
    std::string line, message;
  };
  // Apart from the first three, each row spoils one thing in an otherwise valid frame, and the
  // message must name it. The limits show in the values: a width of 63 is refused where the round
  // trip above accepts 64, a height must be whole, "down" must be a real boolean and an axis value
  // of 2 is too large.
  for (const Case& c : std::vector<Case>{
           {"", "not a JSON object"},
           {"[1,2]", "not a JSON object"},
           {"{" + good, "not a JSON object"},
           {R"({"down":false,"x":1,"y":2,"wheel":0,"width":720,"height":1280})", "\"dt\""},
           {R"({"dt":-1,"down":false,"x":1,"y":2,"wheel":0,"width":720,"height":1280})", "\"dt\""},
           {R"({"dt":1e9,"down":false,"x":1,"y":2,"wheel":0,"width":720,"height":1280})", "\"dt\""},
           {R"({"dt":0.016,"down":1,"x":1,"y":2,"wheel":0,"width":720,"height":1280})", "\"down\""},
           {R"({"dt":0.016,"down":false,"x":"1","y":2,"wheel":0,"width":720,"height":1280})", "\"x\""},
           {R"({"dt":0.016,"down":false,"x":1,"y":2,"width":720,"height":1280})", "\"wheel\""},
           {R"({"dt":0.016,"down":false,"x":1,"y":2,"wheel":0,"width":63,"height":1280})", "\"width\""},
           {R"({"dt":0.016,"down":false,"x":1,"y":2,"wheel":0,"width":720,"height":1280.5})", "\"height\""},
           {"{" + good + R"(,"events":{}})", "\"events\" must be a list"},
           {"{" + good + R"(,"events":[1]})", "must be a JSON object"},
           {"{" + good + R"(,"events":[{"key":"Esc","down":true}]})", "no key is named \"Esc\""},
           {"{" + good + R"(,"events":[{"key":"Escape"}]})", "\"down\""},
           {"{" + good + R"(,"events":[{"key":"Q","down":true,"mods":"ctrl+meta"}]})", "\"mods\""},
           {"{" + good + R"(,"events":[{"key":"Q","down":true,"mods":""}]})", "\"mods\""},
           {"{" + good + R"(,"events":[{"button":"A","down":true}]})", "\"pad\""},
           {"{" + good + R"(,"events":[{"pad":1,"button":"Z","down":true}]})", "no controller button"},
           {"{" + good + R"(,"events":[{"pad":1,"axis":"LeftX","value":2}]})", "\"value\""},
           {"{" + good + R"(,"events":[{"pad":1}]})", "\"connected\""},
       }) {
    SCOPED_TRACE(c.line);
    try {
      InputFrameFromJson(c.line);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The unspoiled line is accepted, so the refusals above come from what each row changed.
  EXPECT_NO_THROW(InputFrameFromJson("{" + good + "}"));
}

TEST(InputTapeFileTest, ABadOrEmptyRecordIsRefusedWithItsLine) {
  fs::path dir = fs::temp_directory_path() / ("nf_tape_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is closed at the end of its statement, so the file is complete before its
  // path is returned.
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string line = R"({"dt":0.016,"down":false,"x":1,"y":2,"wheel":0,"width":720,"height":1280})";
  std::string bad = write("bad.jsonl", line + "\n\n" + line + "\r\n{\"dt\":1}\n");
  try {
    // The first argument is the file to record to, the second the one to replay; an empty string
    // means none.
    InputTape(std::string(), bad);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(bad + ":4: "), std::string::npos) << e.what();
  }
  // A file with nothing but a line end holds no frame, and so no start size either.
  EXPECT_THROW(InputTape(std::string(), write("empty.jsonl", "\n")), std::runtime_error);
  EXPECT_THROW(InputTape(std::string(), (dir / "missing.jsonl").string()), std::runtime_error);
  EXPECT_THROW(InputTape((dir / "no/such/folder/x.jsonl").string(), std::string()), std::runtime_error);
  // Windows line ends and a last line without one are both accepted.
  InputTape good(std::string(), write("good.jsonl", line + "\r\n" + line));
  EXPECT_EQ(good.StartSize(), (std::pair{720, 1280}));
  fs::remove_all(dir);
}

TEST(InputTapeOptionsTest, RecordAndReplayAreParsedAndReplayDrivesAlone) {
  struct Case {
    std::vector<const char*> args;
    ParseOutcome outcome;
    std::string record, replay;
  };
  // Recording goes along with any source of moves, but a replay refuses --autoplay and --show,
  // which would play as well. An empty file name is an error, just like a missing one.
  for (const Case& c : std::vector<Case>{
           {{"--record-input", "a.jsonl"}, ParseOutcome::Run, "a.jsonl", ""},
           {{"--replay-input", "b.jsonl", "--record-input", "c.jsonl"}, ParseOutcome::Run, "c.jsonl", "b.jsonl"},
           {{"--record-input", "a.jsonl", "--autoplay", "2"}, ParseOutcome::Run, "a.jsonl", ""},
           {{"--replay-input", "b.jsonl", "--autoplay", "2"}, ParseOutcome::Error, "", "b.jsonl"},
           {{"--show", "game", "--replay-input", "b.jsonl"}, ParseOutcome::Error, "", "b.jsonl"},
           {{"--replay-input"}, ParseOutcome::Error, "", ""},
           {{"--record-input", ""}, ParseOutcome::Error, "", ""},
       }) {
    std::vector<const char*> argv{"ninefold"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramOptions o;
    std::string error;
    ParseOutcome got = ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
    SCOPED_TRACE(error);
    EXPECT_EQ(got, c.outcome);
    // The file names are compared only for accepted arguments; a refusal must come with a message.
    if (got == ParseOutcome::Run) {
      EXPECT_EQ(o.recordInput, c.record);
      EXPECT_EQ(o.replayInput, c.replay);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace nf
